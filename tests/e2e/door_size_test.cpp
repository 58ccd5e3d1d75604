// A door's terminal has the caller's window size: a telnet caller on a raw
// socket reports 100 x 30 before it runs a door that prints `stty size`,
// and reports 120 x 40 while the door runs, which the door hears of as a
// terminal's program does (SIGWINCH). An SSH caller's terminal size
// reaches the door the same way, through the gateway's window size option.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include "tests/e2e/harness.h"
#include "tests/e2e/tmux.h"

namespace zk::e2e {
namespace {

// Prints its terminal's size on start and again on a change, then ends
// with the exit code 4 (the change is what it waits for).
const char* const SIZE_DOOR = R"SH(#!/bin/sh
trap 'echo "now $(stty size)"; exit 4' WINCH
echo "start $(stty size)"
sleep 60 &
wait $!
)SH";

const char* const SIZE_MODULE = R"(
icon 1 program
  text = "DOORS\\SIZE.BAT"
  separator = " "
  next = 2
icon 2 display text
  body = "\r\nDoor result [^EC0]\r\n"
  next = 3
icon 3 input key
  body = "Press a key: "
  varName = "^KY0"
  next = 0
)";

// The telnet bytes of a client's window size (no side holds a 255 here).
std::string naws(int columns, int rows) {
    std::string s = "\xff\xfb\x1f\xff\xfa\x1f"; // IAC WILL NAWS, IAC SB NAWS
    for (int side : {columns, rows}) {
        s += static_cast<char>(side >> 8);
        s += static_cast<char>(side & 0xFF);
    }
    return s + "\xff\xf0"; // IAC SE
}

class DoorSize : public ::testing::Test {
  protected:
    void SetUp() override {
        makeDirs(board.file("DOORS"));
        writeFile(board.file("DOORS/SIZE.BAT"), SIZE_DOOR);
        ::chmod(board.file("DOORS/SIZE.BAT").c_str(), 0755);
        board.addModule("MAIN", SIZE_MODULE);
        node = board.startNode({});
        ASSERT_TRUE(node->waitForOutput("Success !\n")) << node->out() << node->err();
        port = loggedTelnetPort(board.log());
        ASSERT_GT(port, 0);
    }
    void TearDown() override {
        if (gate) {
            gate->signal(SIGTERM);
            EXPECT_EQ(gate->waitExit(20000), 0) << gate->out() << gate->err();
        }
        if (!node) return;
        node->signal(SIGTERM);
        EXPECT_EQ(node->waitExit(20000), 0) << node->out();
    }

    TempBoard board;
    std::unique_ptr<Process> node, gate;
    int port = 0;
};

TEST_F(DoorSize, ATelnetCallersWindowSizeAndItsChangeReachTheDoor) {
    {
        Client caller(port);
        ASSERT_TRUE(caller.connected());
        caller.send(naws(100, 30));
        ASSERT_TRUE(caller.waitFor("start 30 100", 20000)) << caller.text();
        const size_t started = caller.text().size();
        caller.send(naws(120, 40));
        ASSERT_TRUE(caller.waitForAfter("now 40 120", started, 20000)) << caller.text();
        ASSERT_TRUE(caller.waitFor("Door result [4]", 20000)) << caller.text();
        ASSERT_TRUE(caller.waitFor("Press a key: ", 20000)) << caller.text();
        caller.send("x");
        EXPECT_TRUE(caller.waitClosed(15000));
    }
    EXPECT_TRUE(node->waitForOutput("User logged off\n", 20000)) << node->out();
}

// The whole way from an SSH client's terminal: OpenSSH under tmux, the
// gateway's window size option, the node, the door's pty.
TEST_F(DoorSize, AnSshCallersTerminalSizeAndItsResizeReachTheDoor) {
    Tmux tmux;
    if (findInPath("ssh").empty() || !tmux.available()) GTEST_SKIP() << "ssh or tmux missing";
    RunOptions o;
    o.cwd = board.boardDir();
    gate = std::make_unique<Process>(binary("zkgate"),
                                     std::vector<std::string>{"--board", board.boardDir(), "--node",
                                                              "127.0.0.1:" + std::to_string(port),
                                                              "--ssh", "127.0.0.1:0"},
                                     o);
    ASSERT_TRUE(gate->waitForOutput("SSH : listening on", 20000)) << gate->out() << gate->err();
    const std::string mark = "SSH : listening on 127.0.0.1:";
    const int sshPort = std::atoi(gate->out().c_str() + gate->out().find(mark) + mark.size());
    ASSERT_GT(sshPort, 0) << gate->out();
    ASSERT_TRUE(tmux.start(100, 30,
                           "ssh -tt -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
                           "-o LogLevel=ERROR -o BatchMode=yes -o ConnectTimeout=10 -p " +
                               std::to_string(sshPort) + " guest@127.0.0.1"));
    // The pane is what the client's terminal is (tmux may keep a row for itself).
    auto paneSize = [&] { return tmux.format("#{pane_height} #{pane_width}"); };
    ASSERT_TRUE(tmux.waitFor("start " + paneSize(), false, 20000)) << paneSize() << "\n"
                                                                   << tmux.capture(false);
    tmux.run({"resize-window", "-t", "zk", "-x", "120", "-y", "40"});
    const std::string resized = paneSize();
    ASSERT_NE(resized.find(" 120"), std::string::npos) << resized;
    ASSERT_TRUE(tmux.waitFor("now " + resized, false, 20000)) << resized << "\n"
                                                              << tmux.capture(false);
    ASSERT_TRUE(tmux.waitFor("Door result [4]", false, 20000)) << tmux.capture(false);
}

} // namespace
} // namespace zk::e2e
