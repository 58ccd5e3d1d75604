#include "engine/key_input.h"

#include "platform/termination.h"
#include "session_fixture.h"

namespace zk::test {
namespace {

class KeyInputTest : public SessionTest {};

TEST_F(KeyInputTest, CursorSequencesBecomeExtendedKeys) {
    const std::pair<char, uint8_t> table[] = {{'A', 72}, {'B', 80}, {'C', 77}, {'D', 75},
                                              {'H', 71}, {'K', 79}, {'Z', 0}};
    for (auto [final, code] : table) {
        port.pushInput(std::string("\x1B[") + final);
        EXPECT_EQ(keys.readCallerKey(), 0) << final;
        EXPECT_EQ(keys.readCallerKey(), code) << final;
    }
}

TEST_F(KeyInputTest, LoneEscIsReturnedAfterFiveSeconds) {
    port.pushInput("\x1B");
    EXPECT_EQ(keys.readCallerKey(), KEY_ESC);
    EXPECT_GE(elapsed(), 5.0);
    EXPECT_LT(elapsed(), 6.0);
}

TEST_F(KeyInputTest, EscWithAnotherByteKeepsItForTheNextCall) {
    port.pushInput("\x1Bx");
    EXPECT_EQ(keys.readCallerKey(), KEY_ESC);
    EXPECT_LT(elapsed(), 0.1);
    EXPECT_EQ(keys.readCallerKey(), 'x');
    // ESC "[" and nothing more: ESC, then the "[".
    port.pushInput("\x1B[");
    EXPECT_EQ(keys.readCallerKey(), KEY_ESC);
    EXPECT_EQ(keys.readCallerKey(), '[');
    // The rest of a sequence that arrives within the wait still counts.
    port.pushInput("\x1B");
    typeLater(3000, "[B");
    EXPECT_EQ(keys.readCallerKey(), 0);
    EXPECT_EQ(keys.readCallerKey(), 80);
}

TEST_F(KeyInputTest, ANewCallStartsWithoutTheLastCallsInput) {
    // The last caller left with ESC "x" and was hung up for inactivity.
    port.pushInput("\x1Bx");
    EXPECT_EQ(keys.readCallerKey(), KEY_ESC);
    keyState.idleHangUp = 1;
    keys.resetForCall();
    EXPECT_FALSE(keyState.idleHangUp);
    port.input.clear(); // the line of the next call is purged at its start
    port.pushInput("s");
    EXPECT_EQ(keys.readCallerKey(), 's') << "the held-back byte was kept for the next caller";
}

// ESC waits for the rest of a sequence; a node asked to stop does not.
TEST_F(KeyInputTest, EscWaitEndsWhenTheNodeIsAskedToStop) {
    port.pushInput("\x1B");
    clock.schedule(1000, [] { requestTermination(); });
    EXPECT_EQ(keys.readCallerKey(), KEY_ESC);
    clearTerminationRequest();
    EXPECT_LT(elapsed(), 2.0);
}

TEST_F(KeyInputTest, AtSignNeverGetsThrough) {
    port.pushInput("@a\x1B@");
    EXPECT_EQ(keys.readCallerKey(), 'a');
    EXPECT_EQ(keys.readCallerKey(), KEY_ESC);
    keyboard.type("@b");
    EXPECT_EQ(keys.readCallerKey(), 'b');
}

TEST_F(KeyInputTest, BothKeyboardsAndLaterKeys) {
    keyboard.press(KeyCode{0, scan::F1});
    EXPECT_EQ(keys.readCallerKey(), 0);
    EXPECT_EQ(keys.readCallerKey(), scan::F1);
    typeLater(42'000, "k");
    EXPECT_EQ(keys.readCallerKey(), 'k');
    EXPECT_NEAR(elapsed(), 42.0, 1.0);
    // Resting, not spinning: about one wait per second.
    EXPECT_LT(clock.waitCalls, 200);
}

TEST_F(KeyInputTest, ShutCallerIsIgnoredButTheSysopIsHeard) {
    output.ioMode |= IO_CALLER_SHUT;
    port.pushInput("x");
    clock.schedule(5000, [this] { keyboard.type("s"); });
    EXPECT_EQ(keys.readCallerKey(), 's');
    EXPECT_LT(clock.waitCalls, 50);
    output.ioMode &= static_cast<uint8_t>(~IO_CALLER_SHUT);
    EXPECT_EQ(keys.readCallerKey(), 'x');
}

TEST_F(KeyInputTest, CarrierLossEndsTheWaitWithEnter) {
    clock.schedule(3000, [this] { port.setCarrier(false); });
    EXPECT_EQ(keys.readCallerKey(), KEY_ENTER);
    EXPECT_TRUE(output.sessionEnded());
    EXPECT_TRUE(output.callerHungUp());
    EXPECT_LT(elapsed(), 5.0);
}

TEST_F(KeyInputTest, InactivityWarnsAMinuteBeforeAndHangsUpAtTheLimit) {
    config.inactivityMinutes = 5;
    double warnedAt = -1;
    keys.showMessage = [&](int which) {
        EXPECT_EQ(which, MSG_INACTIVITY);
        if (warnedAt < 0) warnedAt = elapsed();
        outString(out, "Idle!");
    };
    EXPECT_EQ(keys.readCallerKey(), KEY_ENTER);
    EXPECT_NEAR(warnedAt, 240.0, 1.0);
    EXPECT_NEAR(elapsed(), 300.0, 1.0);
    EXPECT_TRUE(keyState.idleHangUp);
    EXPECT_TRUE(output.sessionEnded());
    std::string sent = port.takeSent();
    EXPECT_EQ(sent, "Idle!\r\n"); // once
}

TEST_F(KeyInputTest, InactivityAcrossMidnight) {
    clock.set(DateTime{2026, 3, 5, 4, 23, 58, 0, 0});
    config.inactivityMinutes = 5;
    EXPECT_EQ(keys.readCallerKey(), KEY_ENTER);
    EXPECT_NEAR(elapsed(), 300.0, 1.0);
    EXPECT_TRUE(keyState.idleHangUp);
}

TEST_F(KeyInputTest, AKeyInTimeRestartsNothingButReturnsIt) {
    config.inactivityMinutes = 5;
    typeLater(250'000, "z"); // after the warning, before the limit
    EXPECT_EQ(keys.readCallerKey(), 'z');
    EXPECT_FALSE(keyState.idleHangUp);
}

TEST_F(KeyInputTest, TimeUsedUpOrSessionEndReturnsEnterAtOnce) {
    hooks.left = 0;
    port.pushInput("q");
    EXPECT_EQ(keys.readCallerKey(), KEY_ENTER);
    hooks.left = 10;
    output.endSession();
    EXPECT_EQ(keys.readCallerKey(), KEY_ENTER);
    EXPECT_LT(elapsed(), 0.1);
}

TEST_F(KeyInputTest, LastMinutesWarningWhileWaiting) {
    hooks.left = 2;
    port.pushInput("a");
    EXPECT_EQ(keys.readCallerKey(), 'a');
    EXPECT_NE(port.takeSent().find("Hurry"), std::string::npos);
    EXPECT_EQ(output.lastWarnedMinutes, 2);
}

TEST_F(KeyInputTest, SysopRequestsAreServedWhileWaiting) {
    output.sysop.ask(SysopProgram::Designer);
    typeLater(1000, "a");
    EXPECT_EQ(keys.readCallerKey(), 'a');
    ASSERT_FALSE(hooks.calls.empty());
    EXPECT_EQ(hooks.calls.back(), "designer");
    EXPECT_FALSE(output.sysop.asked(SysopProgram::Designer));
}

// F3 while the flow waits for a key: the designer runs (and empties the
// keyboard) before any key is read, so the flow never sees half of F3 and
// takes the caller's next key whole.
TEST_F(KeyInputTest, ASysopsProgramKeyRunsItsProgramAndIsNotTheFlowsKey) {
    keyboard.setKeyListener([&](KeyCode k) {
        if (k.scan == scan::F1 + 2) output.sysop.ask(SysopProgram::Designer);
    });
    hooks.onProgram = [&] { keyboard.discardKeys(); }; // as the node's programs do first
    clock.schedule(1000, [&] { keyboard.arrive(KeyCode{0, scan::F1 + 2}); });
    typeLater(2000, "\x1b[Bx");
    EXPECT_EQ(keys.readCallerKey(), 0);
    EXPECT_EQ(keys.readCallerKey(), 80);
    EXPECT_EQ(keys.readCallerKey(), 'x');
    EXPECT_EQ(hooks.calls, std::vector<std::string>{"designer"});
}

// The sysop's program takes seconds; the idle time counts from its end. The
// wait must not take the time after it for a day passed (and warn and hang
// up the caller at once).
TEST_F(KeyInputTest, TheIdleTimeCountsFromTheEndOfASysopsProgram) {
    config.inactivityMinutes = 5;
    hooks.onProgram = [&] { clock.advanceMs(3000); };
    clock.schedule(1500, [&] { output.sysop.ask(SysopProgram::Designer); });
    typeLater(20000, "a");
    EXPECT_EQ(keys.readCallerKey(), 'a');
    EXPECT_EQ(hooks.calls, std::vector<std::string>{"designer"});
    EXPECT_EQ(port.takeSent().find("Idle!"), std::string::npos);
    EXPECT_FALSE(keyState.idleHangUp);
}

TEST_F(KeyInputTest, KillRequestStopsTheProgram) {
    link.killRequested = 1;
    EXPECT_THROW(keys.readCallerKey(), KillStop);
}

} // namespace
} // namespace zk::test
