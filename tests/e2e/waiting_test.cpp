// A headless node waiting for a call on a telnet line has nothing to wake
// it every second: its turns come at the minute, for the events and the
// modem refresh. These tests hold it to doing that work on time.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "tests/e2e/harness.h"

namespace zk::e2e {
namespace {

TEST(Waiting, AnEventOfTheNextMinuteEndsAHeadlessNodeThatWaitsForACall) {
    TempBoard board;
    // Due at the next minute, never the current one: the node must wake
    // for it by itself, with no caller and no key.
    std::time_t t = std::time(nullptr) + 60;
    std::tm next{};
    localtime_r(&t, &next);
    RunOptions o;
    RunResult set =
        runProgram(binary("zkconfig"),
                   {"-f", board.file("ZELKOR.CFG"), "set", "events.1.hour",
                    std::to_string(next.tm_hour), "events.1.minute", std::to_string(next.tm_min),
                    "events.1.flags", "1", "events.1.days", "127", "events.1.errorLevel", "42"},
                   o);
    ASSERT_EQ(set.exitCode, 0) << set.out << set.err;
    auto node = board.startNode({});
    ASSERT_TRUE(node->waitForOutput("Success !\n", 20000)) << node->out();
    // At most a minute and a bit: the event's minute starts within 60 s.
    EXPECT_EQ(node->waitExit(75000), 42) << node->out() << board.log();
}

} // namespace
} // namespace zk::e2e
