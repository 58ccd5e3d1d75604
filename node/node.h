#pragma once

// The node program: owns the platform services (clock, line, files, screen,
// the sysop's terminal) and the board's configuration, builds the parts of
// a call on them and wires them together, and runs the main line from
// start-up to the exit code:
//
//   CallCycle      waiting for a call, answering it (call_cycle.h)
//   SessionRunner  the session clock, events, limits, status line
//                  (session_runner.h)
//   SessionParts   console, output path, key reader, script, icon cycle
//                  (engine/session_parts.h), and SessionIcons, the icon
//                  handlers over them (icons/session_icons.h)
//
// Starting a session from an answered call and ending it are the node's own
// steps (session.cpp), as they reach every part.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "comm/output.h"
#include "comm/port.h"
#include "comm/port_clock.h"
#include "common/files.h"
#include "common/screen_draw.h"
#include "common/stops.h"
#include "engine/engine_state.h"
#include "engine/module_files.h"
#include "engine/session_parts.h"
#include "icons/session_icons.h"
#include "node/activity_log.h"
#include "node/call_cycle.h"
#include "node/config_file.h"
#include "node/multitasker.h"
#include "node/node_lock.h"
#include "node/node_state.h"
#include "node/node_status.h"
#include "node/screen_lines.h"
#include "node/session_runner.h"
#include "node/sysop_programs.h"
#include "node/sysop_terminal.h"
#include "platform/clock.h"
#include "platform/dos_path.h"
#include "platform/exit_chain.h"
#include "platform/host_display.h"
#include "platform/host_keyboard.h"
#include "platform/host_settings.h"
#include "platform/text_window.h"
#include "platform/video_memory.h"
#include "users/users_state.h"

namespace zk {

// What tests and the program's main put around a node.
struct NodeOptions {
    // The screen lines also go to standard output (no display shows them).
    bool echoScreenLines = true;
    // Draw on the terminal of standard input and output, read its keys.
    bool useTerminal = false;
    // The port backends; empty: those of the host settings.
    PortDriverFactory portFactory;
    // The local keyboard when no terminal is used (tests press keys here).
    Keyboard* keyboard = nullptr;
    // With no terminal: a listening Unix-domain socket on which the
    // sysop's watchers see the screen and type (node/sysop_link.h); -1 none.
    int sysopLinkFd = -1;
};

class Node {
  public:
    Node(Clock& clock, SettingsResult settings, NodeOptions options = {});
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Runs the program; returns its exit code. The exit handler has run.
    int run(std::span<const std::string> params);

    NodeState& state() { return state_; }
    VideoMemory& video() { return video_; }
    ExitHooks& hooks() { return terminal_.hooks; }
    FossilLink& link() { return link_; }
    UsersState& users() { return users_; }
    OutputState& output() { return session_.output; }

  private:
    PortDriverFactory ownPortFactory();

    // Main line and shutdown (node.cpp).
    void startUp(std::span<const std::string> params);
    void holdNodeNumber();
    void callCycle();
    void closingSequence(bool afterAltX);
    void colourAnimation();
    void showFatal(const std::string& text);
    void showKill();
    void exitHandler(const std::optional<RuntimeFault>& fault);
    void writeCrashReport(const RuntimeFault& fault);
    void onLocalKey(KeyCode key);
    void present() { terminal_.present(); }

    // A session (session.cpp).
    bool startSession(); // false: the program shuts down without a session
    void runSession();
    void endSession();
    void sendConnectScreen();

    // The platform's services.
    PresentingClock presentingClock_; // shows the screen before every wait
    HostSettings settings_;
    std::string settingsError_;
    NodeOptions options_;
    DosPaths paths_;
    FossilLink link_;
    PortServicingClock clock_; // every wait of the node goes through this one
    FileUtil files_;
    VideoMemory video_;
    TextWindow window_;
    ScreenDraw draw_;
    ScreenLines lines_;
    ActivityLog log_;
    SysopTerminal terminal_;
    NodeNumberLock nodeLock_;
    ExitChain exitChain_;

    // The board and the main line.
    ConfigState config_;
    bool configLoaded_ = false;
    MultitaskerState multitasker_;
    NodeState state_;
    NodeStatusFile nodeStatus_;
    std::string fatalDetail_; // a line below a fatal stop's message
    bool portOpen_ = false;
    CallCycleState cycle_;

    // A call's parts; the runner and the hosts answer the session's parts,
    // which are made after them.
    UsersState users_;
    EngineState engine_;
    ModuleFiles moduleFiles_;
    SysopPrograms programs_;
    SessionRunner runner_;
    NodeScriptHost scriptHost_;
    SessionParts session_;
    RunnerUserDataHost userDataHost_;
    SessionIcons icons_;
    CallCycle calls_;
};

} // namespace zk
