// Faults of the line found by attacking a running node: callers who hang up
// before they are answered must not leave the node deaf, and SIGTERM ends
// a node that waits for carrier at once.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>

#include "tests/e2e/harness.h"
#include "tests/e2e/tmux.h"

namespace zk::e2e {
namespace {

// Connects and closes at once, count times.
void connectAndClose(int port, int count) {
    for (int i = 0; i < count; ++i) {
        Client gone(port);
        ASSERT_TRUE(gone.connected());
    }
}

// A caller of the greeter module who must be answered and served.
::testing::AssertionResult servedCall(int port, const std::string& key) {
    Client caller(port);
    if (!caller.connected()) return ::testing::AssertionFailure() << "cannot connect";
    if (!caller.waitFor("Press a key: ", 20000))
        return ::testing::AssertionFailure() << "not answered; got: " << caller.text();
    caller.send(key);
    if (!caller.waitFor("You pressed [" + key + "].", 10000))
        return ::testing::AssertionFailure() << "no flow; got: " << caller.text();
    if (!caller.waitClosed(15000)) return ::testing::AssertionFailure() << "not hung up";
    return ::testing::AssertionSuccess();
}

// The process has ended (tmux, its parent, may not have reaped it yet).
bool gone(int pid) {
    if (::kill(pid, 0) != 0) return true;
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || stat.compare(paren, 3, ") Z") == 0;
}

int count(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        ++n;
    return n;
}

struct LineFaults : ::testing::Test {
    void SetUp() override {
        board.addModule("MAIN", GREETER_MODULE);
        node = board.startNode({});
        ASSERT_TRUE(node->waitForOutput("Success !\n", 20000)) << node->out() << node->err();
        port = loggedTelnetPort(board.log());
        ASSERT_GT(port, 0);
    }
    void TearDown() override {
        if (!node) return;
        node->signal(SIGTERM);
        EXPECT_EQ(node->waitExit(15000), 0) << node->out();
    }
    TempBoard board;
    std::unique_ptr<Process> node;
    int port = 0;
};

TEST_F(LineFaults, CallersWhoConnectAndCloseLeaveTheNodeAnswering) {
    connectAndClose(port, 5);
    ASSERT_TRUE(servedCall(port, "a"));
    // Again, now that the node has served a call.
    connectAndClose(port, 2);
    ASSERT_TRUE(servedCall(port, "b"));
    EXPECT_TRUE(node->waitForOutputCount("Caller hung up before answer\n", 7, 10000))
        << node->out();
    EXPECT_EQ(count(board.log(), "Caller hung up before answer"), 7) << board.log();
    // None of them became a session.
    EXPECT_EQ(count(board.log(), "User logs in, BaudRate:"), 2) << board.log();
}

TEST_F(LineFaults, CallerWhoGivesUpWhileAnotherIsOnLineLeavesTheNodeAnswering) {
    {
        Client first(port);
        ASSERT_TRUE(first.waitFor("Press a key: ", 20000)) << first.text();
        connectAndClose(port, 1); // gives up while the node is busy
        first.send("x");
        ASSERT_TRUE(first.waitClosed(15000));
    }
    ASSERT_TRUE(node->waitForOutput("User logged off\n", 15000)) << node->out();
    ASSERT_TRUE(servedCall(port, "y"));
    EXPECT_NE(board.log().find("Caller hung up before answer"), std::string::npos) << board.log();
}

// With auto-answer on (S0 > 0) the modem takes a call itself at the ring,
// and the node sends no answer command: callers it found gone were counted
// but not logged. They queue behind a call the modem took (the modem does
// not look at the listener while a call is on), so all of them are gone
// when it takes the next call.
TEST(LineFaultsAutoAnswer, CallersGoneBeforeTheModemsOwnAnswerAreLogged) {
    TempBoard board;
    board.addModule("MAIN", GREETER_MODULE);
    RunResult set = runProgram(
        binary("zkconfig"), {"-f", board.file("ZELKOR.CFG"), "set", "modemInit", "ATZS0=1\\r"}, {});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    auto node = board.startNode({});
    ASSERT_TRUE(node->waitForOutput("Success !\n", 20000)) << node->out() << node->err();
    const int port = loggedTelnetPort(board.log());
    ASSERT_GT(port, 0);
    {
        Client taken(port);
        // The modem's telnet offers: it has taken the call.
        for (int tries = 0; tries < 100 && taken.received().empty(); ++tries)
            (void)taken.waitFor("\x01", 100);
        ASSERT_FALSE(taken.received().empty());
        connectAndClose(port, 3);
    }
    EXPECT_TRUE(node->waitForOutputCount("Caller hung up before answer\n", 3, 10000))
        << node->out();
    EXPECT_EQ(count(board.log(), "Caller hung up before answer"), 3) << board.log();
    node->signal(SIGTERM);
    EXPECT_EQ(node->waitExit(15000), 0) << node->out();
}

// SIGTERM while the node waits for carrier after its answer command: once
// when a caller hung up before the answer, once when the answer command is
// one the modem only acknowledges (the full wait of carrierWaitExtra + 25 s).
TEST(LineFaultsSigterm, DuringTheCarrierWaitTheNodeEndsWithinThreeSeconds) {
    Tmux probe;
    if (!probe.available()) GTEST_SKIP() << "tmux not installed";
    struct Case {
        const char* name;
        const char* answerCommand; // empty: the default ATA
        const char* shown;         // in the modem window once it was sent
        bool callerStays;
    };
    const Case cases[] = {
        {"caller hung up before the answer", "", "ATA", false},
        {"answer command the modem only acknowledges", "ATL0\\r", "ATL0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempBoard board;
        if (*c.answerCommand) {
            RunResult set = runProgram(
                binary("zkconfig"),
                {"-f", board.file("ZELKOR.CFG"), "set", "modemAnswer", c.answerCommand}, {});
            ASSERT_EQ(set.exitCode, 0) << set.err;
        }
        Tmux tmux;
        ASSERT_TRUE(tmux.start(80, 25,
                               "cd " + board.boardDir() +
                                   " && exec env ZELKOR_DRIVE_C=" + board.root() +
                                   " ZELKOR_COM1=telnet:127.0.0.1:0 " + binary("zelkor")));
        ASSERT_TRUE(tmux.waitFor("Success !", false, 20000)) << tmux.capture(false);
        const int pid = std::atoi(tmux.format("#{pane_pid}").c_str());
        ASSERT_GT(pid, 0);
        const int port = loggedTelnetPort(board.log());
        ASSERT_GT(port, 0);
        std::unique_ptr<Client> caller;
        if (c.callerStays)
            caller = std::make_unique<Client>(port);
        else
            connectAndClose(port, 1);
        ASSERT_TRUE(tmux.waitFor(c.shown, false, 20000)) << tmux.capture(false);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        const bool ended = Tmux::waitUntil([&] { return gone(pid); }, 10000);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
        if (!ended) ::kill(pid, SIGKILL);
        ASSERT_TRUE(ended) << tmux.capture(false);
        std::printf("[ measure  ] %s: SIGTERM to exit %lld ms\n", c.name,
                    static_cast<long long>(took));
        EXPECT_LT(took, 3000);
    }
}

} // namespace
} // namespace zk::e2e
