#pragma once

// What an engine runs on that a test keeps of its own: the board's
// configuration and drive table, the activity log, the engine's state and
// the module files read through them.

#include "common/config_record.h"
#include "common/log_sink.h"
#include "engine/engine_state.h"
#include "engine/module_files.h"
#include "platform/dos_path.h"

namespace zk::test {

struct EngineParts {
    ConfigRecord config;
    DosPaths paths;
    RecordingLog log;
    EngineState state;
    ModuleFiles files{config, paths};
};

} // namespace zk::test
