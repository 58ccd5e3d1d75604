#pragma once

// The parts of a caller's session, built in one place for the node and the
// tests alike: the local console, the Avatar translation, the output path,
// the key reader, the script's store and context, and the icon cycle.
//
//   SessionParts session(SessionServices{clock, link, video, window, keyboard, config,
//                                        log, fileUtil, engine, moduleFiles, user,
//                                        limits, inactivityLimit, hooks, scriptHost});
//
// The hooks and the script host are the owner's answers to the session
// (the session clock, the status line, the sysop's programs); they may
// refer back to these parts, as nothing calls them while the parts are
// made. The object stays where it was made: its parts refer to each other.

#include <cstdint>

#include "comm/avatar.h"
#include "comm/console.h"
#include "comm/output.h"
#include "comm/output_hooks.h"
#include "comm/port.h"
#include "common/config_record.h"
#include "common/files.h"
#include "common/limit_record.h"
#include "common/log_sink.h"
#include "common/user_record.h"
#include "engine/engine_state.h"
#include "engine/flow.h"
#include "engine/key_input.h"
#include "engine/module_files.h"
#include "platform/clock.h"
#include "platform/host_keyboard.h"
#include "platform/text_window.h"
#include "platform/video_memory.h"
#include "script/script_context.h"
#include "script/variable_store.h"

namespace zk {

// What the session runs on and its owner keeps.
struct SessionServices {
    Clock& clock;
    FossilLink& link; // the caller's line
    VideoMemory& video;
    TextWindow& window;
    Keyboard& keyboard; // the sysop's
    const ConfigRecord& config;
    LogSink& log;
    FileUtil& fileUtil;
    EngineState& engine;
    ModuleFiles& moduleFiles;
    UserRecord& currentUser;
    LimitRecord& currentLimits;
    const int32_t& inactivityLimit; // seconds, as the session clock keeps it
    OutputHooks& hooks;
    ScriptHost& scriptHost;
};

class SessionParts {
  public:
    explicit SessionParts(const SessionServices& services);
    SessionParts(const SessionParts&) = delete;
    SessionParts& operator=(const SessionParts&) = delete;

    const SessionServices services;
    ConsoleState consoleState;
    Console console;
    AvatarState avatar;
    OutputState output;
    OutputPath out;
    KeyInputState keyState;
    KeyInput keys;
    VariableStore store;
    ScriptContext script;
    Flow flow;
};

} // namespace zk
