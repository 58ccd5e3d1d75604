// What a caller's answers, a held-back key, a long screen and a signal do to
// a real node over telnet on 127.0.0.1: the node keeps running where it
// must, and ends promptly where it must.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/harness.h"

namespace zk::e2e {
namespace {

// The caller's answers name a screen file and then a module.
const char* const NAMED_BY_CALLER = R"(
icon 1 input line
  foreColorText = "15"
  backColorText = "0"
  maxLength = 20
  body = "Screen: "
  varName = "^SF0"
  next = 2
icon 2 display file
  text = "^SF0"
  next = 3
icon 3 input line
  foreColorText = "15"
  backColorText = "0"
  maxLength = 20
  body = "\r\nModule: "
  varName = "^MD0"
  next = 4
icon 4 module call
  text = "^MD0"
  next = 5
icon 5 input key
  foreColorText = "15"
  backColorText = "0"
  body = "\r\nStill here, a key: "
  varName = "^KY0"
  next = 0
)";

TEST(EngineFaults, DotTypedWhereANameIsAskedForLeavesTheNodeRunning) {
    TempBoard board;
    board.addModule("MAIN", NAMED_BY_CALLER);
    auto node = board.startNode({});
    ASSERT_TRUE(node->waitForOutput("Success !\n")) << node->out() << node->err();
    const int port = loggedTelnetPort(board.log());
    ASSERT_GT(port, 0);

    for (int call = 1; call <= 2; ++call) {
        Client caller(port);
        ASSERT_TRUE(caller.waitFor("Screen: ", 20000)) << caller.text();
        caller.send(".\r");
        ASSERT_TRUE(caller.waitFor("Module: ")) << caller.text() << node->out();
        caller.send(".\r");
        ASSERT_TRUE(caller.waitFor("Still here, a key: ")) << caller.text() << node->out();
        caller.send("k");
        EXPECT_TRUE(caller.waitClosed(15000));
        ASSERT_TRUE(node->waitForOutputCount("User logged off\n", call)) << node->out();
    }
    EXPECT_TRUE(node->running());
    const std::string log = board.log();
    EXPECT_NE(log.find("Error : Module: MAIN.ZKM, Icon: 4 - File not found - ."), std::string::npos)
        << log;
    node->signal(SIGTERM);
    EXPECT_EQ(node->waitExit(), 0) << node->out();
}

// A name, then a key; the flow ends after the key.
const char* const NAME_THEN_KEY = R"(
icon 1 input line
  foreColorText = "15"
  backColorText = "0"
  maxLength = 30
  body = "Name: "
  varName = "^NM0"
  options = capitalise
  next = 2
icon 2 display text
  body = "\r\nHello [^NM0].\r\n"
  next = 3
icon 3 input key
  foreColorText = "15"
  backColorText = "0"
  body = "Key: "
  varName = "^KY0"
  next = 0
)";

TEST(EngineFaults, ByteHeldBackAtTheEndOfACallIsNotTheNextCallersKey) {
    TempBoard board;
    board.addModule("MAIN", NAME_THEN_KEY);
    auto node = board.startNode({});
    ASSERT_TRUE(node->waitForOutput("Success !\n")) << node->out();
    const int port = loggedTelnetPort(board.log());
    {
        Client first(port);
        ASSERT_TRUE(first.waitFor("Name: ", 20000)) << first.text();
        first.send("first caller\r");
        ASSERT_TRUE(first.waitFor("Key: ")) << first.text();
        // ESC and another byte: ESC is the key, the "x" is held back.
        first.send("\x1bx");
        EXPECT_TRUE(first.waitClosed(15000));
    }
    ASSERT_TRUE(node->waitForOutput("User logged off\n", 20000)) << node->out();
    Client second(port);
    ASSERT_TRUE(second.waitFor("Name: ", 20000)) << second.text();
    second.send("second caller\r");
    EXPECT_TRUE(second.waitFor("Hello [Second Caller].")) << second.text();
    second.send("k");
    EXPECT_TRUE(second.waitClosed(15000));
    node->signal(SIGTERM);
    EXPECT_EQ(node->waitExit(), 0);
}

const char* const LONG_SCREEN = R"(
icon 1 display file
  text = "LONG.ANS"
  next = 2
icon 2 display text
  body = "\r\nThe end of the screen.\r\n"
  next = 0
)";

// A screen far longer than a call would sit through: some lines of text,
// then 256 MB of NULs (a sparse file, so the disk holds almost nothing),
// which take well over ten seconds to send even over 127.0.0.1.
void writeLongScreen(const TempBoard& board) {
    const std::string line = "A long screen line that goes on and on and on and on and on.\r\n";
    std::string screen;
    while (screen.size() < 64 * 1024)
        screen += line;
    const std::string path = board.file("ANSI/LONG.ANS");
    writeFile(path, screen);
    ASSERT_EQ(::truncate(path.c_str(), off_t{256} << 20), 0);
}

TEST(EngineFaults, SigtermDuringALongScreenEndsTheNodePromptly) {
    TempBoard board;
    board.addModule("MAIN", LONG_SCREEN);
    writeLongScreen(board);
    auto node = board.startNode({});
    ASSERT_TRUE(node->waitForOutput("Success !\n")) << node->out();
    Client caller(loggedTelnetPort(board.log()));
    ASSERT_TRUE(caller.waitFor("goes on and on", 20000)) << caller.text();
    node->signal(SIGTERM);
    // The caller reads on until the node hangs up, long before the screen
    // could have been sent.
    EXPECT_TRUE(caller.waitClosed(3000));
    // The end of the call skips its drain and the pause for the reason
    // on the waiting screen: every wait ends within a second of SIGTERM.
    EXPECT_EQ(node->waitExit(1000), 0) << node->out();
    EXPECT_EQ(caller.text().find("The end of the screen."), std::string::npos);
    EXPECT_NE(node->out().find("User was hung up by sysop"), std::string::npos) << node->out();
}

TEST(EngineFaults, CallerWhoHangsUpDuringALongScreenIsNoticedPromptly) {
    TempBoard board;
    board.addModule("MAIN", LONG_SCREEN);
    writeLongScreen(board);
    auto node = board.startNode({});
    ASSERT_TRUE(node->waitForOutput("Success !\n")) << node->out();
    {
        Client caller(loggedTelnetPort(board.log()));
        ASSERT_TRUE(caller.waitFor("goes on and on", 20000)) << caller.text();
    }
    // The end of the call is logged as soon as the node has noticed, and
    // the end-of-call pause is over.
    EXPECT_TRUE(node->waitForOutput("User was rude - he hung up!\n", 8000)) << node->out();
    node->signal(SIGTERM);
    EXPECT_EQ(node->waitExit(), 0);
}

} // namespace
} // namespace zk::e2e
