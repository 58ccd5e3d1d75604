// Whole calls over 127.0.0.1 to a real node: ring, answer, the connect
// screen, a module's icons, the end of the call and the next call.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/node_record.h"
#include "tests/e2e/harness.h"

namespace zk::e2e {
namespace {

// Picks record n, counted from 1, out of the status file: 4 bytes come first, then records of 108
// bytes each. Record 1 is bytes 4 to 111 and record 2 starts at 4 + 108 = 112. The callers compare
// fields of the decoded record with what a running node should have written.
NodeRecord nodeRecord(const TempBoard& board, int n) {
    std::string bytes = readFile(board.file("NODES.ZK"));
    // The file must reach the end of record n, so n = 1 needs 4 + 108 = 112 bytes. A shorter file
    // gives a default record, which keeps the span below from reading past the string.
    if (bytes.size() < 4u + n * 108u) return {};
    return decodeNodeRecord(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(bytes.data()) + 4 + (n - 1) * 108, 108));
}

TEST(Session, CallerGetsTheFlowAndTheNodeWaitsAgain) {
    TempBoard board;
    board.addModule("MAIN", GREETER_MODULE);
    auto node = board.startNode({});
    ASSERT_TRUE(node->waitForOutput("Success !\n")) << node->out() << node->err();
    // The node's port is read from its log, so this has to come after the start-up line has been
    // seen.
    const int port = loggedTelnetPort(board.log());
    ASSERT_GT(port, 0);

    // The same node process serves both rounds, so the second one shows that it went back to
    // waiting after the first caller left.
    for (int call = 1; call <= 2; ++call) {
        Client caller(port);
        ASSERT_TRUE(caller.connected());
        ASSERT_TRUE(caller.waitFor("Zelkor Professional 2.05", 20000)) << caller.text();
        ASSERT_TRUE(caller.waitFor("Welcome to The Hollow BBS, sysop John Doe!")) << caller.text();
        ASSERT_TRUE(caller.waitFor("Press a key: ")) << caller.text();
        // The module is held at its key prompt here, so the session is still open while the record
        // is read. Sending the key first would let the call end and the record change.
        EXPECT_EQ(nodeRecord(board, 1).inSession, 1);
        EXPECT_EQ(nodeRecord(board, 1).activity, "Browsing in BBS");
        caller.send("x");
        EXPECT_TRUE(caller.waitFor("You pressed [x].")) << caller.text();
        EXPECT_TRUE(caller.waitClosed(15000)); // the node hangs up
        // The count is over the node's whole output. In round 2 a plain search would already be
        // satisfied by the line of round 1, and the record could be read too early.
        ASSERT_TRUE(node->waitForOutputCount("User logged off\n", call)) << node->out();
    }
    // The status file says the node waits again.
    EXPECT_EQ(nodeRecord(board, 1).inSession, 0);
    EXPECT_EQ(nodeRecord(board, 1).activity, "Waiting for a call");
    const std::string log = board.log();
    EXPECT_NE(log.find("User logs in, BaudRate:"), std::string::npos) << log;
    node->signal(SIGTERM);
    EXPECT_EQ(node->waitExit(), 0);
}

TEST(Session, CallerWhoHangsUpIsLoggedAsRude) {
    TempBoard board;
    board.addModule("MAIN", GREETER_MODULE);
    auto node = board.startNode({});
    ASSERT_TRUE(node->waitForOutput("Success !\n")) << node->out();
    {
        // The client lives only inside this block and goes away with the prompt unanswered, which
        // is the hang-up that the node has to notice.
        Client caller(loggedTelnetPort(board.log()));
        ASSERT_TRUE(caller.waitFor("Press a key: ", 20000)) << caller.text();
    }
    EXPECT_TRUE(node->waitForOutput("User was rude - he hung up!\n", 20000)) << node->out();
    node->signal(SIGTERM);
    EXPECT_EQ(node->waitExit(), 0);
}

TEST(Session, SigtermDuringACallHangsUpAndEnds) {
    TempBoard board;
    board.addModule("MAIN", GREETER_MODULE);
    auto node = board.startNode({});
    ASSERT_TRUE(node->waitForOutput("Success !\n")) << node->out();
    Client caller(loggedTelnetPort(board.log()));
    ASSERT_TRUE(caller.waitFor("Press a key: ", 20000)) << caller.text();
    // The signal arrives while the node is waiting for the caller's key, so the node has to break
    // off that wait, drop the caller and still end with code 0.
    node->signal(SIGTERM);
    EXPECT_TRUE(caller.waitClosed(15000));
    EXPECT_EQ(node->waitExit(15000), 0) << node->out();
    EXPECT_NE(node->out().find("User was hung up by sysop"), std::string::npos) << node->out();
    // The record is read after the process has ended, so this is the state the node leaves behind
    // in the file.
    EXPECT_EQ(nodeRecord(board, 1).activity, "Waiting for a call");
}

// The node replaces ^EM0 with the name of the emulation in use, so the caller's own text shows
// which one was chosen.
const char* const EMULATION = R"(
icon 1 display text
  body = "Terminal: <^EM0>\r\n"
  next = 0
)";

TEST(Session, AnsweringTerminalIsAnsiAndASilentOneAvatar) {
    TempBoard board;
    board.addModule("MAIN", EMULATION);
    // With this setting the outcome depends on how the terminal behaves, as the two calls below
    // show. It is stored before the node starts.
    RunResult set = runProgram(binary("zkconfig"),
                               {"-f", board.file("ZELKOR.CFG"), "set", "emulation", "3"}, {});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    auto node = board.startNode({});
    ASSERT_TRUE(node->waitForOutput("Success !\n")) << node->out();
    const int port = loggedTelnetPort(board.log());
    {
        Client ansi(port);
        // ESC [6n asks a terminal for its cursor position. The reply below says row 12, column 40,
        // and giving a reply at all is what marks the caller as ANSI.
        ASSERT_TRUE(ansi.waitFor("\x1b[6n", 20000));
        ansi.send("\x1b[12;40R");
        EXPECT_TRUE(ansi.waitFor("Terminal: <ANSI/VT-102>")) << ansi.text();
        EXPECT_TRUE(ansi.waitClosed(15000));
    }
    ASSERT_TRUE(node->waitForOutput("User logged off\n", 20000)) << node->out();
    {
        // socat as a caller that says nothing at all.
        RunOptions o;
        o.timeoutMs = 30000;
        // With -u socat copies one way, from the connection to its output, so the node's question
        // gets no answer. socat ends when the node closes the line, so not timing out also shows
        // that the node hung up.
        RunResult silent = runProgram("/usr/bin/socat",
                                      {"-u", "TCP:127.0.0.1:" + std::to_string(port), "STDOUT"}, o);
        EXPECT_NE(silent.out.find("Terminal: <AVATAR>"), std::string::npos) << silent.out;
        EXPECT_FALSE(silent.timedOut);
    }
    node->signal(SIGTERM);
    EXPECT_EQ(node->waitExit(), 0);
}

TEST(Session, PresetConnectionRunsOneSessionOnTheInheritedLine) {
    TempBoard board;
    board.addModule("MAIN", GREETER_MODULE);
    int sv[2];
    // Close-on-exec keeps the test's own end, sv[0], out of the node. The node gets its end as
    // descriptor 3 through passFds, the number named in ZELKOR_COM1.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    RunOptions o;
    o.cwd = board.boardDir();
    o.env = board.env();
    o.env["ZELKOR_COM1"] = "inherited:3";
    o.passFds = {{sv[1], 3}};
    Process node(binary("zelkor"), {"-B19200"}, o);
    // The test gives up its copy of the node's end. While it stayed open, reads on sv[0] would not
    // report the end of the line after the node has gone.
    close(sv[1]);
    std::string got;
    // Collects output in got until text appears, in at most 200 rounds of up to 100 ms, so about
    // 20 seconds of silence. Since got is kept between calls, text that arrived together with an
    // earlier match is still found.
    auto readUntil = [&](const std::string& text) {
        for (int i = 0; i < 200 && got.find(text) == std::string::npos; ++i) {
            pollfd p{sv[0], POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[4096];
                ssize_t n = read(sv[0], buf, sizeof buf);
                if (n <= 0) break;
                got.append(buf, static_cast<size_t>(n));
            }
        }
        return got.find(text) != std::string::npos;
    };
    ASSERT_TRUE(readUntil("Press a key: ")) << got << node.out();
    ASSERT_EQ(write(sv[0], "q", 1), 1);
    EXPECT_TRUE(readUntil("You pressed [q]."));
    // No signal is sent: with a preset connection the node ends by itself once its one session is
    // over.
    EXPECT_EQ(node.waitExit(20000), 0) << node.out();
    EXPECT_NE(board.log().find("User logs in, BaudRate:"), std::string::npos);
    close(sv[0]);
}

TEST(Session, PresetConnectionWithoutCarrierEndsWithoutASession) {
    TempBoard board;
    board.addModule("MAIN", GREETER_MODULE);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    close(sv[0]); // the caller is already gone
    RunOptions o;
    o.cwd = board.boardDir();
    o.env = board.env();
    o.env["ZELKOR_COM1"] = "inherited:3";
    o.passFds = {{sv[1], 3}};
    Process node(binary("zelkor"), {"-B2400"}, o);
    // With both ends closed in the test, the node holds the last descriptor of a line whose other
    // side is gone.
    close(sv[1]);
    EXPECT_EQ(node.waitExit(20000), 0) << node.out();
    // The start of the session is logged, but no flow runs and no call ends.
    EXPECT_EQ(board.log().find("User logged off"), std::string::npos) << board.log();
}

} // namespace
} // namespace zk::e2e
