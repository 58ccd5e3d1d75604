#pragma once

// The one contract of every icon handler: icon n of the running module is
// run with the session's parts in an IconContext, and the number it returns
// is the next icon (0 ends the flow).
//
//   uint16_t runMyIcon(IconContext& ctx, int n);
//
// A handler finds its icon with iconAt(ctx, n) and reaches the caller's
// line through ctx.flow (output(), keys()). IconHandlers (icon_handlers.h)
// lists every handler with the type it runs and registers them with the
// icon cycle.

#include <cstdint>
#include <functional>
#include <string>

#include "common/files.h"
#include "common/log_sink.h"
#include "common/node_record.h"
#include "engine/icon_record.h"
#include "icons/file_icon_state.h"
#include "platform/clock.h"
#include "script/script_context.h"
#include "users/users_state.h"

namespace zk {

class DosPaths;
class Flow;
class Keyboard;
class ModuleFiles;
class ProgramHost;
class UserDataIconHost;
class VideoMemory;

// What a long pause keeps an eye on. The local keyboard is pumped whenever
// the sysop types, so the sysop's keys raise their requests as they would
// from the keyboard interrupt; endWait is asked after every wake-up and ends
// the pause early when it returns true (or throws, for the kill key).
struct WaitWatch {
    Keyboard* keyboard = nullptr;
    std::function<bool()> endWait;
};

struct IconContext {
    ScriptContext& script;
    // The running module and its icons, the output path, the key reader and
    // the icon cycle's conventions (cursor positioning, the security test
    // and its message, the log line for a missing file).
    Flow& flow;
    // The module stream: definition files, menu files, text files.
    ModuleFiles& files;
    const DosPaths& paths;
    // The local screen (the light bar's cells).
    const VideoMemory& screen;
    LogSink& log;
    Clock& clock;
    FileUtil& fileUtil;
    // The directory the node program was started from, ending in "\".
    const std::string& programDir;
    // What the wait icon keeps watching.
    WaitWatch waitWatch;
    // The caller's identity and the user file's reach.
    UsersState& users;
    const UsersContext& usersCtx;
    NodeStatusWriter& nodeStatus;
    // What only the node's session knows (the caller's terminal, the
    // password failure, the status line, the event limits).
    UserDataIconHost& userData;
    // The file icons' working directory and data-file slots.
    FileIconState& fileIcons;
    // Running doors: the drop files, the children's environment, the
    // program run itself.
    ProgramHost& programs;
};

// Every icon handler has this shape.
using IconHandlerFunction = uint16_t (*)(IconContext& ctx, int n);

// Icon n of the running module.
IconRecord& iconAt(IconContext& ctx, int n);

} // namespace zk
