/*
 * Converts dates to day counts and back by arithmetic alone, and implements the two clocks.
 * RealClock reads the system's time and blocks in poll(); InstantClock adds an elapsed count,
 * moved on by wait(), to a fixed start. Deadlines belong to the monotonicMs() of the same clock,
 * not to the calendar time of now().
 */
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

#include <algorithm>
#include <vector>

#include "platform/termination.h"

namespace zk {

int64_t daysFromCivil(int y, int m, int d) {
    // Years are counted from March, so that a leap day is the last day of its year; January and
    // February go to the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years, or 146097 days. For 1 January 1970: era 4, yoe 369, doy 306, doe
    // 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

DateTime dateTimeFromEpochMs(int64_t epochMs) {
    // Rounds down before 1970 too: -1 ms is day -1 with 86399999 ms of the day, where plain
    // division would give day 0 and a negative time.
    int64_t days = epochMs >= 0 ? epochMs / 86400000 : (epochMs - 86399999) / 86400000;
    int64_t msOfDay = epochMs - days * 86400000;
    int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Leap days are taken out before the division by 365, else the last day of a leap year would
    // count as the next year.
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
    // The 11 keeps the sum positive for days before 1970: day 0 gives 4, day -1 gives 3.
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
    // The calendar is worked out again only when the second changes; the hundredths come from the
    // fresh reading.
    if (ts.tv_sec != lastSecond_) {
        localtime_r(&ts.tv_sec, &calendar_);
        lastSecond_ = ts.tv_sec;
    }
    const struct tm& tm = calendar_;
    DateTime dt;
    dt.year = tm.tm_year + 1900;
    dt.month = tm.tm_mon + 1;
    dt.day = tm.tm_mday;
    dt.weekday = tm.tm_wday;
    dt.hour = tm.tm_hour;
    dt.minute = tm.tm_min;
    // tm_sec may be 60 in a leap second.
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
    // The termination pipe is watched beside the caller's descriptors, so a
    // signal wakes the wait even when it came just before poll() began.
    // (On the stack for the usual handful: a wait allocates nothing.)
    constexpr size_t ON_STACK = 8;
    pollfd stackFds[ON_STACK];
    std::vector<pollfd> heapFds;
    std::span<pollfd> all;
    // One of the eight places is for the termination pipe, so up to seven descriptors stay on the
    // stack.
    if (fds.size() < ON_STACK) {
        std::copy(fds.begin(), fds.end(), stackFds);
        all = std::span<pollfd>(stackFds, fds.size() + 1);
    } else {
        heapFds.assign(fds.begin(), fds.end());
        heapFds.push_back({});
        all = heapFds;
    }
    all.back() = {terminationFd(), POLLIN, 0};
    for (;;) {
        int timeout = -1;
        if (deadlineMs != WAIT_FOREVER) {
            int64_t left = deadlineMs - monotonicMs();
            if (left < 0) left = 0;
            // poll() takes an int; a longer wait is cut here and the loop goes round for the rest.
            timeout = static_cast<int>(std::min<int64_t>(left, 1'000'000'000));
        }
        // Asked to end: nothing blocks any more, only what is ready counts.
        if (terminationRequested()) timeout = 0;
        int rc = ::poll(all.data(), all.size(), timeout);
        if (rc < 0 && errno != EINTR) return 0;
        int ready = 0;
        // Only the caller's descriptors are copied back and counted, so a wake by the pipe alone
        // returns 0.
        for (size_t i = 0; i < fds.size(); ++i) {
            fds[i].revents = rc > 0 ? all[i].revents : 0;
            if (fds[i].revents) ++ready;
        }
        if (ready > 0 || terminationRequested()) return ready;
        // A signal that asks for nothing: the caller looks at its flags.
        if (rc < 0) return 0;
        if (deadlineMs != WAIT_FOREVER && monotonicMs() >= deadlineMs) return 0;
    }
}

// The start is taken as it stands, with no time zone applied, so now() first returns the same date
// and time.
InstantClock::InstantClock(DateTime start)
    : epochMs_(daysFromCivil(start.year, start.month, start.day) * 86400000 +
               static_cast<int64_t>(start.secondsOfDay()) * 1000 + start.hundredths * 10) {}

DateTime InstantClock::now() const {
    return dateTimeFromEpochMs(epochMs_ + monoMs_);
}

int InstantClock::wait(std::span<pollfd> fds, int64_t deadlineMs) {
    if (deadlineMs == WAIT_FOREVER)
        return fds.empty() ? 0 : std::max(0, ::poll(fds.data(), fds.size(), -1));
    if (!fds.empty()) {
        int rc = ::poll(fds.data(), fds.size(), 0);
        if (rc > 0) return rc;
    }
    // A deadline already past must not turn the clock back.
    monoMs_ = std::max(monoMs_, deadlineMs);
    return 0;
}

} // namespace zk
