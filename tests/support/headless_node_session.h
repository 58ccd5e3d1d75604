/*
 * Builds the node's parts for one call and leaves them as if the call were already under way. The
 * runner and the session are each handed the other, along with the same configuration and current
 * user, and the icons are built on top of them. The constructor body then starts the call on the
 * runner, sets the time left and resets the console.
 */
#pragma once

// A call's session as the node builds it (headless, on the given clock and
// line), from the same parts in the same order: its session runner is the
// output path's hooks. For tests and benchmarks of the real per-character
// path.

#include "comm/port.h"
#include "common/config_record.h"
#include "common/files.h"
#include "engine/engine_state.h"
#include "engine/module_files.h"
#include "engine/session_parts.h"
#include "icons/session_icons.h"
#include "node/activity_log.h"
#include "node/call_cycle.h"
#include "node/config_file.h"
#include "node/node_state.h"
#include "node/node_status.h"
#include "node/session_runner.h"
#include "node/sysop_programs.h"
#include "node/sysop_terminal.h"
#include "platform/dos_path.h"
#include "platform/host_keyboard.h"
#include "platform/text_window.h"
#include "platform/video_memory.h"

namespace zk {

// Its members hold pointers and references to one another, so it must stay where it was built, and
// the clock and link must outlive it.
struct HeadlessNodeSession {
    HeadlessNodeSession(Clock& clock, FossilLink& link, int32_t timeLeft)
        : files(paths, clock), log(paths, files, clock), keyboard(clock),
          terminal(false, &keyboard, video, clock), nodeStatus(paths, clock),
          moduleFiles(config.config, paths),
          programs(SysopProgramsServices{clock, link, portOpen, paths, files, terminal, video,
                                         window, log, config, state, users, engine, session, runner,
                                         icons}),
          runner(SessionRunnerServices{clock, video, terminal, config.config, users.currentUser,
                                       cycle, programs, session}),
          scriptHost(link, portOpen, terminal, window, state.programDir),
          session(SessionServices{clock, link, video, window, keyboard, config.config, log, files,
                                  engine, moduleFiles, users.currentUser, users.currentLimits,
                                  runner.clock.inactivityLimit, runner, scriptHost}),
          userDataHost(runner),
          icons(session,
                IconServices{paths, state.programDir, WaitWatch{&keyboard, [] { return false; }},
                             users, nodeStatus, userDataHost, state.nodeNumber, programs}) {
        log.localMode = true; // nothing is written
        runner.startCall();
        users.currentUser.timeLeft = timeLeft;
        runner.running = true;
        runner.status.statusLineOn = true;
        session.console.resetConsole();
    }

    // Members are built in this order, whatever the initialiser list says, so a part that another
    // one reads while being built has to stand above it.
    DosPaths paths;
    FileUtil files;
    VideoMemory video;
    TextWindow window{video};
    ActivityLog log;
    NoKeyboard keyboard;
    SysopTerminal terminal;
    ConfigState config{defaultConfigRecord("C:\\", "Sysop", "Bench"), "", ""};
    NodeState state;
    NodeStatusFile nodeStatus;
    CallCycleState cycle;
    UsersState users;
    EngineState engine;
    ModuleFiles moduleFiles;
    bool portOpen = true;
    // Handed session, runner and icons before they are built, so its constructor may bind them but
    // not use them.
    SysopPrograms programs;
    // Has to stand above session, whose services name runner.clock.inactivityLimit.
    SessionRunner runner;
    NodeScriptHost scriptHost;
    SessionParts session;
    RunnerUserDataHost userDataHost;
    // Built last from session, userDataHost and programs, and so destroyed first, while they still
    // exist.
    SessionIcons icons;
};

} // namespace zk
