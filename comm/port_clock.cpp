/*
 * Runs the base clock's wait in a loop with the port's descriptors and next event mixed in,
 * servicing the driver each pass, until a caller's descriptor, termination or the deadline ends
 * it.
 */
#include "comm/port_clock.h"

#include <vector>

#include "platform/termination.h"

namespace zk {

int PortServicingClock::wait(std::span<pollfd> fds, int64_t deadlineMs) {
    if (!link_.fossilPresent || !link_.driver) return base_.wait(fds, deadlineMs);
    PortDriver& d = *link_.driver;
    std::vector<pollfd> all;
    for (;;) {
        d.service();
        all.assign(fds.begin(), fds.end());
        size_t own = all.size();
        d.addPollFds(all);
        int64_t until = deadlineMs;
        int64_t event = d.nextEventMs();
        if (event != WAIT_FOREVER && (until == WAIT_FOREVER || event < until)) until = event;
        if (all.size() == own && until == deadlineMs) {
            // Nothing of the port's to watch: one plain wait.
            int rc = base_.wait(fds, deadlineMs);
            d.service();
            return rc;
        }
        int rc = base_.wait(all, until);
        // rc counts the port's descriptors too, so the caller's entries are copied back and
        // counted on their own.
        int ready = 0;
        for (size_t i = 0; i < own; ++i) {
            fds[i].revents = all[i].revents;
            if (all[i].revents) ++ready;
        }
        if (ready || terminationRequested()) {
            d.service();
            return ready;
        }
        // A zero may only mean the driver's event came due: with deadline 5000 and event 1200, the
        // loop goes round again at 1200.
        if (rc == 0 && deadlineMs != WAIT_FOREVER && base_.monotonicMs() >= deadlineMs) {
            d.service();
            return 0;
        }
    }
}

} // namespace zk
