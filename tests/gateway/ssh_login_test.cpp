/*
 * Runs a real gateway in a forked child and logs in to it over libssh, to check which passwords it
 * accepts. A test first calls start, which gets the child's port back through a pipe, then login
 * once per attempt, each with a new session. TearDown ends the child and removes its board
 * directory, also when start stopped halfway.
 */
#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "gateway/gateway.h"

namespace zk {
namespace {

// A gateway in a process of its own, with or without the one password; the
// nodes' line is a listener nobody answers (a login needs no node).
struct SshLogin : ::testing::Test {
    std::string board;
    int nodes = -1;
    pid_t gateway = -1;
    uint16_t port = 0;

    void start(const std::string& password) {
        char tmpl[] = "/tmp/zk-ssh-login-XXXXXX";
        board = mkdtemp(tmpl);
        std::string reason;
        nodes = listenOn("127.0.0.1:0", reason);
        ASSERT_GE(nodes, 0) << reason;
        int ports[2];
        ASSERT_EQ(pipe(ports), 0);
        gateway = fork();
        if (gateway == 0) {
            GatewayOptions o;
            o.boardDir = board;
            o.nodeAddress = "127.0.0.1:" + std::to_string(localPort(nodes));
            o.sshAddress = "127.0.0.1:0";
            o.password = password;
            Gateway g(o);
            std::string why;
            // Port 0 stands for a failed open, so the parent gets an answer either way.
            uint16_t p = g.open(why) ? g.sshPort() : 0;
            (void)!write(ports[1], &p, sizeof p);
            // _exit keeps the child from returning into the test runner it was forked from.
            _exit(p ? g.run() : 1);
        }
        // With the parent's write end closed, a child that dies early gives the read an end of
        // file instead of a wait without end.
        close(ports[1]);
        ASSERT_EQ(read(ports[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
        close(ports[0]);
        ASSERT_NE(port, 0);
    }
    void TearDown() override {
        // A pid of -1 must not reach kill, which would signal every process it may.
        if (gateway > 0) {
            kill(gateway, SIGTERM);
            waitpid(gateway, nullptr, 0);
        }
        if (nodes >= 0) close(nodes);
        if (!board.empty()) std::filesystem::remove_all(board);
    }

    // How a client's login ends: "none" tries no password, else the one given.
    int login(const char* password) {
        ssh_session s = ssh_new();
        unsigned int p = port;
        long timeout = 10;
        int no = 0;
        ssh_options_set(s, SSH_OPTIONS_HOST, "127.0.0.1");
        ssh_options_set(s, SSH_OPTIONS_PORT, &p);
        ssh_options_set(s, SSH_OPTIONS_USER, "caller");
        ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout);
        ssh_options_set(s, SSH_OPTIONS_STRICTHOSTKEYCHECK, &no);
        ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
        // Stays if the connection fails, so that is taken for neither a success nor a denial.
        int rc = SSH_AUTH_ERROR;
        if (ssh_connect(s) == SSH_OK)
            rc = password ? ssh_userauth_password(s, nullptr, password)
                          : ssh_userauth_none(s, nullptr);
        ssh_disconnect(s);
        ssh_free(s);
        return rc;
    }
};

TEST_F(SshLogin, WithThePasswordSetOnlyThatPasswordLogsIn) {
    // A fatal failure inside start only leaves start; this wrapper ends the test too.
    ASSERT_NO_FATAL_FAILURE(start("open sesame"));
    EXPECT_EQ(login("open sesame"), SSH_AUTH_SUCCESS);
    EXPECT_EQ(login("open sesam"), SSH_AUTH_DENIED);
    EXPECT_EQ(login(""), SSH_AUTH_DENIED);
    EXPECT_EQ(login(nullptr), SSH_AUTH_DENIED);
}

TEST_F(SshLogin, WithoutOneAnyPasswordOrNoneLogsIn) {
    ASSERT_NO_FATAL_FAILURE(start(""));
    EXPECT_EQ(login(nullptr), SSH_AUTH_SUCCESS);
    EXPECT_EQ(login("anything"), SSH_AUTH_SUCCESS);
}

} // namespace
} // namespace zk
