// The node program's own faults, on the real binary: one node per number,
// the reason a port cannot be opened, per-node port settings, and what the
// sysop's console shows (under tmux).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

#include "tests/e2e/harness.h"
#include "tests/e2e/tmux.h"

namespace zk::e2e {
namespace {

// A port on 127.0.0.1 that was free a moment ago.
int freePort() {
    // Binding to port 0 makes the kernel pick an unused port, and getsockname reads back which
    // one. The socket never listens and is closed before the return, so a node can bind the same
    // number afterwards.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    // Still 0 when bind or getsockname failed, so callers must check for a positive port.
    return port;
}

// The second node runs in the same board directory with the same number while the first is up. It
// must exit with 1 and leave the first one running.
TEST(NodeFaults, SecondNodeWithTheSameNumberRefusesWhileTheFirstRuns) {
    TempBoard board;
    auto first = board.startNode({"-N2"});
    ASSERT_TRUE(first->waitForOutput("Success !\n")) << first->out() << first->err();
    RunOptions o;
    o.cwd = board.boardDir();
    o.env = board.env();
    // Port 0 gives the second node a free port of its own, so the refusal can only come from the
    // node number and not from a port clash.
    o.env["ZELKOR_COM1"] = "telnet:127.0.0.1:0";
    RunResult second = runProgram(binary("zelkor"), {"-N2"}, o);
    EXPECT_EQ(second.exitCode, 1) << second.out;
    EXPECT_NE(second.out.find("Fatal Error - Node 2 is already running!"), std::string::npos)
        << second.out;
    // The refusal has to come before the node announces itself as activated.
    EXPECT_EQ(second.out.find("Zelkor Activated"), std::string::npos);
    EXPECT_TRUE(first->running());
    first->signal(SIGTERM);
    EXPECT_EQ(first->waitExit(), 0) << first->out();
    // The number is free again once its node has ended.
    auto again = board.startNode({"-N2"});
    EXPECT_TRUE(again->waitForOutput("Success !\n")) << again->out();
    again->signal(SIGTERM);
    EXPECT_EQ(again->waitExit(), 0);
}

// Here the numbers differ and the port is the same, the reverse of the test above: node 2 gets
// past the number check and fails on the port the first node listens on.
TEST(NodeFaults, OccupiedPortShowsTheReasonBelowTheMessage) {
    TempBoard board;
    auto first = board.startNode({});
    ASSERT_TRUE(first->waitForOutput("Success !\n")) << first->out();
    const int port = loggedTelnetPort(board.log());
    ASSERT_GT(port, 0);
    RunOptions o;
    o.cwd = board.boardDir();
    o.env = board.env();
    o.env["ZELKOR_COM1"] = "telnet:127.0.0.1:" + std::to_string(port);
    RunResult r = runProgram(binary("zelkor"), {"-N2"}, o);
    EXPECT_EQ(r.exitCode, 1);
    const size_t message = r.out.find("Fatal Error - Fossil not loaded !\n");
    ASSERT_NE(message, std::string::npos) << r.out;
    // The next line names the port, the address and what the system said.
    std::string below = r.out.substr(message + 34);
    // The message with its newline is 34 characters long, so the text starts right after it.
    // Cutting at the next newline leaves just the reason line.
    below = below.substr(0, below.find('\n'));
    // Lower case makes the checks independent of how the port name and the system's error text are
    // capitalised. The cast to unsigned char is needed because tolower is undefined for negative
    // values.
    for (char& c : below)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(below.rfind("  com1: ", 0), 0u) << r.out;
    EXPECT_NE(below.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << r.out;
    EXPECT_NE(below.find("address already in use"), std::string::npos) << r.out;
    EXPECT_NE(board.log().find("Error : COM1: "), std::string::npos) << board.log();
    first->signal(SIGTERM);
    EXPECT_EQ(first->waitExit(), 0);
}

TEST(NodeFaults, PerNodeSettingsGiveEachNodeItsOwnPort) {
    TempBoard board;
    board.addModule("MAIN", GREETER_MODULE);
    const int one = freePort(), two = freePort();
    // The first probe socket is closed before the second call, so the kernel could hand out the
    // same port twice; the test needs two different ones.
    ASSERT_TRUE(one > 0 && two > 0 && one != two);
    // The plain COM1 table serves node 1, while the table under node.2 replaces the address for
    // node 2 alone.
    writeFile(board.file("ZELKOR.TOML"),
              "[ports.COM1]\nbackend = \"telnet\"\naddress = \"127.0.0.1:" + std::to_string(one) +
                  "\"\n[node.2.ports.COM1]\nbackend = \"telnet\"\n"
                  "address = \"127.0.0.1:" +
                  std::to_string(two) + "\"\n");
    // No ZELKOR_COM1 is added here, as the addresses are to come from ZELKOR.TOML.
    RunOptions o;
    o.cwd = board.boardDir();
    o.env = board.env();
    Process nodeOne(binary("zelkor"), {"-N1"}, o);
    Process nodeTwo(binary("zelkor"), {"-N2"}, o);
    EXPECT_TRUE(nodeOne.waitForOutput("Port : COM1 telnet 127.0.0.1:" + std::to_string(one) + "\n"))
        << nodeOne.out();
    EXPECT_TRUE(nodeTwo.waitForOutput("Port : COM1 telnet 127.0.0.1:" + std::to_string(two) + "\n"))
        << nodeTwo.out();
    ASSERT_TRUE(nodeTwo.waitForOutput("Success !\n")) << nodeTwo.out();
    // The port line shows only what was configured; a login on port two proves that node 2 really
    // answers there.
    Client caller(two);
    EXPECT_TRUE(caller.connected());
    EXPECT_TRUE(nodeTwo.waitForOutput("User logs in, BaudRate:", 15000)) << nodeTwo.out();
    caller.close();
    nodeOne.signal(SIGTERM);
    nodeTwo.signal(SIGTERM);
    EXPECT_EQ(nodeOne.waitExit(), 0);
    EXPECT_EQ(nodeTwo.waitExit(20000), 0) << nodeTwo.out();
}

// The node on the sysop's terminal under tmux, its exit status kept.
class NodeConsole : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp leaves out the test body, but TearDown still runs and therefore asks for
        // tmux again.
        if (!tmux.available()) GTEST_SKIP() << "tmux not installed";
        board.addModule("MAIN", GREETER_MODULE);
        // The node is started without exec, so the shell outlives it and writes the status file
        // once it has ended. That file is the sign TearDown waits for.
        const std::string cmd = "cd " + board.boardDir() +
                                " && env ZELKOR_DRIVE_C=" + board.root() +
                                " ZELKOR_COM1=telnet:127.0.0.1:0 " + binary("zelkor") +
                                "; echo $? > " + dir.file("status");
        ASSERT_TRUE(tmux.start(80, 25, cmd));
        ASSERT_TRUE(tmux.waitFor("Success !", false, 15000)) << tmux.capture(false);
    }
    void TearDown() override {
        if (!tmux.available()) return;
        // M-x is Alt-X, the exit key of the waiting screen, so each test should have its call
        // finished by then.
        tmux.run({"send-keys", "-t", "zk", "M-x"});
        EXPECT_TRUE(Tmux::waitUntil([&] { return fileExists(dir.file("status")); }, 15000))
            << tmux.capture(false);
    }
    // Members are destroyed in reverse order: tmux goes first, then the directories its shell
    // works in.
    TempBoard board;
    TempDir dir;
    Tmux tmux;
};

TEST_F(NodeConsole, TheGoodbyeScreenReachesTheConsoleAfterLogOff) {
    const int port = loggedTelnetPort(board.log());
    ASSERT_GT(port, 0);
    Client caller(port);
    ASSERT_TRUE(caller.waitFor("Press a key: ", 15000)) << caller.text();
    caller.send("q");
    ASSERT_TRUE(caller.waitFor("You pressed [q].")) << caller.text();
    // Shown while the line is hung up, before the waiting screen returns.
    EXPECT_TRUE(tmux.waitFor("You pressed [q].", false, 10000)) << tmux.capture(false);
    EXPECT_TRUE(caller.waitClosed());
    EXPECT_TRUE(tmux.waitFor("User logged off", false, 10000)) << tmux.capture(false);
}

TEST_F(NodeConsole, ResizeAtTheWaitingScreenRedrawsAtOnce) {
    tmux.run({"resize-window", "-t", "zk", "-x", "60", "-y", "20"});
    EXPECT_TRUE(tmux.waitFor("Terminal 60x20 is smaller than 80x25", false, 5000))
        << tmux.capture(false);
    tmux.run({"resize-window", "-t", "zk", "-x", "80", "-y", "25"});
    // Both conditions are checked on one capture: the size notice must be gone and the key line of
    // the waiting screen back.
    EXPECT_TRUE(Tmux::waitUntil(
        [&] {
            const std::string s = tmux.capture(false);
            return s.find("smaller than 80x25") == std::string::npos &&
                   s.find("Alt-L Local Alt-X Exit Alt-A Answer") != std::string::npos;
        },
        5000))
        << tmux.capture(false);
}

TEST_F(NodeConsole, ResizeDuringACallRedrawsAtOnce) {
    // Alt-L starts a local call, so the flow runs on the console without a telnet caller.
    tmux.run({"send-keys", "-t", "zk", "M-l"});
    ASSERT_TRUE(tmux.waitFor("Press a key:", false, 15000)) << tmux.capture(false);
    tmux.run({"resize-window", "-t", "zk", "-x", "70", "-y", "22"});
    EXPECT_TRUE(tmux.waitFor("Terminal 70x22 is smaller than 80x25", false, 5000))
        << tmux.capture(false);
    tmux.run({"resize-window", "-t", "zk", "-x", "80", "-y", "25"});
    EXPECT_TRUE(Tmux::waitUntil(
        [&] {
            const std::string s = tmux.capture(false);
            return s.find("smaller than 80x25") == std::string::npos &&
                   s.find("Press a key:") != std::string::npos;
        },
        5000))
        << tmux.capture(false);
    // The key ends the flow, which brings the node back from the call before TearDown sends Alt-X.
    tmux.run({"send-keys", "-t", "zk", "z"});
    EXPECT_TRUE(tmux.waitFor("User logged off", false, 10000)) << tmux.capture(false);
}

} // namespace
} // namespace zk::e2e
