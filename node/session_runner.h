#pragma once

// The session runner: the session clock and its minute charge, the events
// that limit a call, the sysop's status line and what the node knows of the
// caller (terminal, password failure). It is what the output path, the
// script and the user data icon ask of the node while a call runs.

#include <cstdint>
#include <string>

#include "comm/output_hooks.h"
#include "comm/port.h"
#include "common/config_record.h"
#include "common/user_record.h"
#include "engine/session_parts.h"
#include "icons/user_data_icon.h"
#include "node/call_cycle.h"
#include "node/events.h"
#include "node/session_clock.h"
#include "node/status_display.h"
#include "node/sysop_programs.h"
#include "node/sysop_terminal.h"
#include "platform/clock.h"
#include "platform/termination.h"
#include "platform/text_window.h"
#include "platform/video_memory.h"
#include "script/script_context.h"

namespace zk {

// What the runner works on and others own. The session's parts are made
// after the runner (they are given its hooks) and are only reached once
// they exist.
struct SessionRunnerServices {
    Clock& clock;
    VideoMemory& video;
    SysopTerminal& terminal;
    const ConfigRecord& config;
    UserRecord& currentUser; // its timeLeft is the session's minutes left
    CallCycleState& cycle;   // the waiting screen; asked to end with the call
    SysopPrograms& programs;
    SessionParts& session;
};

class SessionRunner final : public OutputHooks {
  public:
    explicit SessionRunner(const SessionRunnerServices& services) : s_(services) {}
    SessionRunner(const SessionRunner&) = delete;
    SessionRunner& operator=(const SessionRunner&) = delete;

    // OutputHooks: once per character or run of output, inline up to what
    // has work to do.
    int32_t housekeeping(size_t chars) override {
        noteTermination();
        advanceClockBy(chars);
        if (running && statusLineDue(status, timeLeft())) drawStatusLine();
        return timeLeft();
    }
    // ... and their parts, at every key poll.
    void advanceSessionClock() override {
        noteTermination();
        advanceClockBy(1);
    }
    void clockMayHaveMoved() override { clockCountdown_ = 1; }
    void refreshStatusLine() override {
        if (running && statusLineDue(status, timeLeft())) drawStatusLine();
    }
    int32_t minutesLeft() override { return timeLeft(); }
    int limitingEvent() override { return events.eventNumber; }
    std::string expandAttributedText(const std::string& text, char separator) override;
    void callModule(const std::string& name) override;
    void runHotkeyCommand(const std::string& command) override;
    void runConfigEditor() override { s_.programs.runConfigEditor(); }
    void runUserEditor() override { s_.programs.runUserEditor(); }
    void runDesigner() override { s_.programs.runDesigner(); }
    void runDosShell() override { s_.programs.runDosShell(); }
    bool localKeyWaiting() override { return s_.terminal.keyboard().keyPressed(); }
    void discardLocalKeys() override { s_.terminal.keyboard().discardKeys(); }

    // The caller's minutes left.
    int32_t& timeLeft() { return s_.currentUser.timeLeft; }
    // A new call: the clock and the minute mark from now, no minutes yet,
    // the status bar drawn anew.
    void startCall();
    // Cuts the minutes left for a coming event (a cut made before is given
    // back first); announce: the caller is told when they were cut.
    void limitTimeForEvents(bool announce);
    // The caller's terminal (1 ANSI, 2 Avatar), with the Avatar translation
    // and "^EM" set to it.
    void setCallerEmulation(uint8_t terminal);

    SessionClock clock;
    EventState events;
    StatusDisplayState status;
    bool running = false; // a session runs (the status line is shown)
    uint8_t callerEmulation = 1;
    bool passwordFailed = false;

  private:
    // Asked to end: the caller is hung up as by the sysop, then the node stops.
    void noteTermination() {
        if (running && terminationRequested()) endForTermination();
    }
    void endForTermination();
    // The clock is looked at once in CLOCK_CHARS characters (or at the
    // next one after a wait): this runs for every character, and the time
    // of day moves on once a second.
    void advanceClockBy(size_t chars) {
        if (clockCountdown_ > chars) {
            clockCountdown_ -= static_cast<uint32_t>(chars);
            return;
        }
        clockCountdown_ = CLOCK_CHARS;
        tickClock();
    }
    void tickClock();
    void drawStatusLine();

    SessionRunnerServices s_;
    int64_t nextClockUpdateMs_ = 0;
    // As the telnet driver looks at the clock once in 64 calls.
    static constexpr uint32_t CLOCK_CHARS = 64;
    uint32_t clockCountdown_ = 1;
};

// The user data icon's questions to the node, answered by the runner.
class RunnerUserDataHost final : public UserDataIconHost {
  public:
    explicit RunnerUserDataHost(SessionRunner& runner) : runner_(runner) {}

    uint8_t callerEmulation() override { return runner_.callerEmulation; }
    void setCallerEmulation(uint8_t terminal) override { runner_.setCallerEmulation(terminal); }
    void setPasswordFailed() override { runner_.passwordFailed = true; }
    void refreshStatusLine() override;
    void limitTimeForEvents(bool announce) override { runner_.limitTimeForEvents(announce); }
    int32_t& eventTakenMinutes() override { return runner_.events.eventTakenMinutes; }

  private:
    SessionRunner& runner_;
};

// The computed codes' questions ("^ST", "^PO", "^DP") to the node.
class NodeScriptHost final : public ScriptHost {
  public:
    NodeScriptHost(FossilLink& link, const bool& portOpen, SysopTerminal& terminal,
                   TextWindow& window, const std::string& programDir)
        : link_(link), portOpen_(portOpen), terminal_(terminal), window_(window),
          programDir_(programDir) {}

    bool inputWaiting() override;
    CursorPosition localCursor() override { return {window_.whereX(), window_.whereY()}; }
    std::string programDirectory() override { return programDir_; }

  private:
    FossilLink& link_;
    const bool& portOpen_;
    SysopTerminal& terminal_;
    TextWindow& window_;
    const std::string& programDir_;
};

} // namespace zk
