/*
 * Gives tests a whole session on top of the engine fixture. RecordingHooks notes module and
 * designer calls in order and can run a test's own action on them, while NullScriptHost gives
 * fixed answers. SessionTest ties both to the session rig and sets the messages and options the
 * tests rely on.
 */
#pragma once

// An engine wired as the node wires it, over a fake port, a fake local
// keyboard and the fake clock.

#include <functional>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "tests/support/session_rig.h"

namespace zk::test {

struct RecordingHooks : OutputHooks {
    int32_t left = 1000;
    std::vector<std::string> calls;
    std::function<void(const std::string&)> onModule;
    std::function<void()> onClock;
    std::function<void()> onProgram;
    int32_t minutesLeft() override { return left; }
    void advanceSessionClock() override {
        // The callbacks are optional; calling an empty std::function would throw.
        if (onClock) onClock();
    }
    void callModule(const std::string& name) override {
        calls.push_back("module " + name);
        if (onModule) onModule(name);
    }
    void runDesigner() override {
        calls.push_back("designer");
        if (onProgram) onProgram();
    }
};

class NullScriptHost final : public ScriptHost {
  public:
    bool inputWaiting() override { return false; }
    CursorPosition localCursor() override { return {}; }
    std::string programDirectory() override { return "C:\\BBS\\"; }
};

class SessionTest : public EngineTest, protected SessionRig<RecordingHooks, NullScriptHost> {
  protected:
    // EngineTest is listed first among the bases, so it is fully built when the rig receives
    // *this.
    SessionTest() : SessionRig(*this, DateTime{2026, 3, 5, 4, 9, 4, 3, 0}, 300) {
        output.lastWarnedMinutes = -1;
        config.messageOptions[0] = 0;
        config.expansionSeparator = " ";
        config.image[2177] = ' ';
        config.msgInactivity = attributedText("Idle!", 7);
        config.msgTimeRunningOut = attributedText("Hurry", 7);
    }

    // Seconds the fake clock moved since the test began.
    double elapsed() const { return (clock.monotonicMs() - startMs) / 1000.0; }
    void typeLater(int64_t ms, std::string bytes) {
        // The bytes are captured by copy, because the parameter is gone by the time the clock
        // fires.
        clock.schedule(ms, [this, bytes] { port.pushInput(bytes); });
    }

    // Set after both base classes are built, so time that passes later counts as elapsed.
    int64_t startMs = clock.monotonicMs();
};

} // namespace zk::test
