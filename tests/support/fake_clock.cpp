/*
 * Keeps simulated time in two counters, one for the date and one monotonic, and moves them
 * together except in set(), which changes the date alone. Scheduled actions hold monotonic times.
 * A wait that has to pass time goes through advanceMs(), which stops at the time of each action
 * due on the way and lets runDue() run it there.
 */
#include "tests/support/fake_clock.h"

#include <algorithm>
#include <stdexcept>

#include "platform/termination.h"

namespace zk {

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
        // Searched afresh each round, since an action may schedule another that falls before
        // target. From 1000000, advancing 100 with actions at 1000030 and 1000080 stops at both,
        // then ends at 1000100.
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
    // With no delay the action has already run when schedule() returns.
    if (delayMs <= 0) runDue();
}

void FakeClock::runDue() {
    for (;;) {
        auto it = std::find_if(actions_.begin(), actions_.end(),
                               [&](const Action& a) { return a.at <= monoMs_; });
        if (it == actions_.end()) return;
        // Moved out and erased before the call: fn may schedule more, which can reallocate
        // actions_ or enter this loop again from inside.
        auto fn = std::move(it->fn);
        actions_.erase(it);
        fn();
    }
}

int FakeClock::wait(std::span<pollfd> fds, int64_t deadlineMs) {
    ++waitCalls;
    if (!fds.empty()) {
        int rc = ::poll(fds.data(), fds.size(), static_cast<int>(realPollMs));
        if (rc > 0) return rc;
    }
    // Asked to end: the wait returns at once, and a millisecond passes, so
    // a loop that never looks at the request still reaches its deadline
    // (and a test sees how far it went) instead of hanging.
    if (terminationRequested()) {
        if (deadlineMs == WAIT_FOREVER || deadlineMs > monoMs_) advanceMs(1);
        return 0;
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
    // The action just run may have made a descriptor ready, so look again without blocking; a poll
    // error counts as nothing ready.
    if (!fds.empty()) return std::max(0, ::poll(fds.data(), fds.size(), 0));
    return 0;
}

} // namespace zk
