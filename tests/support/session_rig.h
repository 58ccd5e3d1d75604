#pragma once

// A session's parts (SessionParts, built as the node builds them) over a
// fake port (the caller), a fake local keyboard and the fake clock: the
// local console, the output path, the key reader, the script's store and
// context, and the flow.
// A fixture derives from its EngineParts first and the rig second, and
// names the hooks and the script host the session is to meet:
//
//   class MyTest : public ::testing::Test, protected EngineParts,
//                  protected SessionRig<MyHooks, MyHost> {
//       MyTest() : SessionRig(*this, DateTime{...}, 300) {}
//   };
//
// Caller holds currentUser and currentLimits: CallerRecords where no user
// file is in play, the users' state where one is.

#include <string>
#include <type_traits>

#include "comm/avatar.h"
#include "comm/console.h"
#include "comm/output.h"
#include "comm/port.h"
#include "common/files.h"
#include "engine/flow.h"
#include "engine/key_input.h"
#include "engine/session_parts.h"
#include "icons/icon_handlers.h"
#include "icons/session_icons.h"
#include "icons/user_data_icon.h"
#include "platform/clock.h"
#include "platform/host_keyboard.h"
#include "platform/text_window.h"
#include "platform/video_memory.h"
#include "script/expansion.h"
#include "script/script_context.h"
#include "script/variable_store.h"
#include "tests/support/engine_parts.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_keyboard.h"
#include "tests/support/fake_port.h"
#include "tests/support/program_host.h"
#include "tests/support/user_data_host.h"
#include "users/users_state.h"

namespace zk::test {

// The caller's record and the limits in force, for a session that reads no
// user file.
struct CallerRecords {
    UserRecord currentUser;
    LimitRecord currentLimits;
};

// The later parts of the node as the icons meet them: the script for
// built-in messages, module calls for message modules, the local keyboard.
// The rig points them at its own parts; fixtures add the minutes left.
struct EngineHooks : OutputHooks {
    ScriptContext* script = nullptr;
    Keyboard* keyboard = nullptr;
    Flow* flow = nullptr;

    std::string expandAttributedText(const std::string& text, char separator) override {
        return zk::expandAttributedText(*script, text, separator);
    }
    void callModule(const std::string& name) override { flow->runModuleNested(name); }
    bool localKeyWaiting() override { return keyboard->keyPressed(); }
    void discardLocalKeys() override { keyboard->discardKeys(); }
};

template <class Hooks, class Host, class Caller = CallerRecords> struct SessionRig {
    // inactivitySeconds: the idle limit the session clock keeps; the key
    // reader holds to it where the configuration has inactivity minutes.
    SessionRig(EngineParts& parts, DateTime start, int32_t inactivitySeconds)
        : clock(start), inactivityLimit(inactivitySeconds), fileUtil(parts.paths, clock),
          session(SessionServices{clock, link, video, window, keyboard, parts.config, parts.log,
                                  fileUtil, parts.state, parts.files, users.currentUser,
                                  users.currentLimits, inactivityLimit, hooks, scriptHost}) {
        if constexpr (std::is_base_of_v<EngineHooks, Hooks>) {
            hooks.script = &script;
            hooks.keyboard = &keyboard;
            hooks.flow = &flow;
        }
        console.resetConsole();
        output.ioMode = IO_REMOTE | IO_LOCAL;
        output.watchCarrier(true);
    }
    SessionRig(const SessionRig&) = delete;
    SessionRig& operator=(const SessionRig&) = delete;

    // The characters of a local screen row (1..25), trailing blanks and
    // NULs cut.
    std::string screenRow(int row) const {
        std::string s;
        for (int x = 1; x <= VideoMemory::COLUMNS; ++x) {
            uint8_t c = video.charAt(x, row);
            s += c == 0 ? ' ' : static_cast<char>(c);
        }
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }

    FakeClock clock;
    FossilLink link{clock};
    FakePort& port = useFakePort(link);
    VideoMemory video;
    TextWindow window{video};
    Hooks hooks;
    FakeKeyboard keyboard{clock};
    int32_t inactivityLimit;
    Caller users;
    UserRecord& user = users.currentUser;
    LimitRecord& limits = users.currentLimits;
    Host scriptHost;
    FileUtil fileUtil;
    SessionParts session;

    // The session's parts by their short names.
    ConsoleState& cs = session.consoleState;
    Console& console = session.console;
    AvatarState& avatar = session.avatar;
    OutputState& output = session.output;
    OutputPath& out = session.out;
    KeyInputState& keyState = session.keyState;
    KeyInput& keys = session.keys;
    VariableStore& store = session.store;
    ScriptContext& script = session.script;
    Flow& flow = session.flow;
};

// The rig with the icon handlers registered with its flow, as a node runs
// its modules: the caller is the users' state, the node's part of the user
// data icon and the node's status record are test doubles.
template <class Hooks, class Host> struct IconRig : SessionRig<Hooks, Host, UsersState> {
    IconRig(EngineParts& parts, DateTime start, int32_t inactivitySeconds)
        : SessionRig<Hooks, Host, UsersState>(parts, start, inactivitySeconds),
          programs(this->fileUtil, this->session.script, "."),
          icons(this->session,
                IconServices{parts.paths, programDir, WaitWatch{&this->keyboard, {}}, this->users,
                             nodeStatus, userDataHost, nodeNumber, programs}) {
        userDataHost.onRefreshStatusLine = [this] { this->hooks.refreshStatusLine(); };
    }

    std::string programDir = "C:\\";
    RecordingNodeStatus nodeStatus;
    SessionUserDataHost userDataHost;
    uint8_t nodeNumber = 1;
    RecordingProgramHost programs;
    SessionIcons icons;
    UsersContext& usersCtx = icons.usersCtx;
    IconHandlers& handlers = icons.handlers;
    FileIconState& fileIcons = icons.fileIcons;
};

} // namespace zk::test
