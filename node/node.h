#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/screen_draw.h"
#include "node/activity_log.h"
#include "node/config_file.h"
#include "node/multitasker.h"
#include "node/node_status.h"
#include "node/screen_lines.h"
#include "platform/clock.h"
#include "platform/dos_path.h"
#include "platform/exit_chain.h"
#include "platform/host_settings.h"
#include "platform/text_window.h"
#include "platform/video_memory.h"

namespace zk {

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
    int32_t inactivityLimitSeconds = 0;
    int statusColumn = 1;
    int statusRow = 1;
    std::string sysopNameValue, boardNameValue, boardPhoneValue, identificationValue;
    std::string waitingTitle;
};

// What the subsystems not wired into the node yet must do on the way out:
// each is empty until its owner fills it.
struct ExitHooks {
    std::function<void()> releasePort;          // lower DTR, deinitialise the driver
    std::function<void()> markNodeWaiting;      // node status: "Waiting for a call"
    std::function<bool()> remoteConnected;      // a remote caller is on the line
    std::function<std::string()> runningModule; // for the crash message
    std::function<void()> presentScreen;        // draw the screen on the display now
};

// One node program: owns the platform services and the subsystems' state,
// and runs the main line from start-up to the exit code.
class Node {
  public:
    Node(Clock& clock, SettingsResult settings, bool echoScreenLines);

    // Runs the program; returns its exit code. The exit handler has run.
    int run(std::span<const std::string> params);

    NodeState& state() { return state_; }
    ConfigState& config() { return config_; }
    VideoMemory& video() { return video_; }
    ExitHooks& hooks() { return hooks_; }
    NodeStatusFile& nodeStatus() { return nodeStatus_; }
    ExitChain& exitChain() { return exitChain_; }

  private:
    void startUp(std::span<const std::string> params);
    void closingSequence(bool afterAltX);
    void colourAnimation();
    void showFatal(const std::string& text);
    void showKill();
    void exitHandler(const std::optional<RuntimeFault>& fault);
    void writeCrashReport(const RuntimeFault& fault);

    Clock& clock_;
    HostSettings settings_;
    std::string settingsError_;
    DosPaths paths_;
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
    ExitHooks hooks_;
    ExitChain exitChain_;
};

} // namespace zk
