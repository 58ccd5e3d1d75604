/*
 * Puts the terminal into raw mode and undoes that on the way out. HostTerminal saves the old modes
 * in the static slot, arms it and installs the signal handlers; after that the destructor,
 * suspend(), the exit hook and a signal go through restoreNow(), and whichever comes first does
 * the work. A resize takes another path: the SIGWINCH handler sets a flag and writes to a pipe,
 * which takeTerminalResized() later clears and drains.
 */
#include "platform/host_terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zk {

namespace {

// Signal handlers can reach only plain static storage; this is the one
// terminal of the process.
struct RestoreSlot {
    char text[256];
    std::atomic<int> length{0};
    int inFd = -1;
    int outFd = -1;
    bool haveModes = false;
    termios modes{};
    // True while the terminal still has to be put back; exchanging it for false picks the one
    // caller that does so.
    std::atomic<bool> active{false};
};
RestoreSlot slot;

volatile sig_atomic_t resizedFlag = 0;
// Written by the SIGWINCH handler; read end polled by waits.
int resizePipe[2] = {-1, -1};

constexpr int HANDLED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previousActions[3];
struct sigaction previousWinch;

// No echo, no line editing, signal keys delivered as keys.
void applyRawMode(int inFd) {
    termios raw = slot.modes;
    // With ICRNL off Enter arrives as 13 and not 10, and with IXON off Ctrl-S and Ctrl-Q reach the
    // program instead of stopping output.
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_cflag |= CS8;
    // VMIN and VTIME both 0 make read() return at once, with 0 when no key is waiting.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(inFd, TCSANOW, &raw);
}

// Async-signal-safe: write() and tcsetattr() only.
void restoreNow() {
    if (!slot.active.exchange(false)) return;
    int n = slot.length.load();
    const char* p = slot.text;
    while (n > 0) {
        ssize_t w = ::write(slot.outFd, p, static_cast<size_t>(n));
        if (w < 0) {
            if (errno == EINTR) continue;
            break;
        }
        p += w;
        n -= static_cast<int>(w);
    }
    if (slot.haveModes) ::tcsetattr(slot.inFd, TCSANOW, &slot.modes);
}

// Restores the terminal first, then hands the signal to the handler that was there before. Where
// that was the default action, the raised signal stays blocked until this handler returns and then
// ends the process.
void onSignal(int sig) {
    const int saved = errno;
    restoreNow();
    for (int i = 0; i < 3; ++i) {
        if (HANDLED_SIGNALS[i] != sig) continue;
        const struct sigaction& prev = previousActions[i];
        if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler != SIG_DFL &&
            prev.sa_handler != SIG_IGN) {
            // Someone else handles it too (the node's own shutdown).
            prev.sa_handler(sig);
            errno = saved;
            return;
        }
        if (prev.sa_handler == SIG_IGN) {
            errno = saved;
            return;
        }
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    errno = saved;
}

void onWinch(int) {
    const int saved = errno;
    resizedFlag = 1;
    if (resizePipe[1] >= 0) {
        const char b = 1;
        [[maybe_unused]] ssize_t n = ::write(resizePipe[1], &b, 1);
    }
    errno = saved;
}

void atExit() {
    restoreNow();
}

} // namespace

bool hostTerminalAvailable() {
    return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
}

bool queryTerminalSize(int fd, TerminalSize& size) {
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
    size.columns = ws.ws_col;
    size.rows = ws.ws_row;
    return true;
}

bool takeTerminalResized() {
    if (!resizedFlag) return false;
    // Cleared before the pipe is drained, so a resize that arrives during the drain sets the flag
    // again and is reported by the next call.
    resizedFlag = 0;
    if (resizePipe[0] >= 0) {
        char buf[64];
        while (::read(resizePipe[0], buf, sizeof buf) > 0) {
        }
    }
    return true;
}

int terminalResizeFd() {
    return resizePipe[0];
}

void setTerminalRestoreText(std::string_view bytes) {
    const size_t n = std::min(bytes.size(), sizeof slot.text);
    // A handler running meanwhile sees either the old length or none.
    slot.length.store(0);
    std::memcpy(slot.text, bytes.data(), n);
    slot.length.store(static_cast<int>(n));
}

HostTerminal::HostTerminal(int inFd, int outFd) : inFd_(inFd), outFd_(outFd) {
    if (slot.inFd != -1) throw std::logic_error("HostTerminal: one per process");
    slot.inFd = inFd;
    slot.outFd = outFd;
    if (::tcgetattr(inFd, &slot.modes) == 0) {
        slot.haveModes = true;
        applyRawMode(inFd);
    }
    // Armed only once the descriptors and modes are in the slot, because restoreNow() reads them,
    // and before the handlers that call it go in.
    slot.active.store(true);
    if (::pipe2(resizePipe, O_NONBLOCK | O_CLOEXEC) != 0) resizePipe[0] = resizePipe[1] = -1;

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 3; ++i)
        ::sigaction(HANDLED_SIGNALS[i], &sa, &previousActions[i]);
    struct sigaction winch {};
    winch.sa_handler = onWinch;
    sigemptyset(&winch.sa_mask);
    winch.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &winch, &previousWinch);

    static bool atExitInstalled = false;
    // An atexit() entry cannot be withdrawn, so a HostTerminal made after an earlier one was
    // destroyed relies on the same hook.
    if (!atExitInstalled) {
        std::atexit(atExit);
        atExitInstalled = true;
    }
}

HostTerminal::~HostTerminal() {
    restore();
    for (int i = 0; i < 3; ++i)
        ::sigaction(HANDLED_SIGNALS[i], &previousActions[i], nullptr);
    ::sigaction(SIGWINCH, &previousWinch, nullptr);
    for (int& fd : resizePipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    slot.inFd = -1;
    slot.outFd = -1;
    slot.haveModes = false;
    slot.length.store(0);
}

void HostTerminal::restore() {
    restoreNow();
}

void HostTerminal::suspend() {
    restoreNow();
}

// Starts again from the modes the constructor saved, so changes a child made to them are not taken
// over, and arms the slot for the next restore.
void HostTerminal::resume() {
    if (slot.haveModes) applyRawMode(inFd_);
    slot.active.store(true);
}

} // namespace zk
