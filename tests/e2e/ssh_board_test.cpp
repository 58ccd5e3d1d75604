// zkboard with its [board] ssh and web settings: an SSH caller and a web
// caller at once, each on a free node of the board's telnet listener; the
// gateway ends with the board.
#include <gtest/gtest.h>

#include <signal.h>

#include "tests/e2e/gateway_board.h"
#include "tests/e2e/tmux.h"

namespace zk::e2e {
namespace {

TEST(SshBoard, SshAndWebCallersReachNodesOfTheBoard) {
    Tmux tmux;
    if (findInPath("ssh").empty() || !tmux.available()) GTEST_SKIP() << "ssh or tmux missing";
    TempDir tmp;
    const std::string dir = tmp.path() + "/board";
    RunResult made = makeDemoBoard(dir);
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    writeFile(dir + "/ZELKOR.TOML", readFile(dir + "/ZELKOR.TOML") +
                                        "\n[board]\nnodes = 2\ntelnet = \"127.0.0.1:0\"\n"
                                        "ssh = \"127.0.0.1:0\"\nweb = \"127.0.0.1:0\"\n");
    RunOptions o;
    o.cwd = dir;
    Process board(binary("zkboard"), {}, o);
    ASSERT_TRUE(board.waitForOutput("SSH : listening on 127.0.0.1:", 20000)) << board.out();
    ASSERT_TRUE(board.waitForOutput("Web : listening on 127.0.0.1:", 20000)) << board.out();
    ASSERT_TRUE(board.waitForOutput("node 2: Success !\n", 20000)) << board.out();
    const int sshPort = loggedGatewayPort(board.out(), "SSH");
    const int webPort = loggedGatewayPort(board.out(), "Web");
    ASSERT_GT(sshPort, 0);
    ASSERT_GT(webPort, 0);

    ASSERT_TRUE(
        tmux.start(80, 25,
                   "env LANG=C.UTF-8 ssh -tt -o StrictHostKeyChecking=no "
                   "-o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -o BatchMode=yes -p " +
                       std::to_string(sshPort) + " guest@127.0.0.1"));
    EXPECT_TRUE(tmux.waitFor("Welcome to", false, 20000)) << tmux.capture(false);

    Client browser(webPort);
    ASSERT_TRUE(browser.connected());
    browser.send("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                 "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                 "Sec-WebSocket-Version: 13\r\n\r\n");
    EXPECT_TRUE(browser.waitFor("HTTP/1.1 101 Switching Protocols", 10000));
    EXPECT_TRUE(browser.waitFor("Welcome to", 20000)) << browser.received().substr(0, 300);
    // Both callers are on nodes at once.
    EXPECT_TRUE(board.waitForOutputCount("User logs in", 2, 20000)) << board.out();

    board.signal(SIGTERM);
    EXPECT_EQ(board.waitExit(40000), 0) << board.out();
    EXPECT_NE(board.out().find("Gateway ended"), std::string::npos) << board.out();
    EXPECT_TRUE(browser.waitClosed(10000));
}

} // namespace
} // namespace zk::e2e
