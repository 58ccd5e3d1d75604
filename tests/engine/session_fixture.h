#pragma once

// An engine wired as the node wires it, over a fake port, a fake local
// keyboard and the fake clock.

#include "comm/console.h"
#include "comm/fake_port.h"
#include "comm/output.h"
#include "comm/port.h"
#include "common/files.h"
#include "engine/flow.h"
#include "engine/key_input.h"
#include "engine_fixture.h"
#include "platform/host_keyboard.h"
#include "script/script_context.h"
#include "script/variable_store.h"

namespace zk::test {

struct RecordingHooks : OutputHooks {
    int32_t left = 1000;
    std::vector<std::string> calls;
    std::function<void(const std::string&)> onModule;
    int32_t minutesLeft() override { return left; }
    void callModule(const std::string& name) override {
        calls.push_back("module " + name);
        if (onModule) onModule(name);
    }
    void runDesigner() override { calls.push_back("designer"); }
};

class NullScriptHost final : public ScriptHost {
  public:
    bool inputWaiting() override { return false; }
    CursorPosition localCursor() override { return {}; }
    std::string programDirectory() override { return "C:\\BBS\\"; }
};

class SessionTest : public EngineTest {
  protected:
    SessionTest() {
        console.resetConsole();
        output.ioMode = IO_REMOTE | IO_LOCAL;
        output.carrierWatch = 1;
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
        clock.schedule(ms, [this, bytes] { port.pushInput(bytes); });
    }

    FakeClock clock;
    int64_t startMs = clock.monotonicMs();
    FossilLink link{clock};
    FakePort& port = useFakePort(link);
    VideoMemory video;
    TextWindow window{video};
    ConsoleState cs;
    Console console{cs, video, window, clock};
    AvatarState avatar;
    RecordingHooks hooks;
    OutputState output;
    OutputPath out{output, link, avatar, console, config, hooks};
    FakeKeyboard keyboard{clock};
    int32_t inactivityLimit = 300;
    KeyInputState keyState;
    KeyInput keys{out, keyboard, clock, inactivityLimit, keyState};

    VariableStore store;
    UserRecord user;
    LimitRecord limits;
    NullScriptHost scriptHost;
    ScriptContext script{store, user, limits, config, clock, scriptHost};
    FileUtil fileUtil{paths, clock};
    Flow flow{state, files, log, script, keys, fileUtil, clock};
};

} // namespace zk::test
