#pragma once

#include "common/config_record.h"
#include "common/limit_record.h"
#include "common/user_record.h"
#include "platform/clock.h"
#include "script/variable_store.h"

#include <string>

namespace zk {

struct CursorPosition {
    int column = 1; // counted from 1
    int row = 1;
};

// What the computed codes read from other subsystems at the moment they are
// read. The node implements it over the serial link, the local keyboard,
// the local console and its start directory.
class ScriptHost {
  public:
    virtual ~ScriptHost() = default;
    // "^ST": a character from the caller waits in the receive buffer or a
    // key was pressed on the local keyboard.
    virtual bool inputWaiting() = 0;
    // "^PO": the cursor in the local screen window.
    virtual CursorPosition localCursor() = 0;
    // "^DP": the directory the node program was started from, ending in "\".
    virtual std::string programDirectory() = 0;
};

// Everything the script operations reach, wired by the node: the store,
// the caller's record and the limits in force (which bound codes update),
// the configuration, the clock and the host.
struct ScriptContext {
    VariableStore& store;
    UserRecord& currentUser;
    LimitRecord& currentLimits;
    const ConfigRecord& config;
    const Clock& clock;
    ScriptHost& host;

    // The level every security test uses.
    int32_t callerLevel() const { return currentLimits.level; }
};

} // namespace zk
