// Whole calls over 127.0.0.1 to a real node: ring, answer, the connect
// screen, a module's icons, the end of the call and the next call.
#include <gtest/gtest.h>

#include <signal.h>

#include "common/node_record.h"
#include "tests/e2e/harness.h"

namespace zk::e2e {
namespace {

const char* const GREETER = R"(
icon 1 display text
  body = "{yellow}Welcome to ^BB0, sysop ^SY0!\r\n"
  next = 2
icon 2 input key
  foreColorText = "15"
  backColorText = "0"
  body = "{lightgray}Press a key: "
  varName = "^KY0"
  next = 3
icon 3 display text
  body = "\r\nYou pressed [^KY0].\r\n"
  next = 0
)";

NodeRecord nodeRecord(const TempBoard& board, int n) {
    std::string bytes = readFile(board.file("NODES.ZK"));
    if (bytes.size() < 4u + n * 108u) return {};
    return decodeNodeRecord(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(bytes.data()) + 4 + (n - 1) * 108, 108));
}

TEST(Session, CallerGetsTheFlowAndTheNodeWaitsAgain) {
    TempBoard board;
    board.addModule("MAIN", GREETER);
    auto node = board.startNode({});
    ASSERT_TRUE(node->waitForOutput("Success !\n")) << node->out() << node->err();
    const int port = loggedTelnetPort(board.log());
    ASSERT_GT(port, 0);

    for (int call = 1; call <= 2; ++call) {
        Client caller(port);
        ASSERT_TRUE(caller.connected());
        ASSERT_TRUE(caller.waitFor("Zelkor Professional 2.05", 20000)) << caller.text();
        ASSERT_TRUE(caller.waitFor("Welcome to The Hollow BBS, sysop John Doe!")) << caller.text();
        ASSERT_TRUE(caller.waitFor("Press a key: ")) << caller.text();
        EXPECT_EQ(nodeRecord(board, 1).inSession, 1);
        EXPECT_EQ(nodeRecord(board, 1).activity, "Browsing in BBS");
        caller.send("x");
        EXPECT_TRUE(caller.waitFor("You pressed [x].")) << caller.text();
        EXPECT_TRUE(caller.waitClosed(15000)); // the node hangs up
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
    board.addModule("MAIN", GREETER);
    auto node = board.startNode({});
    ASSERT_TRUE(node->waitForOutput("Success !\n")) << node->out();
    {
        Client caller(loggedTelnetPort(board.log()));
        ASSERT_TRUE(caller.waitFor("Press a key: ", 20000)) << caller.text();
    }
    EXPECT_TRUE(node->waitForOutput("User was rude - he hung up!\n", 20000)) << node->out();
    node->signal(SIGTERM);
    EXPECT_EQ(node->waitExit(), 0);
}

TEST(Session, SigtermDuringACallHangsUpAndEnds) {
    TempBoard board;
    board.addModule("MAIN", GREETER);
    auto node = board.startNode({});
    ASSERT_TRUE(node->waitForOutput("Success !\n")) << node->out();
    Client caller(loggedTelnetPort(board.log()));
    ASSERT_TRUE(caller.waitFor("Press a key: ", 20000)) << caller.text();
    node->signal(SIGTERM);
    EXPECT_TRUE(caller.waitClosed(15000));
    EXPECT_EQ(node->waitExit(15000), 0) << node->out();
    EXPECT_NE(node->out().find("User was hung up by sysop"), std::string::npos) << node->out();
    EXPECT_EQ(nodeRecord(board, 1).activity, "Waiting for a call");
}

} // namespace
} // namespace zk::e2e
