/*
 * Turns a program name into a host file, starts that file as a child process and turns the child's
 * end into a 16-bit result. The search tries the name itself before the directories of PATH, with
 * the same extension rules at each place. Starting is a fork and exec with a pipe between the two
 * processes, so that a failed exec comes back to the caller as a DOS error. A started child is
 * then polled, signalled and reaped through its Child record, which reaping empties.
 */
#include "external/launcher.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_error.h"
#include "platform/dos_find.h"

namespace zk {

namespace {

// A directory search for read-only, hidden, system and archive files:
// directories never match.
constexpr uint8_t PROGRAM_SEARCH_ATTR = ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE;

std::optional<FoundProgram> existing(const DosPaths& paths, const std::string& name) {
    if (name.empty()) return std::nullopt;
    DosFind find(paths);
    FoundFile f;
    if (find.findFirst(name, PROGRAM_SEARCH_ATTR, f) != 0) return std::nullopt;
    if (f.attr & ATTR_DIRECTORY) return std::nullopt;
    return FoundProgram{name, f.host};
}

// Step 3 of the search: as named, or with ".COM", ".EXE", or as it stands.
std::optional<FoundProgram> tryName(const DosPaths& paths, std::string name) {
    // A closing dot is dropped and the extensions are still tried: "EDIT." is looked for as
    // "EDIT.COM", "EDIT.EXE" and "EDIT". A name with an extension gets one attempt, exactly as
    // given.
    if (!name.empty() && name.back() == '.') {
        name.pop_back();
    } else if (nameHasExtension(name)) {
        return existing(paths, name);
    }
    for (const char* ext : {".COM", ".EXE"})
        if (auto f = existing(paths, name + ext)) return f;
    return existing(paths, name);
}

std::vector<std::string> pathEntries(const std::string& value) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(';', start);
        if (end == std::string::npos) end = value.size();
        std::string entry = value.substr(start, end - start);
        // Only an entry that starts with "/" is split at ":", so the colon of a drive letter
        // survives. "/usr/bin:/bin;C:\DOS" gives "/usr/bin", "/bin" and "C:\DOS". Empty entries
        // are dropped, which findProgram relies on when it looks at the last character.
        if (!entry.empty() && entry[0] == '/') {
            size_t s = 0;
            while (s <= entry.size()) {
                size_t e = entry.find(':', s);
                if (e == std::string::npos) e = entry.size();
                if (e > s) out.push_back(entry.substr(s, e - s));
                s = e + 1;
            }
        } else if (!entry.empty()) {
            out.push_back(entry);
        }
        start = end + 1;
    }
    return out;
}

void writeAll(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
#else
    (void)pid;
    return -1;
#endif
}

} // namespace

bool nameHasExtension(std::string_view name) {
    size_t dot = name.find('.');
    if (dot == std::string_view::npos) return false;
    size_t slash = name.find('\\');
    // In "..\GAME.EXE" the first dot lies before the backslash, so the search restarts there and
    // finds the one at index 7. "..\GAME" has no dot after the backslash and so no extension.
    if (slash != std::string_view::npos && dot < slash) {
        dot = name.find('.', slash);
        if (dot == std::string_view::npos) return false;
    }
    // A name ending in "." counts as having none.
    return dot + 1 < name.size();
}

std::optional<FoundProgram> findProgram(const DosPaths& paths, std::string_view name,
                                        const ChildEnvironment& env) {
    std::string n(name.substr(0, PROGRAM_NAME_MAX));
    if (n.empty()) n = env.get("COMSPEC");
    if (n.empty()) return std::nullopt;
    if (auto f = tryName(paths, n)) return f;
    if (n.find('\\') != std::string::npos || n.find('/') != std::string::npos) return std::nullopt;
    for (const std::string& dir : pathEntries(env.get("PATH"))) {
        std::string candidate = dir;
        if (candidate.back() != '\\' && candidate.back() != '/') candidate += '\\';
        candidate += n;
        // The cut applies to directory and name joined; tryName adds its extensions after it.
        if (auto f = tryName(paths, candidate.substr(0, PROGRAM_NAME_MAX))) return f;
    }
    return std::nullopt;
}

// An exit code of 3 gives 0003h, an end by SIGINT (2) gives 0102h and one by SIGKILL (9) gives
// 0209h.
uint16_t launchResultOfStatus(int st) {
    if (WIFEXITED(st)) return static_cast<uint16_t>(WEXITSTATUS(st) & 0xFF);
    if (WIFSIGNALED(st)) {
        const int sig = WTERMSIG(st);
        return static_cast<uint16_t>((sig == SIGINT ? 0x0100 : 0x0200) | (sig & 0xFF));
    }
    return 0;
}

uint8_t dosErrorOfExec(int err) {
    switch (err) {
    case ENOENT: return DOS_FILE_NOT_FOUND;
    case ENOTDIR: return DOS_PATH_NOT_FOUND;
    case ENOEXEC:
    case ELIBBAD:
    case EISDIR: return 11; // bad format
    case ENOMEM:
    case E2BIG:
    case EAGAIN: return DOS_INSUFFICIENT_MEMORY;
    case EMFILE:
    case ENFILE: return DOS_TOO_MANY_OPEN_FILES;
    default: return DOS_ACCESS_DENIED;
    }
}

// Quotes are removed and do not end a word: a "b c"d gives the two words a and b cd. A bare pair
// of quotes gives an empty word, since inWord is set without any character added. An unclosed
// quote runs to the end of the tail, which is cut to COMMAND_TAIL_MAX first.
std::vector<std::string> splitCommandTail(std::string_view tail) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : tail.substr(0, COMMAND_TAIL_MAX)) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

uint16_t spawnChild(const ChildSpec& spec, Child& out) {
    out = Child{};
    // Everything the child needs is built before the fork: after it only
    // system calls run.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(spec.argv0.c_str()));
    for (const std::string& a : spec.args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : spec.env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // The write end closes by itself when exec succeeds, so the parent reads end of file; when
    // exec or chdir fails, the child writes its errno instead. ENOEXEC, for example, comes back as
    // 030Bh.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return LAUNCH_REFUSED | dosErrorOfExec(errno);
    int nullFd = -1;
    if (spec.terminal == ChildTerminal::Null) {
        nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (nullFd < 0) {
            const int err = errno;
            ::close(report[0]);
            ::close(report[1]);
            return LAUNCH_REFUSED | dosErrorOfExec(err);
        }
    }

    const pid_t pid = ::fork();
    if (pid < 0) {
        const int err = errno;
        ::close(report[0]);
        ::close(report[1]);
        if (nullFd >= 0) ::close(nullFd);
        return LAUNCH_REFUSED | dosErrorOfExec(err);
    }
    if (pid == 0) {
        // A blocked signal mask and ignored signals both survive exec, so the child would
        // otherwise start with the node's settings.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD, SIGTTOU, SIGTTIN,
                        SIGTSTP, SIGWINCH})
            ::signal(sig, SIG_DFL);
        switch (spec.terminal) {
        // setsid comes first because only a session leader can take a controlling terminal. It
        // also makes the child a group leader, which is why the parent calls setpgid only for the
        // other modes.
        case ChildTerminal::Pty:
            ::setsid();
            ::ioctl(spec.ptySlave, TIOCSCTTY, 0);
            for (int fd = 0; fd < 3; ++fd)
                ::dup2(spec.ptySlave, fd);
            break;
        case ChildTerminal::Inherit:
            ::setpgid(0, 0);
            if (::isatty(0)) {
                // A background group may take the terminal only while it
                // ignores the stop signal that doing so raises.
                ::signal(SIGTTOU, SIG_IGN);
                ::tcsetpgrp(0, ::getpid());
                ::signal(SIGTTOU, SIG_DFL);
            }
            break;
        case ChildTerminal::Null:
            ::setpgid(0, 0);
            for (int fd = 0; fd < 3; ++fd)
                ::dup2(nullFd, fd);
            break;
        }
        // Whatever the node has open is closed by the exec.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        // The descriptors are only marked for closing, not closed, so report[1] can still carry an
        // error from here on.
        if (!spec.workingDir.empty() && ::chdir(spec.workingDir.c_str()) != 0) {
            const int err = errno;
            writeAll(report[1], &err, sizeof err);
            ::_exit(127);
        }
        ::execve(spec.host.c_str(), argv.data(), envp.data());
        // The child leaves through _exit, so exit handlers and buffered output copied from the
        // node by the fork are not run a second time.
        const int err = errno;
        writeAll(report[1], &err, sizeof err);
        ::_exit(127);
    }
    // Both sides set the group, so it is in place whichever runs first.
    if (spec.terminal != ChildTerminal::Pty) ::setpgid(pid, pid);
    ::close(report[1]);
    if (nullFd >= 0) ::close(nullFd);
    int err = 0;
    ssize_t got;
    // This blocks until the child has passed exec or ended. The parent's own write end must be
    // closed by now, or end of file would never arrive.
    do {
        got = ::read(report[0], &err, sizeof err);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // The failed child is reaped here, so no zombie remains, and out keeps its empty state.
    if (got == static_cast<ssize_t>(sizeof err)) {
        int st;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        return LAUNCH_REFUSED | dosErrorOfExec(err);
    }
    out.pid = pid;
    // This may be -1 where the system call is missing or fails; the child still counts as started.
    out.pidFd = openPidFd(pid);
    return 0;
}

bool childEnded(const Child& child) {
    if (child.pid <= 0) return true;
    // With WNOHANG a child that is still running leaves si_pid at 0, so the zeroed record tells
    // the two cases apart. WNOWAIT keeps the status for reapChild.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return true;
    return info.si_pid == child.pid;
}

uint16_t reapChild(Child& child) {
    if (child.pid <= 0) return 0;
    int st = 0;
    pid_t r;
    do {
        r = ::waitpid(child.pid, &st, 0);
    } while (r < 0 && errno == EINTR);
    // Clearing the pid makes a second call return 0 at once and keeps signalChildGroup from
    // reaching a process that has since been given the same number.
    child.pid = -1;
    if (child.pidFd >= 0) ::close(child.pidFd);
    child.pidFd = -1;
    return r < 0 ? 0 : launchResultOfStatus(st);
}

void signalChildGroup(const Child& child, int sig) {
    // A negative number addresses the whole group. Without the test, the empty value -1 would
    // become 1 and signal another process.
    if (child.pid > 0) ::kill(-child.pid, sig);
}

void closeChild(Child& child) {
    // Only the descriptor is released; the child is neither ended nor reaped, and pid stays valid
    // for reapChild.
    if (child.pidFd >= 0) ::close(child.pidFd);
    child.pidFd = -1;
}

} // namespace zk
