#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>

#include "tests/e2e/harness.h"

namespace zk::e2e {

// The demo board in a directory of its own and one headless node on it
// answering telnet on a free port: a fixture calls start() in SetUp and
// stop() in TearDown; stop() ends the node as SIGTERM does and wants exit 0.
struct DemoBoardNode {
    void start() {
        RunResult made = makeDemoBoard(board());
        ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
        node = startTelnetNode(board(), port);
        ASSERT_GT(port, 0) << node->out() << node->err();
    }
    void stop() {
        if (!node) return;
        node->signal(SIGTERM);
        EXPECT_EQ(node->waitExit(20000), 0) << node->out();
    }
    std::string board() const { return dir.path() + "/bbs"; }

    TempDir dir;
    std::unique_ptr<Process> node;
    int port = 0;
};

} // namespace zk::e2e
