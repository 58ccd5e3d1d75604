#pragma once

// When a node that ended is started again, as the DOS batch loop did, but
// without its tight loop: a node that keeps failing at start-up waits
// longer each time and is held back after too many failures.

#include <cstdint>
#include <deque>

namespace zk {

// A run this short that ends in a failure is a failure at start-up.
constexpr int64_t STARTUP_MS = 10000;
// This many start-up failures within the window hold the node back.
constexpr int STARTUP_FAILURES_HELD = 5;
constexpr int64_t FAILURE_WINDOW_MS = 60000;

enum class NodeEnd {
    Sysop,   // exit code 0: Alt-X, the kill key, the end asked for
    Event,   // an exit code that is a configured event's error level
    Failure, // any other exit code, or a signal
};

struct RestartDecision {
    bool hold = false;   // held back: no restart until asked
    int64_t delayMs = 0; // otherwise: wait this long, then start it
};

class RestartPolicy {
  public:
    RestartPolicy(int64_t delayMs, int64_t maxDelayMs)
        : delayMs_(delayMs), maxDelayMs_(maxDelayMs) {}

    void setDelays(int64_t delayMs, int64_t maxDelayMs) {
        delayMs_ = delayMs;
        maxDelayMs_ = maxDelayMs;
    }
    // A failure of a run that began at startedMs and ended at endedMs.
    RestartDecision failed(int64_t startedMs, int64_t endedMs);
    // The node ran properly (an event, a long run): the count starts again.
    void ranWell();
    // Asked to try again (SIGHUP): the count starts again.
    void reset() { ranWell(); }
    int recentFailures() const { return static_cast<int>(failures_.size()); }

  private:
    int64_t delayMs_;
    int64_t maxDelayMs_;
    std::deque<int64_t> failures_; // end times of recent start-up failures
    int64_t nextDelayMs_ = -1;     // -1: the first delay
};

} // namespace zk
