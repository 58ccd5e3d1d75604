// zkboard with its [board] ssh and web settings: an SSH caller and a web
// caller at once, each on a free node of the board's telnet listener; the
// gateway ends with the board.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/gateway_board.h"
#include "tests/e2e/tmux.h"

namespace zk::e2e {
namespace {

// The demo board in dir, with these settings in its [board] table and its
// telnet listener on a free port.
void makeBoard(const std::string& dir, const std::string& boardSettings) {
    // A failed ASSERT leaves just this helper, not the test that called it. The tests therefore
    // wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    RunResult made = makeDemoBoard(dir);
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    // The old text is read in full before the file is written again. The new table goes at the
    // end, so the caller's settings, placed after the telnet line, still belong to [board]. Port 0
    // lets the system choose a free port.
    writeFile(dir + "/ZELKOR.TOML", readFile(dir + "/ZELKOR.TOML") +
                                        "\n[board]\ntelnet = \"127.0.0.1:0\"\n" + boardSettings);
}

TEST(SshBoard, SshAndWebCallersReachNodesOfTheBoard) {
    Tmux tmux;
    if (findInPath("ssh").empty() || !tmux.available()) GTEST_SKIP() << "ssh or tmux missing";
    TempDir tmp;
    const std::string dir = tmp.path() + "/board";
    ASSERT_NO_FATAL_FAILURE(makeBoard(dir, "nodes = 2\nssh = \"127.0.0.1:0\"\n"
                                           "web = \"127.0.0.1:0\"\n"));
    RunOptions o;
    o.cwd = dir;
    Process board(binary("zkboard"), {}, o);
    ASSERT_TRUE(board.waitForOutput("SSH : listening on 127.0.0.1:", 20000)) << board.out();
    ASSERT_TRUE(board.waitForOutput("Web : listening on 127.0.0.1:", 20000)) << board.out();
    // Two callers will be on at the same time, so the second node has to be ready before the first
    // one connects.
    ASSERT_TRUE(board.waitForOutput("node 2: Success !\n", 20000)) << board.out();
    // Both gateways were configured with port 0, so the real numbers are known only from the lines
    // they print once they listen.
    const int sshPort = loggedGatewayPort(board.out(), "SSH");
    const int webPort = loggedGatewayPort(board.out(), "Web");
    ASSERT_GT(sshPort, 0);
    ASSERT_GT(webPort, 0);

    // The host key is new to this client, so its checking is turned off and nothing is kept in a
    // known hosts file. BatchMode makes ssh fail rather than stop at a question, and -tt forces a
    // terminal on the far side.
    ASSERT_TRUE(
        tmux.start(80, 25,
                   "env LANG=C.UTF-8 ssh -tt -o StrictHostKeyChecking=no "
                   "-o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -o BatchMode=yes -p " +
                       std::to_string(sshPort) + " guest@127.0.0.1"));
    EXPECT_TRUE(tmux.waitFor("Welcome to", false, 20000)) << tmux.capture(false);

    Client browser(webPort);
    ASSERT_TRUE(browser.connected());
    // The WebSocket upgrade is written by hand, and the same socket then carries the frames. A
    // server sends its frames unmasked, so the welcome text can be searched for in the raw bytes
    // received.
    browser.send("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                 "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                 "Sec-WebSocket-Version: 13\r\n\r\n");
    EXPECT_TRUE(browser.waitFor("HTTP/1.1 101 Switching Protocols", 10000));
    EXPECT_TRUE(browser.waitFor("Welcome to", 20000)) << browser.received().substr(0, 300);
    // Both callers are on nodes at once.
    EXPECT_TRUE(board.waitForOutputCount("User logs in", 2, 20000)) << board.out();

    // The board alone is signalled. The gateway's closing message and the end of the browser's
    // connection show that the board took its gateway down with it.
    board.signal(SIGTERM);
    EXPECT_EQ(board.waitExit(40000), 0) << board.out();
    EXPECT_NE(board.out().find("Gateway ended"), std::string::npos) << board.out();
    EXPECT_TRUE(browser.waitClosed(10000));
}

// The processes whose parent is parent, by their command lines.
std::vector<std::string> childCommandLines(int parent) {
    std::vector<std::string> lines;
    // Reads every entry of /proc, not just the process directories. An entry whose stat text has
    // no closing parenthesis, or does not parse after it, is passed over.
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string stat = readFile(e.path().string() + "/stat");
        // The program name stands in parentheses and may itself hold spaces or a ')'. Searching
        // from the end finds the real close: in "42 (a) b) S 7" the scan starts after "b)" and
        // reads state S and parent 7.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
        if (ppid != parent) continue;
        std::string cmdline = readFile(e.path().string() + "/cmdline");
        // The arguments in cmdline are separated by zero bytes. Spaces make the line readable in a
        // failure message.
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        lines.push_back(cmdline);
    }
    return lines;
}

TEST(SshBoard, TheBoardsSshPasswordIsAskedForAndNotOnTheGatewaysCommandLine) {
    Tmux tmux;
    if (findInPath("ssh").empty() || !tmux.available()) GTEST_SKIP() << "ssh or tmux missing";
    TempDir tmp;
    const std::string dir = tmp.path() + "/board";
    ASSERT_NO_FATAL_FAILURE(makeBoard(dir, "nodes = 1\nssh = \"127.0.0.1:0\"\n"
                                           "ssh_password = \"open sesame\"\n"));
    // What OpenSSH's client asks for the password.
    writeFile(tmp.path() + "/askpass", "#!/bin/sh\necho 'open sesame'\n");
    // ssh runs this file as a program, so it needs the execute permission.
    std::filesystem::permissions(tmp.path() + "/askpass", std::filesystem::perms::owner_all);
    RunOptions o;
    o.cwd = dir;
    Process board(binary("zkboard"), {}, o);
    ASSERT_TRUE(board.waitForOutput("SSH : listening on 127.0.0.1:", 20000)) << board.out();
    ASSERT_TRUE(board.waitForOutput("node 1: Success !\n", 20000)) << board.out();
    const int sshPort = loggedGatewayPort(board.out(), "SSH");
    ASSERT_GT(sshPort, 0);

    // Guards against an empty pass: if no child were a zkgate, the password check in the loop
    // would not run at all.
    bool sawGateway = false;
    for (const std::string& line : childCommandLines(board.pid())) {
        if (line.find("zkgate") == std::string::npos) continue;
        sawGateway = true;
        // Command lines can be read by other users of the machine, so the password has to reach
        // the gateway some other way.
        EXPECT_EQ(line.find("sesame"), std::string::npos) << line;
    }
    EXPECT_TRUE(sawGateway);

    // Shared by both attempts below. Public keys are turned off so that a key of the user running
    // the test cannot take part in the login.
    const std::string ssh = "ssh -tt -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
                            "-o LogLevel=ERROR -o PubkeyAuthentication=no -p " +
                            std::to_string(sshPort) + " guest@127.0.0.1";
    // Without the password: no way in.
    RunOptions quick;
    quick.timeoutMs = 20000;
    // BatchMode keeps ssh from asking for a password, so this attempt has none to offer. The word
    // true is the remote command, and its success would give exit code 0.
    RunResult refused = runProgram("/bin/sh", {"-c", ssh + " -o BatchMode=yes true"}, quick);
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.err.find("Permission denied"), std::string::npos) << refused.err;
    // With it: the board.
    ASSERT_TRUE(tmux.start(80, 25,
                           "env LANG=C.UTF-8 SSH_ASKPASS=" + tmp.path() +
                               "/askpass SSH_ASKPASS_REQUIRE=force " + ssh));
    // Under tmux ssh has a terminal and would normally ask there. SSH_ASKPASS_REQUIRE=force makes
    // it run the script instead, so this screen is reached with the script's password.
    EXPECT_TRUE(tmux.waitFor("Welcome to", false, 20000)) << tmux.capture(false);

    board.signal(SIGTERM);
    EXPECT_EQ(board.waitExit(40000), 0) << board.out();
}

} // namespace
} // namespace zk::e2e
