#pragma once

// The handlers of the branch, input, display, assignment and system icons,
// wired once for the run and registered with the icon cycle:
//
//   IconHandlers icons({script, flow, moduleFiles, paths, video, log, clock,
//                       fileUtil, programDir, {&keyboard, stopWaitOnKill}});
//   icons.registerWith(flow);
//
// The object must outlive the flow's use of the handlers and stays where it
// was made (the handlers refer to it).

#include <string>

#include "icons/icon_assign.h"
#include "icons/icon_branch.h"
#include "icons/icon_display.h"
#include "icons/icon_input.h"
#include "icons/icon_system.h"

namespace zk {

struct IconHandlerWiring {
    ScriptContext& script;
    Flow& flow;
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
};

class IconHandlers {
  public:
    explicit IconHandlers(const IconHandlerWiring& w);
    IconHandlers(const IconHandlers&) = delete;
    IconHandlers& operator=(const IconHandlers&) = delete;

    // Types 1 (branch), 2 (input), 3 (display), 9 (assignment), 11 (system).
    void registerWith(Flow& flow);

    BranchIconContext branch;
    InputIconContext input;
    DisplayIconContext display;
    AssignIconContext assign;
    SystemIconContext system;
};

} // namespace zk
