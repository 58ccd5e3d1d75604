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

// A call's session as the node builds it (headless, on a fake line), with
// the session runner as the output path's hooks.
struct RunnerTest : ::testing::Test {
    RunnerTest()
        : files(paths, clock), log(paths, files, clock), keyboard(clock),
          terminal(false, &keyboard, video, clock), nodeStatus(paths, clock),
          moduleFiles(config.config, paths),
          programs(SysopProgramsServices{clock, link, portOpen, paths, files, terminal, video,
                                         window, log, config, state, users, engine, session, runner,
                                         icons}),
          runner(SessionRunnerServices{clock, video, terminal, config.config, users.currentUser,
                                       cycle, programs, session}),
          scriptHost(link, portOpen, terminal, window, state.programDir),
          session(SessionServices{clock, link, video, window, keyboard, config.config, log, files,
                                  engine, moduleFiles, users.currentUser, users.currentLimits,
                                  runner.clock.inactivityLimit, runner, scriptHost}),
          userDataHost(runner),
          icons(session,
                IconServices{paths, state.programDir, WaitWatch{&keyboard, [] { return false; }},
                             users, nodeStatus, userDataHost, state.nodeNumber, programs}) {
        log.localMode = true; // nothing is written
        runner.startCall();
        users.currentUser.timeLeft = 60;
        runner.running = true;
        runner.status.statusLineOn = true;
        session.console.resetConsole();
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

    CountingClock clock;
    FossilLink link{clock};
    FakePort& port = useFakePort(link);
    DosPaths paths;
    FileUtil files;
    VideoMemory video;
    TextWindow window{video};
    ActivityLog log;
    NoKeyboard keyboard;
    SysopTerminal terminal;
    ConfigState config{defaultConfigRecord("C:\\", "Sysop", "Bench"), "", ""};
    NodeState state;
    NodeStatusFile nodeStatus;
    CallCycleState cycle;
    UsersState users;
    EngineState engine;
    ModuleFiles moduleFiles;
    bool portOpen = true;
    SysopPrograms programs;
    SessionRunner runner;
    NodeScriptHost scriptHost;
    SessionParts session;
    RunnerUserDataHost userDataHost;
    SessionIcons icons;
};

// The session clock is looked at once in 64 characters of output, whether
// they go one by one or in runs, and at least once a run; after a wait at
// the next character.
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
