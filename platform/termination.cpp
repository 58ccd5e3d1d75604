#include "platform/termination.h"

#include <csignal>
#include <initializer_list>

namespace zk {

namespace {

volatile std::sig_atomic_t requested = 0;

void onTerminate(int) {
    requested = 1;
}

} // namespace

void installTerminationHandlers() {
    struct sigaction sa {};
    sa.sa_handler = onTerminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: a blocked wait wakes up
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

bool terminationRequested() {
    return requested != 0;
}
void requestTermination() {
    requested = 1;
}
void clearTerminationRequest() {
    requested = 0;
}

} // namespace zk
