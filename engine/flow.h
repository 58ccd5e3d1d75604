#pragma once

// The icon cycle: run the current icon, take the number it returns as the
// next, look at the node's message file, and repeat until the number is 0
// or the session must end. The icon types the engine does not own (branch,
// input, display, program, user data, assignment, file, system) are run by
// the handlers of the icons library, registered by whoever wires the
// session, so this library links none of them.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/files.h"
#include "common/log_sink.h"
#include "engine/engine_state.h"
#include "engine/key_input.h"
#include "engine/module_files.h"
#include "engine/module_loader.h"
#include "script/script_context.h"

namespace zk {

// Runs icon n of the running module and returns the next icon number.
using IconHandler = std::function<uint16_t(int n)>;

// The line another node writes to end this node's flow.
constexpr std::string_view KILL_LINE = "\x1B\x1BZK[KILL-USER]";
// Seconds between two looks at the message file.
constexpr int32_t MESSAGE_CHECK_INTERVAL = 10;

class Flow {
  public:
    Flow(EngineState& state, ModuleFiles& files, LogSink& log, ScriptContext& script,
         KeyInput& keys, FileUtil& fileUtil, Clock& clock);

    // The handler of an icon type; types without one end the flow.
    void setHandler(uint8_t type, IconHandler handler);

    uint16_t runIcon(int n);
    void runFlow();
    // Icon type 7: a jump to another module, or a call that comes back.
    uint16_t runModuleIcon(int n);
    // Runs a module as a flow of its own and returns when it ends.
    void runModuleNested(std::string_view name);
    void checkNodeMessages();
    void positionCursor(const IconRecord& icon);
    bool callerHasLevel(uint16_t required) const;
    // A built-in message of the configuration, or the module that replaces it.
    void showBuiltInMessage(const std::string& message, const std::string& module);
    void showBuiltInMessage(int which);
    void logMissingFile(int n, std::string_view name);
    // The log line for a name that is a FIFO, a device or the like.
    void logNotRegularFile(int n, std::string_view name);

    // What the session start does for the engine: the message file's name
    // (a leftover file of that name is deleted), the clock of its last
    // look, and procedure level 0.
    void prepareSession(const std::string& nodeMessageFile);

    ModuleLoader& loader() { return loader_; }
    KeyInput& keys() { return keys_; }
    OutputPath& output() { return keys_.output(); }
    EngineState& state() { return state_; }

  private:
    bool sessionGoesOn();
    int32_t now() const { return clock_.now().secondsOfDay(); }

    EngineState& state_;
    ModuleFiles& files_;
    LogSink& log_;
    ScriptContext& script_;
    KeyInput& keys_;
    FileUtil& fileUtil_;
    Clock& clock_;
    ModuleLoader loader_;
    std::array<IconHandler, ICON_TYPE_COUNT> handlers_{};
};

// A decimal number after leading blanks; 0 for a text that is not one.
int32_t leadingNumber(std::string_view text);

} // namespace zk
