#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comm/avatar.h"
#include "comm/console.h"
#include "comm/output.h"
#include "comm/port.h"
#include "comm/port_clock.h"
#include "common/files.h"
#include "common/screen_draw.h"
#include "engine/engine_state.h"
#include "engine/flow.h"
#include "engine/key_input.h"
#include "engine/module_files.h"
#include "icons/icon_handlers.h"
#include "node/activity_log.h"
#include "node/call_cycle.h"
#include "node/config_file.h"
#include "node/events.h"
#include "node/multitasker.h"
#include "node/node_lock.h"
#include "node/node_status.h"
#include "node/screen_lines.h"
#include "node/session_clock.h"
#include "node/status_display.h"
#include "platform/clock.h"
#include "platform/dos_path.h"
#include "platform/exit_chain.h"
#include "platform/host_display.h"
#include "platform/host_keyboard.h"
#include "platform/host_settings.h"
#include "platform/host_terminal.h"
#include "platform/text_window.h"
#include "platform/video_memory.h"
#include "script/script_context.h"
#include "script/variable_store.h"
#include "users/users_state.h"

namespace zk {

class NodeHooks;
class NodeUserIconHost;

// The process-wide state of the node's main line.
struct NodeState {
    std::string programDir; // DOS form, ending in "\"
    std::string startDir;   // DOS form, no trailing "\"
    std::string commandTail;
    uint8_t nodeNumber = 1;
    bool localMode = false;
    bool presetConnection = false;
    int32_t presetBaud = 0;
    std::vector<uint8_t> screenSave;
    int eventNumber = 0; // 1..20, 0 = none
    bool waitingScreenShown = false;
    std::string waitingTitle;
};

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
};

// What the parts not built yet must do on the way out.
struct ExitHooks {
    std::function<void()> presentScreen; // draw the screen on the display now
};

// One node program: owns the platform services and every subsystem's state,
// wires them together and runs the main line from start-up to the exit code.
class Node {
  public:
    Node(Clock& clock, SettingsResult settings, NodeOptions options = {});
    ~Node();

    // Runs the program; returns its exit code. The exit handler has run.
    int run(std::span<const std::string> params);

    NodeState& state() { return state_; }
    ConfigState& config() { return config_; }
    VideoMemory& video() { return video_; }
    ExitHooks& hooks() { return exitHooks_; }
    NodeStatusFile& nodeStatus() { return nodeStatus_; }
    FossilLink& link() { return link_; }
    UsersState& users() { return users_; }
    OutputState& output() { return output_; }

  private:
    friend class NodeHooks;
    friend class NodeUserIconHost;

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

    // Waiting for a call (call_cycle.cpp).
    void initModem();
    WaitOutcome waitForCall();
    void answerCall();
    uint8_t detectEmulation();
    void showStatus(std::string_view text);
    void modemWindowWrite(uint8_t b);
    void serveWaitingSysopPrograms();
    bool checkEventDueNow();
    void pauseMs(int64_t ms);
    void present();

    // A session (session.cpp).
    bool startSession(); // false: the program shuts down without a session
    void runSession();
    void endSession();
    void sendConnectScreen();
    int32_t& minutesLeft() { return users_.currentUser.timeLeft; }
    void tickSessionClock();

    Clock& baseClock_;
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
    ConfigState config_;
    MultitaskerState multitasker_;
    NodeState state_;
    NodeStatusFile nodeStatus_;
    bool configLoaded_ = false;
    NodeNumberLock nodeLock_;
    std::string fatalDetail_; // a line below a fatal stop's message
    ExitHooks exitHooks_;
    ExitChain exitChain_;

    // The sysop's terminal, or nothing (headless).
    std::unique_ptr<HostTerminal> terminal_;
    std::unique_ptr<Keyboard> ownKeyboard_;
    Keyboard* keyboard_ = nullptr;
    std::unique_ptr<Display> display_;

    // Session clock, events, status displays, call cycle.
    SessionClock sessionClock_;
    int64_t nextClockUpdateMs_ = 0;
    EventState events_;
    StatusDisplayState status_;
    CallCycleState cycle_;
    bool portOpen_ = false;

    // Caller output and the local console.
    ConsoleState consoleState_;
    Console console_;
    AvatarState avatar_;
    OutputState output_;
    std::unique_ptr<NodeHooks> nodeHooks_;
    std::unique_ptr<NodeUserIconHost> userIconHost_;
    std::unique_ptr<OutputPath> outputPath_;
    KeyInputState keyState_;
    std::unique_ptr<KeyInput> keyInput_;

    // Script, users, engine.
    VariableStore store_;
    UsersState users_;
    std::unique_ptr<ScriptContext> script_;
    std::unique_ptr<UsersContext> usersContext_;
    EngineState engine_;
    std::unique_ptr<ModuleFiles> moduleFiles_;
    std::unique_ptr<Flow> flow_;
    std::unique_ptr<IconHandlers> icons_;
};

} // namespace zk
