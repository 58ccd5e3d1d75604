#pragma once

// The demo board with a node on a free telnet port and zkgate in front of
// it, for the SSH and web callers' end-to-end tests.

#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace zk::e2e {

// The port zkgate logged in "<kind> : listening on 127.0.0.1:PORT"; 0 if none.
inline int loggedGatewayPort(const std::string& out, const std::string& kind) {
    const std::string mark = kind + " : listening on 127.0.0.1:";
    const size_t at = out.find(mark);
    if (at == std::string::npos) return 0;
    return std::atoi(out.c_str() + at + mark.size());
}

class GatewayBoard : public ::testing::Test {
  protected:
    void SetUp() override {
        RunResult made = makeDemoBoard(board());
        ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
        node = startTelnetNode(board(), nodePort);
        ASSERT_GT(nodePort, 0) << node->out() << node->err();
    }
    void TearDown() override {
        if (gate) {
            gate->signal(SIGTERM);
            EXPECT_EQ(gate->waitExit(20000), 0) << gate->out() << gate->err();
        }
        if (node) {
            node->signal(SIGTERM);
            EXPECT_EQ(node->waitExit(20000), 0) << node->out();
        }
    }
    // Starts zkgate with the given listeners ("--ssh", "--web"); the ports
    // it logged are in sshPort and webPort.
    void startGate(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"--board", board(), "--node",
                                         "127.0.0.1:" + std::to_string(nodePort)};
        args.insert(args.end(), extra.begin(), extra.end());
        RunOptions o;
        o.cwd = board();
        gate = std::make_unique<Process>(binary("zkgate"), args, o);
        for (size_t i = 0; i + 1 < extra.size(); ++i) {
            const std::string kind = extra[i] == "--ssh" ? "SSH" : extra[i] == "--web" ? "Web" : "";
            if (kind.empty()) continue;
            ASSERT_TRUE(gate->waitForOutput(kind + " : listening on", 20000))
                << gate->out() << gate->err();
            (kind == "SSH" ? sshPort : webPort) = loggedGatewayPort(gate->out(), kind);
        }
    }
    std::string board() const { return dir.path() + "/bbs"; }

    TempDir dir;
    std::unique_ptr<Process> node, gate;
    int nodePort = 0, sshPort = 0, webPort = 0;
};

} // namespace zk::e2e
