/*
 * Runs a board as one poll loop in run(): child processes and signals, node record changes and
 * restart times all meet there, and every change of a node goes through its Slot. The nodes share
 * the one telnet listener, handed down across fork. reap() turns each ended process into
 * nodeEnded(), eventEnded() or gatewayEnded(), which mostly just set a state and a restart time;
 * the loop does the starting once that time has come. Signals are blocked and read from a
 * descriptor, so the handlers run as ordinary code on one thread and need no locks. The lock file
 * must be held before any slot exists, since slots own socket files by name.
 */
#include "tools/zkboard/supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "common/cp437.h"
#include "gateway/gateway_process.h"
#include "node/node_status.h"
#include "node/sysop_link.h"
#include "platform/clock.h"

namespace zk {

namespace {

// Counts the bytes of one output line without its prefix. What goes beyond it is dropped up to the
// next newline, so a child that writes no newline cannot make the buffer grow without end.
constexpr size_t MAX_LOG_LINE = 1000;

// Indexed by the numeric value of Supervisor::State, so the order here must follow that enum. The
// same words go into the state file.
const char* STATE_NAMES[] = {"running", "restarting", "event", "held", "stopped", "retired"};

// A path without a slash is returned whole. inotify reports bare file names, so the nodes file is
// compared in this form.
std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Gives a directory that can be watched in every case: "nodes.dat" gives ".", "/nodes.dat" gives
// "/", and "/bbs/nodes.dat" gives "/bbs".
std::string dirName(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Takes the raw status from waitpid(), not an exit code. WEXITSTATUS means something only when the
// process was not ended by a signal, hence the order of the tests.
std::string exitText(int status) {
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "exit code " + std::to_string(WEXITSTATUS(status));
}

// %g drops trailing zeros: 1500 ms reads "1.5 s" and 30000 ms reads "30 s".
std::string seconds(int64_t ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g s", static_cast<double>(ms) / 1000.0);
    return buf;
}

// The child's side of a fork: descriptors in place, the rest closed, the
// signals as a fresh program expects them.
void prepareChild(int outFd, const std::vector<std::pair<int, int>>& fds) {
    // The signal mask survives exec. run() has blocked SIGTERM and others for its signalfd, and a
    // child that kept that mask would not react to the SIGTERM that stops it.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // An ignored signal stays ignored across exec, and run() ignores SIGPIPE, so the default has
    // to be put back by hand.
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        ::signal(sig, SIG_DFL);
    ::setpgid(0, 0); // the terminal's Ctrl+C is the supervisor's to pass on
    // A supervisor that dies without stopping its nodes still ends them, as
    // Alt-X does.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Out of the way of the numbers they must get first.
    std::vector<std::pair<int, int>> moved;
    // A source may itself have a number that is needed as a target. With 5 to 3 and 3 to 4, a
    // direct dup2(5, 3) would destroy the second source before it is copied; copies from 100 up
    // avoid this.
    for (auto [from, to] : fds)
        moved.emplace_back(::fcntl(from, F_DUPFD, 100), to);
    const int high = ::fcntl(outFd, F_DUPFD, 100);
    // Standard input reads as ended at once, so a child cannot take input from the supervisor's
    // terminal.
    const int nullFd = ::open("/dev/null", O_RDONLY);
    ::dup2(nullFd, 0);
    ::dup2(high, 1);
    ::dup2(high, 2);
    // dup2() leaves close-on-exec off on the new descriptor, which is what lets these outlive the
    // exec although the originals are marked.
    for (auto [from, to] : moved)
        ::dup2(from, to);
    // The first number after the ones handed over: 5 for a node with listener 3 and sysop socket
    // 4, and 3 for an event command, which gets none. Everything from there up is closed, the high
    // copies included.
    int first = 3;
    for (auto [from, to] : moved)
        first = std::max(first, to + 1);
    ::close_range(static_cast<unsigned>(first), ~0U, 0);
}

} // namespace

// The state must be a valid index, 0 to 5; there is no range check.
const char* nodeStateName(int state) {
    return STATE_NAMES[state];
}

Supervisor::Supervisor(Board board, std::string nodeProgram)
    : board_(std::move(board)), nodeProgram_(std::move(nodeProgram)) {}

// Closes descriptors but ends no process; that is run()'s work. When run() gave up because another
// zkboard holds the lock, slots_ is still empty, so the other one's sockets are not unlinked.
// Closing lockFd_ gives up the board lock.
Supervisor::~Supervisor() {
    for (auto& [n, s] : slots_) {
        if (s->outFd >= 0) ::close(s->outFd);
        if (s->eventOutFd >= 0) ::close(s->eventOutFd);
        if (s->sysopFd >= 0) {
            ::close(s->sysopFd);
            ::unlink(sysopSocketName(n).c_str());
        }
    }
    if (signalFd_ >= 0) ::close(signalFd_);
    if (inotifyFd_ >= 0) ::close(inotifyFd_);
    if (lockFd_ >= 0) ::close(lockFd_);
}

// The monotonic clock does not jump when the system time is set, so delays and deadlines hold. Its
// values are not times of day; Slot::since uses time() for that.
int64_t Supervisor::nowMs() const {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Flushed line by line, so the log is current even when stdout is a file or a pipe.
void Supervisor::log(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Only marks the state file as out of date. run() writes it at the top of its next round, so
// several changes in one round cost one write.
void Supervisor::setState(Slot& s, State state) {
    s.state = state;
    s.since = std::time(nullptr);
    stateDirty_ = true;
}

int Supervisor::run() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&set, sig);
    // Must come before the first child is started: a blocked signal stays pending until signalfd
    // delivers it, so the end of a child that dies at once is not lost.
    sigprocmask(SIG_BLOCK, &set, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    signalFd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);

    // One supervisor per board: a second would take the first one's sysop
    // sockets and start nodes whose numbers are held.
    lockFd_ = ::open(BOARD_LOCK_FILE, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // LOCK_NB makes a second supervisor fail at once instead of waiting for the first to end. The
    // lock belongs to the open descriptor, so lockFd_ has to stay open as long as the board runs.
    if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        log(lockFd_ < 0 ? std::string("zkboard: ") + BOARD_LOCK_FILE + ": " + std::strerror(errno)
                        : "zkboard: this board is run by another zkboard already");
        return 1;
    }
    std::string error;
    if (!telnet_.open(board_.settings.board.telnet, error)) {
        log("zkboard: " + error);
        return 1;
    }
    // Text that cannot be converted is sent as it stands rather than leaving callers without a
    // message.
    auto busy = utf8ToCp437(board_.settings.board.busyText);
    busyText_ = busy ? *busy : board_.settings.board.busyText;
    log("zkboard: listening on telnet " + telnet_.boundAddress() + " for " +
        std::to_string(board_.settings.board.nodes) + " nodes");
    // SSH and web callers come through zkgate, as telnet callers of this listener.
    if (!startGateway(error)) {
        // At start-up a gateway that cannot be launched ends the program with 1. Later, the same
        // failure goes to gatewayEnded(-1) and is tried again.
        log("zkboard: " + error);
        return 1;
    }

    // The nodes' records, read whenever a node writes them.
    nodesFileName_ = baseName(board_.nodesFile);
    // The directory is watched, not the file, so that a nodes file created or moved into place
    // later is noticed too. A failure here is logged and the board runs on.
    inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd_ < 0 ||
        ::inotify_add_watch(inotifyFd_, dirName(board_.nodesFile).c_str(),
                            IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO) < 0)
        log("zkboard: cannot watch " + board_.nodesFile + " (" + std::strerror(errno) +
            "): callers are not told when every line is busy");
    setNodeCount(board_.settings.board.nodes);
    // setNodeCount() read the records while slots_ was still empty, so the slots it has just made
    // get their records here.
    readNodeRecords();

    std::vector<pollfd> fds;
    for (;;) {
        if (stateDirty_) writeStateFile();
        if (stopping_) {
            bool children = false;
            for (auto& [n, s] : slots_)
                children = children || s->pid > 0 || s->eventPid > 0;
            // The loop ends only when no node, event command or gateway is left, so each child has
            // been reaped before run() returns 0.
            if (!children && gatewayPid_ < 0) break;
            // Done once. After it no stop deadline is set any more, and the loop simply waits for
            // the SIGCHLDs of the killed processes.
            if (!killed_ && nowMs() >= stopDeadlineMs_) {
                for (auto& [n, s] : slots_) {
                    if (s->pid > 0) {
                        log("zkboard: node " + std::to_string(n) + " did not stop in time: killed");
                        ::kill(s->pid, SIGKILL);
                    }
                    if (s->eventPid > 0) ::kill(s->eventPid, SIGKILL);
                }
                if (gatewayPid_ > 0) ::kill(gatewayPid_, SIGKILL);
                killed_ = true;
            }
        }

        // Built anew each round, because pipes open and close as nodes and events come and go.
        fds.clear();
        fds.push_back({signalFd_, POLLIN, 0});
        if (inotifyFd_ >= 0) fds.push_back({inotifyFd_, POLLIN, 0});
        // The listener's place in the list depends on whether inotify is there, so it is
        // remembered instead of assumed.
        const size_t listenAt = fds.size();
        // The nodes accept from this same listener. While one is free the caller is left to it;
        // polling then would only wake this loop for nothing.
        bool watchListener = !stopping_ && freeNodes() == 0;
        if (watchListener) fds.push_back({telnet_.fd(), POLLIN, 0});
        for (auto& [n, s] : slots_) {
            if (s->outFd >= 0) fds.push_back({s->outFd, POLLIN, 0});
            if (s->eventOutFd >= 0) fds.push_back({s->eventOutFd, POLLIN, 0});
        }
        // Becomes the earliest of the node restarts, the gateway restart and the stop deadline.
        // While stopping, restarts are left out.
        int64_t deadline = WAIT_FOREVER;
        for (auto& [n, s] : slots_)
            if (s->state == State::Waiting && !stopping_)
                deadline =
                    deadline == WAIT_FOREVER ? s->restartAtMs : std::min(deadline, s->restartAtMs);
        if (gatewayRestartAtMs_ >= 0 && !stopping_)
            deadline = deadline == WAIT_FOREVER ? gatewayRestartAtMs_
                                                : std::min(deadline, gatewayRestartAtMs_);
        if (stopping_ && !killed_)
            deadline =
                deadline == WAIT_FOREVER ? stopDeadlineMs_ : std::min(deadline, stopDeadlineMs_);
        // With a deadline of 5000 and the clock at 3500 this is 1500 ms. An overdue deadline gives
        // 0, and one further off than a minute gives 60000, after which the loop just goes round
        // again.
        const int timeout =
            deadline == WAIT_FOREVER
                ? -1
                : static_cast<int>(std::clamp<int64_t>(deadline - nowMs(), 0, 60000));
        const int rc = ::poll(fds.data(), fds.size(), timeout);
        if (rc < 0 && errno != EINTR) {
            log(std::string("zkboard: poll: ") + std::strerror(errno));
            return 1;
        }

        // Output first: what a node wrote before it ended belongs before its end.
        for (auto& [n, s] : slots_) {
            // The pipes are non-blocking, so each open one is read without looking at its revents.
            const std::string node = "node " + std::to_string(n) + ": ";
            if (s->outFd >= 0) readOutput(s->outFd, s->outLine, node, false);
            if (s->eventOutFd >= 0)
                readOutput(s->eventOutFd, s->eventLine, node + "event: ", false);
        }
        signalfd_siginfo si{};
        while (::read(signalFd_, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
            if (si.ssi_signo == SIGCHLD) {
                reap();
            } else if (si.ssi_signo == SIGHUP) {
                reload();
            } else if (si.ssi_signo == SIGTERM || si.ssi_signo == SIGINT) {
                beginStop();
            }
        }
        reap(); // a SIGCHLD merged with another one is still looked at
        if (inotifyFd_ >= 0) {
            // The buffer is read as inotify_event structures, so it needs their alignment.
            alignas(inotify_event) char buf[4096];
            bool ours = false;
            ssize_t n;
            while ((n = ::read(inotifyFd_, buf, sizeof buf)) > 0) {
                for (ssize_t at = 0; at < n;) {
                    const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
                    if (ev->len > 0 && nodesFileName_ == ev->name) ours = true;
                    // Records vary in length: the name, with its padding, follows the fixed part
                    // and is counted in len.
                    at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                }
            }
            // However many events were queued, the file is read once, after the queue is empty.
            if (ours) readNodeRecords();
        }
        // Counted again, because the reaping and reading above may have changed things: a node
        // that has become free since the poll takes the waiting caller. watchListener is tested
        // first, as fds[listenAt] is the listener only then.
        if (watchListener && (fds[listenAt].revents & POLLIN) && freeNodes() == 0)
            turnAwayCallers();
        if (!stopping_) {
            const int64_t now = nowMs();
            // Runs after reap(), so a node whose restart time was set to "now" in this round
            // starts without another poll.
            for (auto& [n, s] : slots_)
                if (s->state == State::Waiting && now >= s->restartAtMs) startNode(*s);
            if (gatewayPid_ < 0 && gatewayRestartAtMs_ >= 0 && now >= gatewayRestartAtMs_) {
                std::string why;
                if (!startGateway(why)) {
                    log("zkboard: " + why);
                    gatewayEnded(-1);
                }
            }
        }
    }
    writeStateFile();
    log("zkboard: board stopped");
    return 0;
}

// A failure is not fatal: startNode() starts the node without the sysop link and tries to open the
// socket again at the next start.
bool Supervisor::openSysopSocket(Slot& s) {
    const std::string name = sysopSocketName(s.number);
    ::unlink(name.c_str()); // left by a board that was not stopped properly
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, name.data(), name.size());
    // Only the board's owner may watch or type.
    const mode_t old = ::umask(077);
    // bind() creates the socket file, so the umask has to be in force here; a chmod alone would
    // leave a moment in which others could connect. The umask belongs to the whole process and is
    // put back right after.
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    ::listen(fd, 8) == 0;
    // Kept for the message, since later calls may overwrite errno.
    const int err = errno;
    ::umask(old);
    if (!ok) {
        log("zkboard: node " + std::to_string(s.number) + ": cannot open " + name + " (" +
            std::strerror(err) + "): no watching this node");
        if (fd >= 0) ::close(fd);
        return false;
    }
    ::chmod(name.c_str(), 0600);
    // Stays with the slot when its node ends, so the next run is handed the same listening socket;
    // retire() closes it.
    s.sysopFd = fd;
    return true;
}

void Supervisor::startNode(Slot& s) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        log("zkboard: node " + std::to_string(s.number) + ": " + std::strerror(errno));
        // Puts the next try a second away, so that a waiting slot does not keep the loop spinning
        // while descriptors are short. It does not count as a failure of the node.
        s.restartAtMs = nowMs() + 1000;
        return;
    }
    if (s.sysopFd < 0) openSysopSocket(s);
    // Has to come before the fork: the new node writes the same record, and a reset after that
    // could wipe out what it wrote.
    markCrashedNodeWaiting(s);
    const std::string com = "ZELKOR_COM" + std::to_string(board_.comPort);
    const std::string nodeArg = "-N" + std::to_string(s.number);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The numbers 3 and 4 are a contract with the environment variables set below, which tell
        // the node where to find the listener and its sysop socket.
        std::vector<std::pair<int, int>> fds = {{telnet_.fd(), 3}};
        if (s.sysopFd >= 0) fds.emplace_back(s.sysopFd, 4);
        prepareChild(pipeFds[1], fds);
        ::setenv(com.c_str(), "listen-fd:3", 1);
        ::setenv("ZELKOR_CONSOLE", "headless", 1);
        if (s.sysopFd >= 0)
            ::setenv(SYSOP_LINK_VARIABLE, "4", 1);
        else
            ::unsetenv(SYSOP_LINK_VARIABLE);
        const char* argv[] = {"zelkor", nodeArg.c_str(), nullptr};
        ::execv(nodeProgram_.c_str(), const_cast<char* const*>(argv));
        // Reached only when execv() failed. stderr is the pipe by now, so the message appears in
        // the log under the node's prefix, and the exit with 127 is handled by nodeEnded() like
        // that of a node that ran.
        std::fprintf(stderr, "cannot run %s: %s\n", nodeProgram_.c_str(), std::strerror(errno));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        log("zkboard: node " + std::to_string(s.number) +
            ": cannot start: " + std::strerror(errno));
        s.restartAtMs = nowMs() + 1000;
        return;
    }
    ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    s.pid = pid;
    s.outFd = pipeFds[0];
    s.outLine.clear();
    // Used for the length of the run when the node ends. Being no longer 0, it also tells
    // setNodeCount() that this slot has been started before.
    s.startedMs = nowMs();
    setState(s, State::Running);
    log("zkboard: node " + std::to_string(s.number) + " started (pid " + std::to_string(pid) + ")");
}

// Success shows only in s.eventPid: on failure it stays -1 and the state is unchanged, which
// nodeEnded() checks to restart the node without the event.
void Supervisor::startEvent(Slot& s, int level, const std::string& command) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        log("zkboard: node " + std::to_string(s.number) + ": event: " + std::strerror(errno));
        return;
    }
    const std::string node = std::to_string(s.number);
    const std::string levelText = std::to_string(level);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // No descriptors beyond 0 to 2 are passed on, so a long event command does not hold the
        // listener or the sysop socket open.
        prepareChild(pipeFds[1], {});
        ::setenv("ZELKOR_NODE", node.c_str(), 1);
        ::setenv("ZELKOR_ERRORLEVEL", levelText.c_str(), 1);
        const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
        ::execv("/bin/sh", const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        log("zkboard: node " + node + ": cannot run the event command: " + std::strerror(errno));
        return;
    }
    ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    s.eventPid = pid;
    s.eventOutFd = pipeFds[0];
    s.eventLine.clear();
    setState(s, State::Event);
}

// Reads until the pipe is empty or closed. An unfinished line stays in the buffer: "abc" now and
// "def" with a newline later make one log line. With toEnd, used once the process has been reaped,
// the rest is logged and the pipe closed even if a grandchild still holds its other end. fd is a
// reference, so the slot sees the -1.
void Supervisor::readOutput(int& fd, std::string& line, const std::string& prefix, bool toEnd) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0 || toEnd) {
                if (!line.empty()) log(prefix + line);
                line.clear();
                if (n == 0 || errno != EAGAIN || toEnd) {
                    ::close(fd);
                    fd = -1;
                }
            }
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            // char may be signed; without the cast, bytes from 128 up would be negative and be
            // dropped as control characters below.
            const uint8_t b = static_cast<uint8_t>(buf[i]);
            if (b == '\n') {
                log(prefix + line);
                line.clear();
            } else if (b == '\r' || (b < 32 && b != '\t')) {
                continue;
            } else if (line.size() < MAX_LOG_LINE) {
                line.push_back(static_cast<char>(b));
            }
        }
    }
}

// Loops until waitpid() has nothing more to give, since one SIGCHLD can stand for several ended
// children. A result of 0 means the others still run, -1 that there are none.
void Supervisor::reap() {
    for (;;) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid <= 0) return;
        if (pid == gatewayPid_) {
            gatewayPid_ = -1;
            gatewayEnded(status);
            continue;
        }
        for (auto& [n, s] : slots_) {
            if (s->pid == pid) {
                // Read to the end first, so that the node's last words stand in the log before the
                // line about its end.
                if (s->outFd >= 0)
                    readOutput(s->outFd, s->outLine, "node " + std::to_string(n) + ": ", true);
                // Cleared before nodeEnded(), and so that no later kill() goes to a number the
                // system may have given to another process.
                s->pid = -1;
                nodeEnded(*s, status);
                break;
            }
            if (s->eventPid == pid) {
                if (s->eventOutFd >= 0)
                    readOutput(s->eventOutFd, s->eventLine,
                               "node " + std::to_string(n) + ": event: ", true);
                s->eventPid = -1;
                eventEnded(*s, status);
                break;
            }
        }
    }
}

// The order of the cases matters: a board that is stopping or a node beyond the count must not be
// started again, whatever the exit code. After those come the sysop's exit, the events, and last
// the failures.
void Supervisor::nodeEnded(Slot& s, int status) {
    const std::string node = "node " + std::to_string(s.number);
    const int64_t now = nowMs();
    if (WIFSIGNALED(status)) markCrashedNodeWaiting(s);
    if (stopping_) {
        log("zkboard: " + node + " stopped (" + exitText(status) + ")");
        setState(s, State::Stopped);
        return;
    }
    if (s.number > board_.settings.board.nodes) {
        log("zkboard: " + node + " ended (" + exitText(status) + "); not needed any more");
        retire(s);
        return;
    }
    // A death by signal becomes -1, which can match neither 0 nor an event level and so falls
    // through to the failures.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == 0) {
        log("zkboard: " + node + " ended by the sysop (exit code 0); it starts again on SIGHUP");
        s.policy.ranWell();
        setState(s, State::Stopped);
        return;
    }
    // A level may have a command in events, or be known only through eventLevels. Both count as a
    // proper end; only the first runs something before the restart.
    const auto command = board_.settings.board.events.find(code);
    if (code > 0 &&
        (command != board_.settings.board.events.end() || board_.eventLevels.count(code))) {
        s.policy.ranWell();
        if (command == board_.settings.board.events.end()) {
            log("zkboard: " + node + " left for the event with error level " +
                std::to_string(code) + " (no command in [board.events]); starting it again");
            s.restartAtMs = now;
            setState(s, State::Waiting);
            return;
        }
        log("zkboard: " + node + " left for the event with error level " + std::to_string(code) +
            ": running " + command->second);
        startEvent(s, code, command->second);
        // The command could not be started, so no eventEnded() will follow; without this the slot
        // would have neither a process nor a restart time.
        if (s.eventPid < 0) {
            s.restartAtMs = now;
            setState(s, State::Waiting);
        }
        return;
    }
    // From the start and end times the policy decides whether to hold the node back or how long to
    // wait.
    const RestartDecision d = s.policy.failed(s.startedMs, now);
    if (d.hold) {
        log("zkboard: " + node + " ended (" + exitText(status) + "); it failed at start-up " +
            std::to_string(STARTUP_FAILURES_HELD) + " times within " +
            std::to_string(FAILURE_WINDOW_MS / 1000) + " s: held back (SIGHUP tries again)");
        setState(s, State::Held);
        return;
    }
    log("zkboard: " + node + " ended (" + exitText(status) + "); starting it again" +
        (d.delayMs > 0 ? " in " + seconds(d.delayMs) : ""));
    // A delay of 4000 at clock 100000 gives 104000; run() takes this into its poll timeout.
    s.restartAtMs = now + d.delayMs;
    setState(s, State::Waiting);
}

// The command's exit status is only logged: the node starts again at once whether it succeeded or
// failed.
void Supervisor::eventEnded(Slot& s, int status) {
    log("zkboard: node " + std::to_string(s.number) + ": the event command ended (" +
        exitText(status) + ")");
    if (stopping_) {
        setState(s, State::Stopped);
        return;
    }
    if (s.number > board_.settings.board.nodes) {
        retire(s);
        return;
    }
    s.restartAtMs = nowMs();
    setState(s, State::Waiting);
}

// A node killed by a signal (or one of a board that went down with it) had
// no exit handler to say it waits again; while it does not run, its record
// in session is a ghost that would keep its line busy.
void Supervisor::markCrashedNodeWaiting(Slot& s) {
    // Records are stored from 0 and nodes count from 1, so node 3 is records[2]. A file too short
    // for the node means there is nothing to reset.
    const std::vector<NodeRecord> records = zk::readNodeRecords(board_.nodesFile);
    if (s.number > static_cast<int>(records.size()) ||
        !records[static_cast<size_t>(s.number - 1)].inSession)
        return;
    log("zkboard: node " + std::to_string(s.number) + ": its record still had a caller on; reset");
    // An exception is logged and goes no further; otherwise trouble with one record would end the
    // supervisor of all the nodes.
    try {
        RealClock clock;
        DosPaths paths(board_.settings.drives);
        NodeStatusFile status(paths, clock);
        status.systemPath = board_.systemPath;
        status.nodeNumber = s.number;
        status.markWaiting();
    } catch (...) {
        log("zkboard: node " + std::to_string(s.number) + ": its record in " + board_.nodesFile +
            " could not be reset");
    }
    // Cleared here as well, so that freeNodes() is right at once and does not wait for the inotify
    // event of the write.
    s.record = NodeRecord{};
    s.since = std::time(nullptr);
    stateDirty_ = true;
}

void Supervisor::readNodeRecords() {
    const std::vector<NodeRecord> records = zk::readNodeRecords(board_.nodesFile);
    for (auto& [n, s] : slots_) {
        const NodeRecord rec = n <= static_cast<int>(records.size())
                                   ? records[static_cast<size_t>(n - 1)]
                                   : NodeRecord{};
        // Compared in encoded form, as any node's write makes every record be read again. Only a
        // real change moves since and marks the state file.
        if (encodeNodeRecord(rec) != encodeNodeRecord(s->record)) {
            s->record = rec;
            s->since = std::time(nullptr);
            stateDirty_ = true;
        }
        // The caller of a node beyond the count has gone. The flag is cleared so that SIGTERM goes
        // out once; nodeEnded() then retires the slot.
        if (s->retireWhenFree && !rec.inSession && s->pid > 0) {
            s->retireWhenFree = false;
            ::kill(s->pid, SIGTERM);
        }
    }
}

// A node about to retire does not count, though it runs without a caller. With two nodes in
// session, one retiring and one waiting to restart, the result is 0 and callers are turned away.
int Supervisor::freeNodes() const {
    int free = 0;
    for (const auto& [n, s] : slots_)
        if (s->state == State::Running && !s->record.inSession && !s->retireWhenFree) ++free;
    return free;
}

void Supervisor::turnAwayCallers() {
    // Only those waiting now: a node that becomes free takes the next.
    for (int i = 0; i < 64; ++i) {
        // An empty answer ends the loop. The limit of 64 lets the main loop get back to its
        // signals and pipes even when callers keep coming.
        const std::string who = telnet_.turnAway(busyText_);
        if (who.empty()) return;
        log("zkboard: all lines busy: caller " + who + " turned away");
    }
}

// Used at start-up and at each reread. Going from 4 nodes to 2, a node 3 with a caller is marked
// to stop later, while an idle node 4 gets SIGTERM now.
void Supervisor::setNodeCount(int count) {
    // Whether a node beyond the count has a caller decides between waiting
    // and SIGTERM: look at the file itself, not at a change not yet seen.
    readNodeRecords();
    for (int n = 1; n <= count; ++n) {
        auto& slot = slots_[n];
        if (!slot) {
            slot = std::make_unique<Slot>();
            slot->number = n;
            slot->record = NodeRecord{};
        }
        Slot& s = *slot;
        // If the count is raised again before the caller of a marked node leaves, the node simply
        // stays.
        s.retireWhenFree = false;
        s.policy.setDelays(board_.settings.board.restartDelayMs,
                           board_.settings.board.restartDelayMaxMs);
        // A new slot is Waiting with startedMs 0 and starts here. A slot that waits after an
        // earlier run keeps its restart time, and running nodes and event commands are left alone.
        if (s.state == State::Held || s.state == State::Stopped || s.state == State::Retired ||
            (s.state == State::Waiting && s.pid < 0 && s.startedMs == 0)) {
            s.policy.reset();
            startNode(s);
        }
    }
    for (auto& [n, s] : slots_) {
        if (n <= count) continue;
        if (s->pid > 0) {
            if (s->record.inSession) {
                s->retireWhenFree = true; // its caller finishes first
                log("zkboard: node " + std::to_string(n) + " stops when its caller has gone");
            } else {
                ::kill(s->pid, SIGTERM);
            }
        } else if (s->state != State::Event && s->state != State::Retired) {
            // Has no process to wait for, so it can retire at once. One whose event command still
            // runs is retired by eventEnded().
            retire(*s);
        }
    }
}

// Beyond the node count: its sysop socket goes with it.
void Supervisor::retire(Slot& s) {
    // The slot stays in slots_, and setNodeCount() can start it again if the count grows.
    setState(s, State::Retired);
    if (s.sysopFd >= 0) {
        ::close(s.sysopFd);
        s.sysopFd = -1;
        ::unlink(sysopSocketName(s.number).c_str());
    }
}

void Supervisor::reload() {
    Board fresh;
    std::string error;
    // Loaded into a separate Board, so that a mistake in the settings leaves the running ones
    // untouched.
    if (!loadBoard(fresh, error)) {
        log("zkboard: settings not reread: " + error);
        return;
    }
    if (fresh.settings.board.telnet != board_.settings.board.telnet)
        log("zkboard: the telnet address " + fresh.settings.board.telnet +
            " takes effect when zkboard is started again");
    // The open listener stays on the old address, so the settings in force must keep naming it.
    fresh.settings.board.telnet = board_.settings.board.telnet;
    // Copied before board_ is replaced, as reloadGateway() needs the old values to see what
    // changed.
    const BoardSettings old = board_.settings.board;
    board_ = std::move(fresh);
    auto busy = utf8ToCp437(board_.settings.board.busyText);
    busyText_ = busy ? *busy : board_.settings.board.busyText;
    log("zkboard: settings reread: " + std::to_string(board_.settings.board.nodes) + " nodes");
    setNodeCount(board_.settings.board.nodes);
    reloadGateway(old);
}

// SSH and web callers come through zkgate, as telnet callers of our
// listener. True when it runs or is not wanted.
bool Supervisor::startGateway(std::string& error) {
    const BoardSettings& b = board_.settings.board;
    // Cleared first, so that the loop does not start the gateway a second time for the same wait.
    gatewayRestartAtMs_ = -1;
    gatewayPolicy_.setDelays(b.restartDelayMs, b.restartDelayMaxMs);
    // True with gatewayPid_ still -1: no gateway is wanted, which is not an error.
    if (b.ssh.empty() && b.web.empty()) return true;
    // Names another program to run as the gateway; an empty value counts as not set.
    const char* own = std::getenv("ZKBOARD_GATE_PROGRAM");
    gatewayPid_ = launchGateway({own && *own ? own : programBesideUs("zkgate"),
                                 loopbackAddressOf(telnet_.fd()), b.ssh, b.web, b.sshPassword},
                                error);
    // Set even when the launch failed, so that gatewayEnded(-1) sees a run of almost no length.
    gatewayStartedMs_ = nowMs();
    return gatewayPid_ > 0;
}

// A gateway that ends on its own (status -1: it did not start) is started
// again with the nodes' delays; one that keeps failing is held back.
void Supervisor::gatewayEnded(int status) {
    const std::string what =
        status == -1 ? "could not be started" : "ended (" + exitText(status) + ")";
    // Nothing to plan: reap() has already set gatewayPid_ to -1, which is what the stopping loop
    // waits for.
    if (stopping_) return;
    const BoardSettings& b = board_.settings.board;
    // This end was asked for by reloadGateway(), so it does not count as a failure and the restart
    // has no delay.
    if (gatewayRelaunch_) {
        gatewayRelaunch_ = false;
        gatewayPolicy_.reset();
        if (b.ssh.empty() && b.web.empty()) {
            log("zkboard: the SSH and web gateway stopped: SSH and web callers are off");
            return;
        }
        log("zkboard: the SSH and web gateway starts again with the new settings");
        gatewayRestartAtMs_ = nowMs();
        return;
    }
    const int64_t now = nowMs();
    const RestartDecision d = gatewayPolicy_.failed(gatewayStartedMs_, now);
    if (d.hold) {
        log("zkboard: the SSH and web gateway " + what + "; it failed at start-up " +
            std::to_string(STARTUP_FAILURES_HELD) + " times within " +
            std::to_string(FAILURE_WINDOW_MS / 1000) +
            " s: held back, SSH and web callers are off (SIGHUP tries again)");
        // No restart time is set, so the loop leaves the gateway alone until reloadGateway() sees
        // this flag.
        gatewayHeld_ = true;
        return;
    }
    log("zkboard: the SSH and web gateway " + what + "; starting it again" +
        (d.delayMs > 0 ? " in " + seconds(d.delayMs) : ""));
    gatewayRestartAtMs_ = now + d.delayMs;
}

// New ssh, web or password settings take a new gateway; SIGHUP also tries
// a held one again.
void Supervisor::reloadGateway(const BoardSettings& old) {
    const BoardSettings& b = board_.settings.board;
    const bool changed = old.ssh != b.ssh || old.web != b.web || old.sshPassword != b.sshPassword;
    if (gatewayPid_ > 0) {
        if (!changed) return;
        log("zkboard: the SSH and web settings changed: the gateway is stopped and started again");
        // The new gateway is not started here but in the loop, after reap() has seen the old one
        // end, so that the two do not compete for the same addresses.
        gatewayRelaunch_ = true;
        ::kill(gatewayPid_, SIGTERM);
        return;
    }
    if (!changed && !gatewayHeld_) return; // a restart already waits, or none is wanted
    gatewayHeld_ = false;
    gatewayPolicy_.reset();
    std::string error;
    if (!startGateway(error)) {
        log("zkboard: " + error);
        // Goes through the same policy as a gateway that died, which sets the next try or holds it
        // back.
        gatewayEnded(-1);
    }
}

void Supervisor::beginStop() {
    // A second SIGTERM or Ctrl+C neither moves the deadline nor sends the signals again.
    if (stopping_) return;
    stopping_ = true;
    stopDeadlineMs_ = nowMs() + STOP_GRACE_MS;
    log("zkboard: stopping every node");
    if (gatewayPid_ > 0) ::kill(gatewayPid_, SIGTERM);
    for (auto& [n, s] : slots_) {
        if (s->pid > 0) ::kill(s->pid, SIGTERM);
        if (s->eventPid > 0) ::kill(s->eventPid, SIGTERM);
        // With no process there is no end to be reaped, so the state is set here; the other slots
        // get theirs from nodeEnded() or eventEnded().
        if (s->pid < 0 && s->eventPid < 0 && s->state != State::Retired)
            setState(*s, State::Stopped);
    }
}

void Supervisor::writeStateFile() {
    stateDirty_ = false;
    // Written under another name and then renamed over the old file, so a reader sees either the
    // old list or the new one, not half of it. When writing fails, the old file stays.
    const std::string tmp = std::string(BOARD_STATE_FILE) + ".new";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return;
        out << "# zkboard: node state pid since\n";
        for (auto& [n, s] : slots_) {
            State shown = s->state;
            if (stopping_ && s->pid < 0 && s->eventPid < 0 && shown != State::Retired)
                shown = State::Stopped;
            // One line per slot, such as "3 running 4711 1700000000"; the pid is -1 when no node
            // process runs, even while an event command does.
            out << n << ' ' << STATE_NAMES[static_cast<int>(shown)] << ' ' << s->pid << ' '
                << static_cast<long long>(s->since) << '\n';
        }
        if (!out) return;
    }
    ::rename(tmp.c_str(), BOARD_STATE_FILE);
}

} // namespace zk
