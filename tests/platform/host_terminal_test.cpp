/*
 * Runs HostTerminal on a pseudo terminal, with the slave side as the program's terminal and the
 * master side as the screen the user would see. Each restore test saves the modes, opens a
 * HostTerminal, ends it in one of three ways (destructor, signal or exit) and then compares the
 * modes and looks for the restore text on the master. The signal and exit cases run in a forked
 * child, since they end the process. The last test covers the window size and the descriptor that
 * reports a resize.
 */
#include "platform/host_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace zk {
namespace {

// The parent keeps both ends open while a child runs, so the modes and the text the child left can
// still be read after it has ended.
struct Pty {
    int master = -1, slave = -1;
    Pty() { EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
    ~Pty() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    termios modes() const {
        termios t{};
        ::tcgetattr(slave, &t);
        return t;
    }
    // What the program wrote to the terminal, read with a bounded wait.
    std::string drain(int timeoutMs = 2000) const {
        std::string s;
        char buf[4096];
        pollfd p{master, POLLIN, 0};
        // Only the first wait is long. Once something has come, a pause of 50 ms counts as the
        // end, so a passing test does not sit out the full timeout.
        while (::poll(&p, 1, timeoutMs) > 0) {
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            s.append(buf, static_cast<size_t>(n));
            timeoutMs = 50; // the rest, if any, comes at once
        }
        return s;
    }
};

TEST(HostTerminal, RawWhileOpenRestoredAfter) {
    Pty pty;
    const termios before = pty.modes();
    // Without line mode at the start, the checks below could pass with nothing ever changed.
    ASSERT_TRUE(before.c_lflag & ICANON);
    {
        HostTerminal terminal(pty.slave, pty.slave);
        const termios raw = pty.modes();
        EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
        setTerminalRestoreText("\x1b[0m<bye>");
        // Only one terminal may be open at a time. The refused second one must not disturb the
        // first, whose restore is checked after the block.
        EXPECT_THROW(HostTerminal(pty.slave, pty.slave), std::logic_error);
    }
    const termios after = pty.modes();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_NE(pty.drain().find("<bye>"), std::string::npos);
}

// The handler has to put the terminal back and then let the signal take its normal effect, so that
// the parent sees a death by that very signal and not a plain exit.
TEST(HostTerminal, SignalRestoresTheTerminal) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        Pty pty;
        const termios before = pty.modes();
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            HostTerminal terminal(pty.slave, pty.slave);
            setTerminalRestoreText("<restored>");
            ::raise(sig);
            ::_exit(3); // not reached: the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << sig;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_NE(pty.drain().find("<restored>"), std::string::npos) << sig;
        EXPECT_EQ(pty.modes().c_lflag, before.c_lflag) << sig;
    }
}

TEST(HostTerminal, ExitRestoresTheTerminal) {
    Pty pty;
    const termios before = pty.modes();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Left without its destructor, as exit() from deep inside does.
        new HostTerminal(pty.slave, pty.slave);
        setTerminalRestoreText("<at exit>");
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(pty.drain().find("<at exit>"), std::string::npos);
    EXPECT_EQ(pty.modes().c_lflag, before.c_lflag);
}

TEST(HostTerminal, SizeAndResize) {
    Pty pty;
    winsize ws{};
    ws.ws_col = 100;
    ws.ws_row = 40;
    ASSERT_EQ(::ioctl(pty.slave, TIOCSWINSZ, &ws), 0);
    TerminalSize s;
    ASSERT_TRUE(queryTerminalSize(pty.slave, s));
    EXPECT_EQ(s.columns, 100);
    EXPECT_EQ(s.rows, 40);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A pipe is not a terminal and has no size to report.
    EXPECT_FALSE(queryTerminalSize(fds[0], s));
    ::close(fds[0]);
    ::close(fds[1]);

    HostTerminal terminal(pty.slave, pty.slave);
    // Clears a resize that may already be pending, so that the one seen below is the one raised
    // here.
    takeTerminalResized();
    ASSERT_GE(terminalResizeFd(), 0);
    ::raise(SIGWINCH);
    pollfd p{terminalResizeFd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 1000), 1);
    EXPECT_TRUE(takeTerminalResized());
    // Taking the resize must also empty the descriptor; if it stayed readable, a loop that polls
    // it would never sleep again.
    EXPECT_FALSE(takeTerminalResized());
    EXPECT_EQ(::poll(&p, 1, 0), 0);
}

} // namespace
} // namespace zk
