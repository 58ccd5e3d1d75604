// The node on the sysop's terminal, under tmux: the waiting screen, Alt-X,
// and a local login ("-L") whose session is typed on the local keyboard.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"
#include "tests/e2e/tmux.h"

namespace zk::e2e {
namespace {

// The shell line that runs the node in the board with its exit status kept.
std::string nodeCommand(const TempBoard& board, const std::string& args, const TempDir& dir) {
    std::string cmd = "cd " + board.boardDir() + " && env ZELKOR_DRIVE_C=" + board.root() +
                      " ZELKOR_COM1=telnet:127.0.0.1:0 " + binary("zelkor") + " " + args +
                      "; echo $? > " + dir.file("status");
    return cmd;
}

TEST(Console, WaitingScreenAndAltX) {
    Tmux tmux;
    if (!tmux.available()) GTEST_SKIP() << "tmux not installed";
    TempBoard board;
    TempDir dir;
    ASSERT_TRUE(tmux.start(80, 30, nodeCommand(board, "-N2", dir)));
    ASSERT_TRUE(tmux.waitFor("NODE #2 STATUS", false, 15000)) << tmux.capture(false);
    ASSERT_TRUE(tmux.waitFor("Success !", false, 15000)) << tmux.capture(false);
    const std::string screen = tmux.capture(false);
    EXPECT_NE(screen.find("Zelkor V2.05"), std::string::npos);
    EXPECT_NE(screen.find("Alt-L Local Alt-X Exit Alt-A Answer"), std::string::npos);
    EXPECT_NE(screen.find("WAITING"), std::string::npos);
    tmux.run({"send-keys", "-t", "zk", "M-x"});
    ASSERT_TRUE(Tmux::waitUntil([&] { return readFile(dir.file("status")) == "0\n"; }, 15000))
        << tmux.capture(false);
    // The closing lines stay on the terminal after the program ended.
    const std::string after = tmux.run({"capture-pane", "-p", "-t", "zk", "-S", "-30"}).out;
    EXPECT_NE(after.find("Zelkor V2.05 DeActivated"), std::string::npos) << after;
    EXPECT_NE(after.find("All file handles released"), std::string::npos) << after;
}

TEST(Console, LocalLoginRunsTheFlowOnTheSysopsKeyboard) {
    Tmux tmux;
    if (!tmux.available()) GTEST_SKIP() << "tmux not installed";
    TempBoard board;
    board.addModule("MAIN", GREETER_MODULE);
    TempDir dir;
    ASSERT_TRUE(tmux.start(80, 30, nodeCommand(board, "-L", dir)));
    ASSERT_TRUE(tmux.waitFor("Press a key:", false, 15000)) << tmux.capture(false);
    EXPECT_NE(tmux.capture(false).find("Welcome to The Hollow BBS, sysop John Doe!"),
              std::string::npos);
    // The status bar of a local session.
    EXPECT_TRUE(tmux.waitFor("Time left:", false, 5000)) << tmux.capture(false);
    tmux.run({"send-keys", "-t", "zk", "z"});
    ASSERT_TRUE(Tmux::waitUntil([&] { return readFile(dir.file("status")) == "0\n"; }, 15000))
        << tmux.capture(false);
    EXPECT_FALSE(fileExists(board.file("ZELKOR.LOG")));
}

} // namespace
} // namespace zk::e2e
