// Callers whose terminals count columns differently: the node asks at
// answer time and translates the board's CP437 screens to UTF-8 at the
// line only for a terminal that takes UTF-8.
#include <gtest/gtest.h>

#include <signal.h>

#include "tests/e2e/demo_node.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/tmux.h"

namespace zk::e2e {
namespace {

// What the node sends to find out: CR, U+2500 in UTF-8, a cursor question.
const std::string PROBE = "\r\xe2\x94\x80\x1b[6n";

class CharsetCall : public ::testing::Test, protected DemoBoardNode {
  protected:
    void SetUp() override { start(); }
    void TearDown() override { stop(); }
};

// Debian's telnet in a UTF-8 tmux pane: the welcome screen's blocks and the
// caller's own accented letters show as the right characters; the user file
// keeps them in CP437.
TEST_F(CharsetCall, Utf8TerminalUnderTmuxSeesTheBoardsGlyphs) {
    Tmux tmux;
    if (findInPath("telnet").empty() || !tmux.available()) GTEST_SKIP() << "telnet or tmux missing";
    ASSERT_TRUE(tmux.start(
        80, 25, "env LANG=C.UTF-8 LC_ALL=C.UTF-8 telnet 127.0.0.1 " + std::to_string(port)));
    ASSERT_TRUE(tmux.waitFor("Your name", false, 20000)) << tmux.capture(false);
    const std::string screen = tmux.capture(false);
    EXPECT_NE(screen.find("██████████"), std::string::npos) << screen;
    EXPECT_NE(screen.find("░░░░░░░░"), std::string::npos) << screen;
    auto answer = [&](const std::string& prompt, const std::string& line) {
        ASSERT_TRUE(tmux.waitFor(prompt, false, 20000)) << tmux.capture(false);
        tmux.run({"send-keys", "-t", "zk", "-l", line});
        tmux.run({"send-keys", "-t", "zk", "Enter"});
    };
    ASSERT_NO_FATAL_FAILURE(answer("Your name", "zoe brook"));
    ASSERT_TRUE(tmux.waitFor("Register as a new caller", false, 20000)) << tmux.capture(false);
    tmux.run({"send-keys", "-t", "zk", "-l", "y"});
    ASSERT_NO_FATAL_FAILURE(answer("Choose a password", "secret77"));
    // What the caller types in UTF-8 is echoed as typed and stored as CP437.
    ASSERT_NO_FATAL_FAILURE(answer("Your city:", "Zürich ░▒▓"));
    EXPECT_TRUE(tmux.waitFor("Zürich ░▒▓", false, 10000)) << tmux.capture(false);
    ASSERT_NO_FATAL_FAILURE(answer("Your phone number:", "555-0101"));
    EXPECT_TRUE(Tmux::waitUntil(
        [&] {
            return readFile(board() + "/USERS.ZK").find("Z\x81rich \xB0\xB1\xB2") !=
                   std::string::npos;
        },
        20000));
}

// Raw callers that answer the node's question as a UTF-8 terminal, as a
// CP437 terminal, or not at all: only the first gets UTF-8.
TEST_F(CharsetCall, OnlyATerminalThatMovesOneColumnGetsUtf8) {
    struct Case {
        const char* name;
        const char* reply; // null: the terminal does not answer
        bool utf8;
    } cases[] = {
        {"UTF-8 terminal", "\x1b[1;2R", true},
        {"CP437 terminal", "\x1b[1;4R", false},
        {"silent terminal", nullptr, false},
    };
    int calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client caller(port);
        ASSERT_TRUE(caller.connected());
        ASSERT_TRUE(caller.waitFor(PROBE, 20000)) << caller.text();
        if (c.reply) caller.send(c.reply);
        ASSERT_TRUE(caller.waitFor("Your name", 20000)) << caller.text();
        const std::string& text = caller.text();
        // The welcome screen's full block, CP437 219 or U+2588.
        EXPECT_EQ(text.find("\xe2\x96\x88") != std::string::npos, c.utf8);
        EXPECT_EQ(text.find('\xDB') != std::string::npos, !c.utf8);
        // The connect screen's corner, CP437 218 or U+250C.
        EXPECT_EQ(text.find("\xe2\x94\x8c") != std::string::npos, c.utf8);
        caller.close();
        // The node is free for the next caller.
        ASSERT_TRUE(node->waitForOutputCount("User was rude - he hung up!", ++calls, 20000))
            << node->out();
    }
}

} // namespace
} // namespace zk::e2e
