#include "platform/clock.h"

#include <cerrno>
#include <ctime>

#include <algorithm>
#include <stdexcept>

namespace zk {

int64_t daysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

DateTime dateTimeFromEpochMs(int64_t epochMs) {
    int64_t days = epochMs >= 0 ? epochMs / 86400000 : (epochMs - 86399999) / 86400000;
    int64_t msOfDay = epochMs - days * 86400000;
    int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
    DateTime dt;
    dt.year = static_cast<int>(y);
    dt.month = static_cast<int>(m);
    dt.day = static_cast<int>(d);
    dt.weekday = static_cast<int>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    dt.hour = static_cast<int>(msOfDay / 3600000);
    dt.minute = static_cast<int>(msOfDay / 60000 % 60);
    dt.second = static_cast<int>(msOfDay / 1000 % 60);
    dt.hundredths = static_cast<int>(msOfDay / 10 % 100);
    return dt;
}

DateTime RealClock::now() const {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    localtime_r(&ts.tv_sec, &tm);
    DateTime dt;
    dt.year = tm.tm_year + 1900;
    dt.month = tm.tm_mon + 1;
    dt.day = tm.tm_mday;
    dt.weekday = tm.tm_wday;
    dt.hour = tm.tm_hour;
    dt.minute = tm.tm_min;
    dt.second = std::min(tm.tm_sec, 59);
    dt.hundredths = static_cast<int>(ts.tv_nsec / 10'000'000);
    return dt;
}

int64_t RealClock::monotonicMs() const {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

int RealClock::wait(std::span<pollfd> fds, int64_t deadlineMs) {
    for (;;) {
        int timeout = -1;
        if (deadlineMs != WAIT_FOREVER) {
            int64_t left = deadlineMs - monotonicMs();
            if (left < 0) left = 0;
            timeout = static_cast<int>(std::min<int64_t>(left, 1'000'000'000));
        }
        int rc = ::poll(fds.data(), fds.size(), timeout);
        if (rc >= 0) {
            if (rc == 0 && deadlineMs != WAIT_FOREVER && monotonicMs() < deadlineMs) continue;
            return rc;
        }
        if (errno != EINTR) return 0;
        // A signal: let the caller look at its flags.
        return 0;
    }
}

FakeClock::FakeClock(DateTime start) {
    set(start);
}

void FakeClock::set(const DateTime& dt) {
    epochMs_ = daysFromCivil(dt.year, dt.month, dt.day) * 86400000 +
               static_cast<int64_t>(dt.secondsOfDay()) * 1000 + dt.hundredths * 10;
}

DateTime FakeClock::now() const {
    return dateTimeFromEpochMs(epochMs_);
}

void FakeClock::advanceMs(int64_t ms) {
    int64_t target = monoMs_ + ms;
    for (;;) {
        auto next = std::min_element(actions_.begin(), actions_.end(),
                                     [](const Action& a, const Action& b) { return a.at < b.at; });
        if (next == actions_.end() || next->at > target) break;
        epochMs_ += next->at - monoMs_;
        monoMs_ = next->at;
        runDue();
    }
    epochMs_ += target - monoMs_;
    monoMs_ = target;
}

void FakeClock::schedule(int64_t delayMs, std::function<void()> action) {
    actions_.push_back({monoMs_ + std::max<int64_t>(0, delayMs), std::move(action)});
    if (delayMs <= 0) runDue();
}

void FakeClock::runDue() {
    for (;;) {
        auto it = std::find_if(actions_.begin(), actions_.end(),
                               [&](const Action& a) { return a.at <= monoMs_; });
        if (it == actions_.end()) return;
        auto fn = std::move(it->fn);
        actions_.erase(it);
        fn();
    }
}

int FakeClock::wait(std::span<pollfd> fds, int64_t deadlineMs) {
    ++waitCalls;
    if (!fds.empty()) {
        int rc = ::poll(fds.data(), fds.size(), 0);
        if (rc > 0) return rc;
    }
    int64_t nextAction = WAIT_FOREVER;
    for (const Action& a : actions_)
        if (nextAction == WAIT_FOREVER || a.at < nextAction) nextAction = a.at;
    if (deadlineMs == WAIT_FOREVER && nextAction == WAIT_FOREVER) {
        if (fds.empty()) throw std::logic_error("FakeClock: wait forever with nothing to wake it");
        int rc = ::poll(fds.data(), fds.size(), static_cast<int>(foreverGuardMs));
        if (rc > 0) return rc;
        throw std::logic_error("FakeClock: wait forever timed out");
    }
    int64_t target = deadlineMs;
    if (nextAction != WAIT_FOREVER && (target == WAIT_FOREVER || nextAction < target))
        target = nextAction;
    if (target > monoMs_)
        advanceMs(target - monoMs_);
    else
        runDue();
    if (!fds.empty()) return std::max(0, ::poll(fds.data(), fds.size(), 0));
    return 0;
}

} // namespace zk
