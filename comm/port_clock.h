#pragma once

// A clock whose every wait also serves the serial link: queued output
// drains while the node pauses or waits for a key, the way a FOSSIL driver
// sends from its interrupt whatever the program does. The node hands this
// clock to everything that waits, and the plain clock to the FossilLink.

#include "comm/port.h"
#include "platform/clock.h"

namespace zk {

class PortServicingClock final : public Clock {
  public:
    PortServicingClock(Clock& base, FossilLink& link) : base_(base), link_(link) {}

    DateTime now() const override { return base_.now(); }
    int64_t monotonicMs() const override { return base_.monotonicMs(); }
    // Returns as the base clock would: ready descriptors among fds, or 0 at
    // the deadline. The port's own readiness never ends the wait.
    int wait(std::span<pollfd> fds, int64_t deadlineMs) override;

  private:
    Clock& base_;
    FossilLink& link_;
};

} // namespace zk
