// A door's terminal has the caller's window size: a telnet caller on a raw
// socket reports 100 x 30 before it runs a door that prints `stty size`,
// and reports 120 x 40 while the door runs, which the door hears of as a
// terminal's program does (SIGWINCH). SSH and web callers' sizes reach the
// node the same way, as the gateway's window size option.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include "tests/e2e/harness.h"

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

TEST(DoorSize, ADoorGetsTheCallersWindowSizeAndItsChanges) {
    TempBoard board;
    makeDirs(board.file("DOORS"));
    writeFile(board.file("DOORS/SIZE.BAT"), SIZE_DOOR);
    ::chmod(board.file("DOORS/SIZE.BAT").c_str(), 0755);
    board.addModule("MAIN", SIZE_MODULE);
    std::unique_ptr<Process> node = board.startNode({});
    ASSERT_TRUE(node->waitForOutput("Success !\n")) << node->out() << node->err();
    const int port = loggedTelnetPort(board.log());
    ASSERT_GT(port, 0);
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
    node->signal(SIGTERM);
    EXPECT_EQ(node->waitExit(20000), 0) << node->out();
}

} // namespace
} // namespace zk::e2e
