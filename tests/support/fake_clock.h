#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/clock.h"

namespace zk {

// A clock that tests move by hand. Waits return at once: ready descriptors
// are reported as they are; otherwise time jumps to the earlier of the
// deadline and the next scheduled action, which then runs (a key arriving,
// a caller hanging up) before wait() returns. After a termination request a
// wait moves time on by one millisecond only.
class FakeClock final : public Clock {
  public:
    explicit FakeClock(DateTime start = {2026, 3, 5, 4, 9, 4, 3, 0});

    DateTime now() const override;
    int64_t monotonicMs() const override { return monoMs_; }
    int wait(std::span<pollfd> fds, int64_t deadlineMs) override;

    void set(const DateTime& dt);
    void advanceMs(int64_t ms);
    // Runs action once the clock reaches monotonicMs() + delayMs.
    void schedule(int64_t delayMs, std::function<void()> action);
    // Real milliseconds a WAIT_FOREVER wait may block on descriptors before
    // the test is failed instead of hanging.
    int64_t foreverGuardMs = 5000;
    // Real milliseconds a wait blocks on its descriptors before time moves
    // on (0: none): a real child process gets going before the node's
    // minutes fly past.
    int64_t realPollMs = 0;
    int waitCalls = 0;

  private:
    void runDue();

    int64_t epochMs_;
    int64_t monoMs_ = 1'000'000;
    struct Action {
        int64_t at;
        std::function<void()> fn;
    };
    std::vector<Action> actions_;
};

} // namespace zk
