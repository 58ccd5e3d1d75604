#pragma once

// The node's side of external programs: doors and the sysop's hotkey
// programs run on a pty that the node relays to the caller and the local
// screen (node/door_line.h); the configuration editor, the user editor, the
// designer and the DOS shell run on the sysop's own terminal, and the node
// reloads afterwards whatever they may have changed. These are the
// programs the sysop's keys ask for, run in the request frame of a call or
// from the waiting screen, and the program icon's ProgramHost.

#include <memory>
#include <string>
#include <vector>

#include "comm/port.h"
#include "common/files.h"
#include "external/drop_files.h"
#include "external/environment.h"
#include "external/program_host.h"
#include "node/activity_log.h"
#include "node/config_file.h"
#include "node/node_state.h"
#include "node/sysop_terminal.h"
#include "platform/clock.h"
#include "platform/dos_path.h"
#include "platform/text_window.h"
#include "platform/video_memory.h"
#include "users/users_state.h"

namespace zk {

class SessionParts;
class SessionRunner;
class SessionIcons;
struct EngineState;

// What the programs work on and others own. The session's parts, the
// runner and the icons are made after the programs and only reached once
// they exist.
struct SysopProgramsServices {
    Clock& clock;
    FossilLink& link;
    const bool& portOpen;
    const DosPaths& paths;
    FileUtil& files;
    SysopTerminal& terminal;
    VideoMemory& video;
    TextWindow& window;
    ActivityLog& log;
    ConfigState& config;
    const NodeState& node;
    UsersState& users;
    EngineState& engine;
    SessionParts& session;
    SessionRunner& runner;
    SessionIcons& icons;
};

class SysopPrograms final : public ProgramHost {
  public:
    explicit SysopPrograms(const SysopProgramsServices& services);
    SysopPrograms(const SysopPrograms&) = delete;
    SysopPrograms& operator=(const SysopPrograms&) = delete;

    // The sysop's hotkey (Ctrl+F1..F10) with its configured command.
    void runHotkeyCommand(const std::string& command);
    void runConfigEditor();
    void runUserEditor();
    void runDesigner();
    void runDosShell();

    // COMSPEC as children see it: the host settings' value, else the
    // `command` program beside the node's own.
    void setComspec(const std::string& fromSettings);

    // ProgramHost (the program icon's runDoor).
    ChildEnvironment& environment() override { return env_; }
    DropFiles& dropFiles() override;
    DropFileValues dropFileValues() override;
    void waitOutputDrained() override;
    void runProgram(const std::string& program, const std::string& parameters, bool swap) override;
    int sessionWindowBottom() override;
    void restoreSessionWindow() override;

  private:
    enum class Where { Pty, Terminal };
    void runChild(const std::string& program, const std::string& parameters, Where where);
    // The frame the four programs share; prepare and followUp are their own.
    struct SavedScreen {
        std::vector<uint8_t> screen;
        int column = 1, row = 1;
    };
    SavedScreen saveScreen();
    void restoreScreen(const SavedScreen& saved);
    void sysopProgram(const std::string& program, const std::string& parameters,
                      void (SysopPrograms::*prepare)(), void (SysopPrograms::*followUp)());
    void rememberCaller();
    void reidentify();
    void configFollowUp();
    void designerFollowUp();
    void checkComspec();
    void nothing() {}
    std::string systemProgram(const char* name) const;

    SysopProgramsServices s_;
    ChildEnvironment env_;
    std::unique_ptr<DropFiles> drop_;
    std::string rememberedName_;
};

} // namespace zk
