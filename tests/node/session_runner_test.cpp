#include "node/session_runner.h"

#include <gtest/gtest.h>

#include <string>

#include "comm/output.h"
#include "engine/engine_state.h"
#include "engine/module_files.h"
#include "engine/session_parts.h"
#include "icons/session_icons.h"
#include "node/activity_log.h"
#include "node/call_cycle.h"
#include "node/config_file.h"
#include "node/node_state.h"
#include "node/node_status.h"
#include "node/sysop_programs.h"
#include "node/sysop_terminal.h"
#include "platform/dos_path.h"
#include "platform/host_keyboard.h"
#include "platform/termination.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_port.h"
#include "tests/support/headless_node_session.h"

namespace zk {
namespace {

// The fake clock, counting how often the time is looked at.
class CountingClock final : public Clock {
  public:
    DateTime now() const override {
        ++reads;
        return fake.now();
    }
    int64_t monotonicMs() const override {
        ++reads;
        return fake.monotonicMs();
    }
    int wait(std::span<pollfd> fds, int64_t deadlineMs) override {
        return fake.wait(fds, deadlineMs);
    }
    FakeClock fake;
    mutable int reads = 0;
};

// The fake clock and line come first: the session is built on them.
struct CountedLine {
    CountingClock clock;
    FossilLink link{clock};
    FakePort& port = useFakePort(link);
};

// A call's session as the node builds it (headless, on a fake line), with
// the session runner as the output path's hooks.
struct RunnerTest : ::testing::Test, CountedLine, HeadlessNodeSession {
    RunnerTest() : HeadlessNodeSession(clock, link, 60) {
        session.output.ioMode = IO_REMOTE | IO_LOCAL;
        session.output.watchCarrier(true);
        session.output.lastWarnedMinutes = -1;
    }
    ~RunnerTest() override { clearTerminationRequest(); }

    std::string statusLine() {
        std::string line;
        for (int col = 1; col <= 80; ++col)
            line += static_cast<char>(video.charAt(col, 25));
        return line;
    }
};

TEST_F(RunnerTest, TheClockIsReadOnceIn64CharactersAndOnceARun) {
    OutputPath& out = session.out;
    const std::string text(640, 'x');
    struct Case {
        const char* how;
        std::function<void()> send;
        int reads;
    };
    const Case cases[] = {
        {"by outChar",
         [&] {
             for (char c : text)
                 outChar(out, static_cast<uint8_t>(c));
         },
         10},
        {"in runs", [&] { outString(out, text); }, 3},
        {"short runs",
         [&] {
             for (size_t i = 0; i < text.size(); i += 8)
                 outString(out, text.substr(i, 8));
         },
         10},
    };
    for (const Case& c : cases) {
        runner.clockMayHaveMoved();
        clock.reads = 0;
        c.send();
        // Each look reads the monotonic clock once; the time of day only
        // once a second (no time passes here).
        EXPECT_GE(clock.reads, c.reads) << c.how;
        EXPECT_LE(clock.reads, c.reads + 1) << c.how;
    }
    EXPECT_EQ(port.takeSent(), text + text + text);
}

// What the clock brings reaches the caller within one run: the minute
// charge, the status line's time left and the last-minutes warning.
TEST_F(RunnerTest, MinutesChargedAndShownWithinARun) {
    OutputPath& out = session.out;
    config.config.msgTimeRunningOut = attributedText("Hurry", 7);
    users.currentUser.timeLeft = 3;
    outString(out, "a");
    EXPECT_NE(statusLine().find("Time left:3 "), std::string::npos) << statusLine();
    port.takeSent();
    // A minute and a second on: the minute is charged one second after it
    // was noticed.
    clock.fake.advanceMs(60'000);
    runner.clockMayHaveMoved();
    outString(out, std::string(OUTPUT_RUN_BYTES, 'b'));
    clock.fake.advanceMs(1'100);
    outString(out, std::string(OUTPUT_RUN_BYTES, 'c'));
    outString(out, "d");
    EXPECT_EQ(users.currentUser.timeLeft, 2);
    EXPECT_NE(statusLine().find("Time left:2 "), std::string::npos) << statusLine();
    const std::string sent = port.takeSent();
    EXPECT_NE(sent.find("Hurry"), std::string::npos);
    // Shown once, between runs, never inside one.
    EXPECT_EQ(sent.find("Hurry"), sent.rfind("Hurry"));
    EXPECT_EQ(sent.find("b"), 0u);
}

// A node asked to stop ends the session at the next run of output, as at
// the next character.
TEST_F(RunnerTest, TerminationEndsTheSessionAtTheNextRun) {
    OutputPath& out = session.out;
    outString(out, "before");
    EXPECT_FALSE(session.output.sessionEnded());
    requestTermination();
    outString(out, std::string(300, 'x'));
    EXPECT_TRUE(session.output.sessionEnded());
    EXPECT_FALSE(session.output.callerHungUp());
    EXPECT_TRUE(cycle.exitRequested);
}

} // namespace
} // namespace zk
