#pragma once

#include <string_view>

#include "common/log_sink.h"
#include "engine/engine_state.h"
#include "engine/module_files.h"

namespace zk {

// Loading modules into the engine and the procedure stack. The icon
// handlers of the module and exit icons, which need the script language and
// the icon cycle, are in engine/flow.h.
struct ModuleLoader {
    EngineState& state;
    ModuleFiles& files;
    LogSink& log;

    // Reads the module into `icons` and makes it the running module; a
    // module of more than MAX_ICONS icons is cut there, with a log line.
    void loadModule(std::string_view name, bool inPacked);
    // A stand-alone module file or a packed module file (its first entry).
    void enterModuleByName(std::string_view name);
    // Saves the running module; fatal when ten calls are active.
    void pushProcFrame(uint16_t returnIcon);
    // The exit icon n: back to the saved module; returns its return icon.
    uint16_t runExitIcon(int n);
    // After the designer: the running module again from disk.
    void reloadCurrentModule();
};

} // namespace zk
