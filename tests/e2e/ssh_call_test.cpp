// SSH callers through zkgate: Debian's OpenSSH client on a pty (under
// tmux) registers on the demo board; hostile SSH clients hold no node.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/user_record.h"
#include "tests/e2e/gateway_board.h"
#include "tests/e2e/tmux.h"

namespace zk::e2e {
namespace {

class SshCall : public GatewayBoard {
  protected:
    std::string sshCommand(const std::string& user = "guest") const {
        return "env LANG=C.UTF-8 ssh -tt -o StrictHostKeyChecking=no "
               "-o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -o BatchMode=yes "
               "-o ConnectTimeout=10 -p " +
               std::to_string(sshPort) + " " + user + "@127.0.0.1";
    }
};

TEST_F(SshCall, OpenSshClientRegistersAndTheHostKeyIsTheOwnersOnly) {
    Tmux tmux;
    if (findInPath("ssh").empty() || !tmux.available()) GTEST_SKIP() << "ssh or tmux missing";
    ASSERT_NO_FATAL_FAILURE(startGate({"--ssh", "127.0.0.1:0"}));
    struct stat st {};
    ASSERT_EQ(::stat((board() + "/SSHHOST.KEY").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_TRUE(tmux.start(100, 30, sshCommand()));
    auto see = [&](const std::string& text) {
        return tmux.waitFor(text, false, 20000) ? ::testing::AssertionSuccess()
                                                : ::testing::AssertionFailure()
                                                      << "no \"" << text << "\" on\n"
                                                      << tmux.capture(false);
    };
    auto answer = [&](const std::string& prompt, const std::string& line) {
        ASSERT_TRUE(see(prompt));
        tmux.run({"send-keys", "-t", "zk", "-l", line});
        tmux.run({"send-keys", "-t", "zk", "Enter"});
    };
    // The welcome screen, its blocks in UTF-8 as the gateway asked.
    ASSERT_TRUE(see("Welcome to"));
    EXPECT_NE(tmux.capture(false).find("██████████"), std::string::npos) << tmux.capture(false);
    ASSERT_NO_FATAL_FAILURE(answer("Your name", "ada lovelace"));
    ASSERT_TRUE(see("Register as a new caller"));
    tmux.run({"send-keys", "-t", "zk", "-l", "y"});
    ASSERT_NO_FATAL_FAILURE(answer("Choose a password", "engine1843"));
    ASSERT_NO_FATAL_FAILURE(answer("Your city:", "London"));
    ASSERT_NO_FATAL_FAILURE(answer("Your phone number:", "555-1815"));
    ASSERT_NO_FATAL_FAILURE(answer("Press any key", ""));
    ASSERT_TRUE(see("Log off"));
    EXPECT_TRUE(Tmux::waitUntil(
        [&] { return readFile(board() + "/USERS.ZK").find("London") != std::string::npos; },
        20000));
    EXPECT_TRUE(gate->waitForOutput("SSH : caller from 127.0.0.1")) << gate->out();
}

// A client that connects and never speaks, and one that sends garbage, are
// ended by the login limit; meanwhile a real caller still gets a node.
TEST_F(SshCall, SilentAndGarbageClientsAreCutOffAndHoldNoNode) {
    ASSERT_NO_FATAL_FAILURE(startGate({"--ssh", "127.0.0.1:0", "--login-seconds", "2"}));
    Client silent(sshPort);
    Client garbage(sshPort);
    ASSERT_TRUE(silent.connected());
    ASSERT_TRUE(garbage.connected());
    garbage.send(std::string(5000, '\xff'));
    EXPECT_TRUE(silent.waitClosed(15000));
    EXPECT_TRUE(garbage.waitClosed(15000));
    // The node never rang for them.
    EXPECT_EQ(node->out().find("User logs in"), std::string::npos) << node->out();
}

TEST_F(SshCall, CallersOverTheCapAreTurnedAway) {
    ASSERT_NO_FATAL_FAILURE(startGate({"--ssh", "127.0.0.1:0", "--max-callers", "2"}));
    Client a(sshPort), b(sshPort);
    ASSERT_TRUE(a.waitFor("SSH-2.0", 10000));
    ASSERT_TRUE(b.waitFor("SSH-2.0", 10000));
    Client c(sshPort);
    EXPECT_TRUE(c.waitClosed(10000));
    EXPECT_EQ(c.received().find("SSH-2.0"), std::string::npos);
    EXPECT_TRUE(gate->waitForOutput("refused, 2 callers on already", 10000)) << gate->out();
}

} // namespace
} // namespace zk::e2e
