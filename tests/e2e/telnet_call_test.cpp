// A caller on Debian's telnet client, under tmux, calls the demo board:
// registers, walks the menu, sees their own data and logs off; then calls
// again and logs in with the password.
#include <gtest/gtest.h>

#include <signal.h>

#include "common/node_record.h"
#include "tests/e2e/demo_node.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/tmux.h"

namespace zk::e2e {
namespace {

NodeRecord nodeOne(const std::string& dir) {
    std::string bytes = readFile(dir + "/NODES.ZK");
    if (bytes.size() < 112) return {};
    return decodeNodeRecord(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()) + 4, 108));
}

class DemoBoardCall : public ::testing::Test, protected DemoBoardNode {
  protected:
    void SetUp() override {
        if (findInPath("telnet").empty() || !tmux.available())
            GTEST_SKIP() << "telnet or tmux missing";
        start();
    }
    void TearDown() override { stop(); }
    void keys(const std::string& k) { tmux.run({"send-keys", "-t", "zk", "-l", k}); }
    void key(const std::string& name) { tmux.run({"send-keys", "-t", "zk", name}); }
    ::testing::AssertionResult see(const std::string& text, int ms = 20000) {
        if (tmux.waitFor(text, false, ms)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no \"" << text << "\" on\n" << tmux.capture(false);
    }
    void call() { ASSERT_TRUE(tmux.start(80, 25, "telnet 127.0.0.1 " + std::to_string(port))); }
    // Answers a prompt with a line.
    void answer(const std::string& prompt, const std::string& line) {
        ASSERT_TRUE(see(prompt));
        keys(line);
        key("Enter");
    }
    // From the menu: the last item, "Log off" (up from the first goes
    // round to it), and yes.
    void logOffFromMenu() {
        ASSERT_TRUE(see("Log off"));
        key("Up");
        key("Enter");
        ASSERT_TRUE(see("Log off now"));
        keys("y");
        hangUpSeen();
    }
    void hangUpSeen() {
        EXPECT_TRUE(see("Connection closed by foreign host", 30000));
        tmux.run({"kill-server"});
        tmux = Tmux();
    }

    Tmux tmux;
};

TEST_F(DemoBoardCall, RegisterWalkTheMenuLogOffAndComeBack) {
    call();
    ASSERT_NO_FATAL_FAILURE(answer("Your name:", "alan turing"));
    ASSERT_TRUE(see("Register as a new caller"));
    keys("y");
    ASSERT_NO_FATAL_FAILURE(answer("Choose a password", "enigma42"));
    ASSERT_NO_FATAL_FAILURE(answer("Your city:", "Cambridge"));
    ASSERT_NO_FATAL_FAILURE(answer("Your phone number:", "555-1234"));
    ASSERT_TRUE(see("You are registered, Alan"));
    EXPECT_EQ(nodeOne(board()).userName, "Alan Turing");
    EXPECT_EQ(nodeOne(board()).activity, "Browsing in BBS");
    keys(" ");
    // The light bar starts on "Your data".
    ASSERT_TRUE(see("Your data"));
    key("Enter");
    ASSERT_TRUE(see("Cambridge"));
    EXPECT_NE(tmux.capture(false).find("Alan Turing"), std::string::npos) << tmux.capture(false);
    keys(" ");
    ASSERT_NO_FATAL_FAILURE(logOffFromMenu());
    ASSERT_TRUE(node->waitForOutput("User logged off\n", 20000)) << node->out();
    const std::string log = readFile(board() + "/ZELKOR.LOG");
    EXPECT_NE(log.find("User logs in, BaudRate:"), std::string::npos) << log;
    EXPECT_NE(log.find("User Identified - New user:"), std::string::npos) << log;
    EXPECT_NE(log.find("Alan Turing logged off from the menu"), std::string::npos) << log;
    EXPECT_EQ(log.find("enigma42"), std::string::npos); // no password in the log
    EXPECT_EQ(readFile(board() + "/USERS.ZK").find("enigma42"), std::string::npos);
    EXPECT_EQ(nodeOne(board()).activity, "Waiting for a call");

    // The node waits again and takes the next call: the same caller logs in.
    call();
    ASSERT_NO_FATAL_FAILURE(answer("Your name:", "Alan Turing"));
    ASSERT_NO_FATAL_FAILURE(answer("Password:", "enigma42"));
    ASSERT_TRUE(see("Welcome back, Alan"));
    keys(" ");
    ASSERT_NO_FATAL_FAILURE(logOffFromMenu());
    ASSERT_TRUE(node->waitForOutputCount("User logged off\n", 2, 20000)) << node->out();
    EXPECT_NE(readFile(board() + "/ZELKOR.LOG").find("User Identified - Known user:"),
              std::string::npos);
}

} // namespace
} // namespace zk::e2e
