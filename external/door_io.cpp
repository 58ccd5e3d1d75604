/*
 * Runs a child program either on a new pty, with its bytes relayed to and from a DoorLine, or
 * directly on the node's own terminal. The pty relay is a single loop: check whether the door must
 * end, move output, move input, look for the child's end, and wait only when no output moved. Both
 * ways reap the child before they return its result. Guards declared on the stack end the child
 * and take the terminal back on whatever path the function is left.
 */
#include "external/door_io.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/termination.h"

namespace zk {

namespace {

// Without a pidfd the end of a child is looked for this often.
constexpr int64_t REAP_POLL_MS = 100;
// After the door ended, what it left in the pty still goes out for this long.
constexpr int64_t DRAIN_MS = 2000;

// Waits at most about ms for the child's end, without reaping it. A pidfd becomes readable when
// its process ends; without one the child is looked at every 10 ms, so 5000 ms means up to 500
// looks and a last one after the final sleep.
bool waitEnded(const Child& child, int ms) {
    if (child.pidFd >= 0) {
        pollfd p{child.pidFd, POLLIN, 0};
        int r;
        do {
            r = ::poll(&p, 1, ms);
        } while (r < 0 && errno == EINTR);
        return r > 0 || childEnded(child);
    }
    for (int waited = 0; waited < ms; waited += 10) {
        if (childEnded(child)) return true;
        ::usleep(10000);
    }
    return childEnded(child);
}

// Whatever way the relay is left (an exception for the kill key included),
// the door does not stay behind.
struct ChildGuard {
    Child& child;
    ~ChildGuard() {
        if (child.pid > 0) endChildGroup(child);
    }
};

// Makes the node's process group the terminal's foreground group again. SIGTTOU is ignored
// meanwhile, because a background process that calls tcsetpgrp would otherwise be stopped by it;
// the earlier handling is then restored.
struct TerminalGroupGuard {
    ~TerminalGroupGuard() {
        if (!::isatty(0)) return;
        struct sigaction ignore {};
        struct sigaction old {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGTTOU, &ignore, &old);
        ::tcsetpgrp(0, ::getpgrp());
        ::sigaction(SIGTTOU, &old, nullptr);
    }
};

} // namespace

// Each side is judged alone: a window of 132 by 0 becomes 132 by 25.
PtySize doorPtySize(int columns, int rows) {
    auto side = [](int v, uint16_t fallback) {
        return v > 0 && v <= DOOR_MAX_SIDE ? static_cast<uint16_t>(v) : fallback;
    };
    return PtySize{side(columns, DOOR_DEFAULT_SIZE.columns), side(rows, DOOR_DEFAULT_SIZE.rows)};
}

// Both ends are opened close-on-exec, and the master is made non-blocking so that the relay's
// reads and writes cannot stall its loop. On failure pty keeps -1 in both members.
bool openPty(Pty& pty, PtySize size) {
    pty = Pty{};
    int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0) return false;
    char name[128];
    if (::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, name, sizeof name) != 0) {
        // close may change errno, which the caller turns into the launch result, so it is saved
        // across the call.
        const int err = errno;
        ::close(m);
        errno = err;
        return false;
    }
    int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0) {
        const int err = errno;
        ::close(m);
        errno = err;
        return false;
    }
    ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
    pty.master = m;
    pty.slave = s;
    resizePty(pty, size);
    return true;
}

void resizePty(const Pty& pty, PtySize size) {
    winsize ws{};
    ws.ws_col = size.columns;
    ws.ws_row = size.rows;
    ::ioctl(pty.master, TIOCSWINSZ, &ws);
}

void closePty(Pty& pty) {
    if (pty.master >= 0) ::close(pty.master);
    if (pty.slave >= 0) ::close(pty.slave);
    // With both members back at -1, a second call closes nothing.
    pty = Pty{};
}

uint16_t endChildGroup(Child& child) {
    if (child.pid <= 0) return 0;
    signalChildGroup(child, SIGHUP);
    signalChildGroup(child, SIGCONT); // a stopped door must see its hang-up
    if (!waitEnded(child, static_cast<int>(DOOR_KILL_GRACE_MS))) signalChildGroup(child, SIGKILL);
    // Copied before reapChild, which gets the child by reference; the number is still needed to
    // signal the group.
    const pid_t group = child.pid;
    const uint16_t result = reapChild(child);
    // What the door left running in its group goes with it.
    ::kill(-group, SIGKILL);
    return result;
}

DoorOutcome runOnPty(ChildSpec spec, DoorLine& line, const Clock& clock) {
    DoorOutcome outcome;
    Pty pty;
    PtySize size = line.windowSize();
    if (!openPty(pty, size)) {
        outcome.result = LAUNCH_REFUSED | dosErrorOfExec(errno);
        return outcome;
    }
    spec.terminal = ChildTerminal::Pty;
    spec.ptySlave = pty.slave;
    Child child;
    outcome.result = spawnChild(spec, child);
    // Only the child holds the slave now: the master reads EIO once the
    // door and everything it started have closed it.
    ::close(pty.slave);
    pty.slave = -1;
    if (outcome.result != 0) {
        closePty(pty);
        return outcome;
    }
    // Declared only once the child has started, so a refused launch has nothing to end.
    ChildGuard guard{child};

    std::array<uint8_t, DOOR_OUTPUT_CHUNK> buffer;
    std::string input;
    std::vector<pollfd> fds;
    bool masterOpen = true;
    bool ended = false;
    // In both times -1 means that none is set.
    int64_t drainUntil = -1;
    int64_t killAt = -1;

    for (;;) {
        // Once endedByNode is set, mustEnd is not asked again, so the hang-up is sent and the kill
        // time set a single time.
        if (!outcome.endedByNode && (line.mustEnd() || terminationRequested())) {
            outcome.endedByNode = true;
            signalChildGroup(child, SIGHUP);
            signalChildGroup(child, SIGCONT);
            killAt = clock.monotonicMs() + DOOR_KILL_GRACE_MS;
        }
        if (outcome.endedByNode && terminationRequested()) break; // no wait blocks any more
        if (killAt >= 0 && clock.monotonicMs() >= killAt) {
            signalChildGroup(child, SIGKILL);
            killAt = -1;
        }
        if (const PtySize now = line.windowSize(); now != size) {
            size = now;
            resizePty(pty, size);
        }

        // The door's output, as far as the line takes it.
        bool outputWaits = false;
        bool progressed = false;
        if (masterOpen) {
            // Never more is read than the line can take: with room for 1000 bytes, at most 1000
            // leave the pty and the rest waits there.
            const size_t room = std::min(line.outputRoom(), buffer.size());
            if (room > 0) {
                ssize_t n = ::read(pty.master, buffer.data(), room);
                if (n > 0) {
                    progressed = true;
                    // After the node has ended the door its output is still read but dropped, so
                    // that a door writing on its way out is less likely to block on a full pty.
                    if (!outcome.endedByNode)
                        line.toCaller(
                            std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
                } else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                    masterOpen = false;
                }
            } else {
                outputWaits = true;
            }
        }

        // The caller's input.
        if (input.size() < DOOR_INPUT_HOLD && !outcome.endedByNode)
            line.takeInput(input, DOOR_INPUT_HOLD - input.size());
        if (!outcome.endedByNode && masterOpen && !input.empty()) {
            ssize_t w = ::write(pty.master, input.data(), input.size());
            // The pty may take only part: if it accepts 4 of 10 bytes, the other 6 stay in order
            // for a later pass.
            if (w > 0) input.erase(0, static_cast<size_t>(w));
        } else if (outcome.endedByNode) {
            input.clear();
        }

        if (!ended && childEnded(child)) {
            ended = true;
            drainUntil = clock.monotonicMs() + DRAIN_MS;
        }
        // After the child's end the loop goes on only while output is still moving or waiting for
        // room on the line, and no longer than DRAIN_MS.
        if (ended && (!masterOpen || outcome.endedByNode || (!outputWaits && !progressed) ||
                      clock.monotonicMs() >= drainUntil))
            break;
        // More output may already be there, so the loop waits only after a pass that read nothing.
        if (progressed) continue;

        fds.clear();
        if (masterOpen) {
            short ev = 0;
            // Output that cannot be taken yet must not be polled for, or it would end every wait
            // at once.
            if (!outputWaits) ev |= POLLIN;
            if (!input.empty()) ev |= POLLOUT;
            if (ev) fds.push_back(pollfd{pty.master, ev, 0});
        }
        // The pidfd stays readable after the child's end and would likewise wake the loop without
        // pause.
        if (child.pidFd >= 0 && !ended) fds.push_back(pollfd{child.pidFd, POLLIN, 0});
        int64_t deadline = clock.monotonicMs() + 1000;
        if (child.pidFd < 0) deadline = clock.monotonicMs() + REAP_POLL_MS;
        // The nearest time wins: with the kill due in 300 ms, the wait lasts at most 300 ms
        // instead of 1000.
        if (killAt >= 0) deadline = std::min(deadline, killAt);
        if (ended) deadline = std::min(deadline, drainUntil);
        line.wait(fds, deadline, outputWaits);
    }

    if (outcome.endedByNode || !childEnded(child)) {
        outcome.result = endChildGroup(child);
    } else {
        const pid_t group = child.pid;
        outcome.result = reapChild(child);
        ::kill(-group, SIGHUP); // what the door left running sees the line go
    }
    closePty(pty);
    return outcome;
}

uint16_t runOnTerminal(ChildSpec spec, Clock& clock) {
    spec.terminal = ChildTerminal::Inherit;
    Child child;
    // Declared before the child's guard and so destroyed after it: the child is ended first, then
    // the terminal is taken back, also when the launch fails.
    TerminalGroupGuard terminal;
    uint16_t result = spawnChild(spec, child);
    if (result != 0) return result;
    ChildGuard guard{child};
    std::vector<pollfd> fds;
    while (!childEnded(child)) {
        if (terminationRequested()) return endChildGroup(child);
        fds.clear();
        if (child.pidFd >= 0) fds.push_back(pollfd{child.pidFd, POLLIN, 0});
        // Even with a pidfd the wait is limited to a second, so that a termination request is
        // looked for regularly.
        clock.wait(fds, clock.monotonicMs() + (child.pidFd >= 0 ? 1000 : REAP_POLL_MS));
    }
    return reapChild(child);
}

} // namespace zk
