#include "platform/termination.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <mutex>

namespace zk {

volatile std::sig_atomic_t detail::terminationFlag = 0;

namespace {

auto& requested = detail::terminationFlag;
// When the first request came (CLOCK_MONOTONIC, ms), for the bounded waits
// that go on a little after it.
std::atomic<int64_t> requestedAtMs{-1};
static_assert(std::atomic<int64_t>::is_always_lock_free);
// The self-pipe; written by the handler, so its ends are plain ints.
std::atomic<int> readEnd{-1};
std::atomic<int> writeEnd{-1};

void makePipe() {
    static std::once_flag once;
    std::call_once(once, [] {
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
        readEnd = fds[0];
        writeEnd = fds[1];
    });
}

// Async-signal-safe: a store and a write().
void markRequested() {
    const int saved = errno;
    if (!requested) {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts); // async-signal-safe
        requestedAtMs = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
    requested = 1;
    const int fd = writeEnd.load();
    if (fd >= 0) {
        const char b = 1;
        // A full pipe is readable already.
        [[maybe_unused]] ssize_t n = ::write(fd, &b, 1);
    }
    errno = saved;
}

void onTerminate(int) {
    markRequested();
}

} // namespace

void installTerminationHandlers() {
    makePipe();
    struct sigaction sa {};
    sa.sa_handler = onTerminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: a blocked system call wakes up
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

int64_t terminationRequestedAtMs() {
    return requested ? requestedAtMs.load() : -1;
}

int terminationFd() {
    makePipe();
    return readEnd.load();
}

void requestTermination() {
    makePipe();
    markRequested();
}

void clearTerminationRequest() {
    requested = 0;
    requestedAtMs = -1;
    const int fd = readEnd.load();
    if (fd < 0) return;
    char buf[64];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

} // namespace zk
