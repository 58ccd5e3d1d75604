#pragma once

// Every icon handler with the type it runs, wired once for the run and
// registered with the icon cycle:
//
//   IconHandlers icons(IconContext{script, flow, moduleFiles, paths, video, log, clock,
//                                  fileUtil, programDir, {&keyboard, stopWaitOnKill},
//                                  users, usersCtx, nodeStatus, userDataHost, fileIcons});
//
// The object must outlive the flow's use of the handlers and stays where it
// was made (the handlers refer to its context).

#include <cstdint>
#include <span>

#include "icons/icon_context.h"

namespace zk {

struct IconHandlerEntry {
    uint8_t type;
    IconHandlerFunction run;
};

// The icon types this library runs; a new icon is one more line here. The
// engine runs the connector, stop, module and exit icons itself, and logs
// any other type as one it cannot run.
std::span<const IconHandlerEntry> iconHandlerTable();

class IconHandlers {
  public:
    // Registers every handler of the table with context.flow.
    explicit IconHandlers(const IconContext& context);
    IconHandlers(const IconHandlers&) = delete;
    IconHandlers& operator=(const IconHandlers&) = delete;

    // What the handlers are run with.
    IconContext context;
};

} // namespace zk
