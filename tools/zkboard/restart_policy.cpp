#include "tools/zkboard/restart_policy.h"

#include <algorithm>

namespace zk {

RestartDecision RestartPolicy::failed(int64_t startedMs, int64_t endedMs) {
    RestartDecision d;
    if (endedMs - startedMs >= STARTUP_MS) {
        // A crash after a proper run: back at once, as the batch loop was.
        ranWell();
        return d;
    }
    failures_.push_back(endedMs);
    while (!failures_.empty() && endedMs - failures_.front() >= FAILURE_WINDOW_MS)
        failures_.pop_front();
    if (static_cast<int>(failures_.size()) >= STARTUP_FAILURES_HELD) {
        d.hold = true;
        return d;
    }
    nextDelayMs_ =
        nextDelayMs_ < 0 ? delayMs_ : std::min(maxDelayMs_, std::max<int64_t>(1, nextDelayMs_) * 2);
    d.delayMs = std::min(nextDelayMs_, maxDelayMs_);
    return d;
}

void RestartPolicy::ranWell() {
    failures_.clear();
    nextDelayMs_ = -1;
}

} // namespace zk
