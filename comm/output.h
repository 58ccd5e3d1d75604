#pragma once

// Caller output: every character of a session, to the caller and to the
// sysop's screen alike, goes through outChar, which is also where the
// session's housekeeping runs once per character (kill request, session
// clock, status line, carrier watch, last-minutes warnings, the sysop's
// deferred requests). The rest of the node writes ANSI only; the remote
// sink converts it for Avatar callers, the local console interprets it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "comm/avatar.h"
#include "comm/console.h"
#include "comm/output_colours.h"
#include "comm/output_hooks.h"
#include "comm/port.h"

namespace zk {

struct ConfigRecord;

// ioMode bits.
constexpr uint8_t IO_REMOTE = 1;      // to the caller
constexpr uint8_t IO_LOCAL = 2;       // to the local screen
constexpr uint8_t IO_CALLER_SHUT = 4; // the caller's keyboard is ignored

// pendingKey when no key is pending.
constexpr uint8_t NO_PENDING_KEY = 255;

// The programs the sysop's keys ask for.
enum class SysopProgram : uint8_t {
    ConfigEditor = 1, // F2
    Designer = 2,     // F3
    DosShell = 4,     // F4
    UserEditor = 8,   // F5
};

// The sysop's deferred requests: raised by the keyboard handler at the
// moment a key is pressed, carried out at the next safe point. Several
// programs may be asked for at once; a hotkey command replaces the one
// before it.
class SysopRequests {
  public:
    void ask(SysopProgram program) { programs_ |= bit(program); }
    void askHotkeyCommand(std::string command) { hotkeyCommand_ = std::move(command); }

    bool asked(SysopProgram program) const { return (programs_ & bit(program)) != 0; }
    const std::string& hotkeyCommand() const { return hotkeyCommand_; }
    // Something was asked for and nothing is being carried out: they do not
    // nest.
    bool waiting() const { return !busy_ && (!hotkeyCommand_.empty() || programs_ != 0); }
    bool busy() const { return busy_; }
    void setBusy(bool busy) { busy_ = busy; }

    void done(SysopProgram program) { programs_ &= static_cast<uint8_t>(~bit(program)); }
    void dropHotkeyCommand() { hotkeyCommand_.clear(); }
    void dropPrograms() { programs_ = 0; }

  private:
    static uint8_t bit(SysopProgram program) { return static_cast<uint8_t>(program); }
    std::string hotkeyCommand_;
    uint8_t programs_ = 0;
    bool busy_ = false;
};

// The output path's own state, for the whole run.
class OutputState {
  public:
    uint8_t ioMode = IO_LOCAL;
    // The time left the last warning was shown for; neither 1 nor 2 at start.
    int32_t lastWarnedMinutes = 0;
    SysopRequests sysop;
    // The caller-input routines' one-key look-ahead.
    uint8_t pendingKey = NO_PENDING_KEY;

    // A remote caller is connected: a carrier that goes ends the session.
    void watchCarrier(bool on) { carrierWatch_ = on; }
    bool carrierWatched() const { return carrierWatch_; }
    // The watched carrier went: the session ends as the caller's hang-up.
    void carrierLost() {
        sessionEnd_ = true;
        callerHungUp_ = true;
    }
    // The session must end (the sysop, inactivity, the node asked to stop).
    void endSession() { sessionEnd_ = true; }
    bool sessionEnded() const { return sessionEnd_; }
    // Logged as "User was rude - he hung up!".
    bool callerHungUp() const { return callerHungUp_; }
    // A new call: neither ended nor hung up.
    void startCall() {
        sessionEnd_ = false;
        callerHungUp_ = false;
    }

  private:
    bool carrierWatch_ = false;
    bool sessionEnd_ = false;
    bool callerHungUp_ = false;
};

// Everything outChar works with. The node builds one for the run.
struct OutputPath {
    OutputState& state;
    FossilLink& link;
    AvatarState& avatar;
    Console& console;
    const ConfigRecord& config;
    OutputHooks& hooks;
};

// Inline (below): every step is a flag or two unless it has work to do.
inline void outChar(OutputPath& out, uint8_t ch);
// Stops for a kill request first; an empty string sends nothing. The text
// goes in runs of at most OUTPUT_RUN_BYTES through outBytes.
void outString(OutputPath& out, std::string_view s);
// A run of bytes that needs nothing of the housekeeping between them (a
// text, a stretch of a display file between its macro codes and line
// ends): the housekeeping once, then every byte to both sinks as outChar
// sends it. The carrier is watched byte by byte as outChar watches it, so
// nothing after a lost carrier reaches the line (the modem would read it
// as commands). Keep runs short (OUTPUT_RUN_BYTES): on a slow line a run
// takes its time, and the clock, the status line and the sysop's keys
// wait for its end.
void outBytes(OutputPath& out, std::span<const uint8_t> bytes);
constexpr size_t OUTPUT_RUN_BYTES = 256;
// Positions caller's and local cursor; past column 80 wraps to the next
// row, below row 24 scrolls instead.
void outGotoXY(OutputPath& out, int16_t column, int16_t row);
// Foreground 0..31 (8 bright, 16 blink), background 0..7.
void outForeground(OutputPath& out, uint8_t fg);
void outBackground(OutputPath& out, uint8_t bg);
// A text of character/attribute pairs; abortable: a local key stops it.
void outAttributed(OutputPath& out, std::string_view text, bool abortable);

// The colours a run of cells was last sent in (-1: none yet). One rule for
// attributed texts and the light bar's cells: a foreground or background
// goes out only where it changes; out of blinking, "0;1" comes first and,
// as it clears the background as well, the background follows when the
// cell's is not the one it left.
struct CellColours {
    int foreground = -1;
    int background = -1;
};
void outCellColours(OutputPath& out, CellColours& now, uint8_t attr);

// The attribute codes ("0;", "1;", "5;" ...) that bring the terminal's
// bright and blink state to that of fg.
std::string colourPrefix(uint8_t fg, bool bright, bool blink);
// The sequences outForeground and outBackground send.
std::string foregroundSequence(uint8_t fg, bool bright, bool blink);
std::string backgroundSequence(uint8_t bg);

// The sysop's deferred requests (steps of outChar, and of the key reader
// while it waits): the first pending one runs in the request frame.
void serveSysopRequests(OutputPath& out);
// The last-minutes warning check of outChar, for the time left the
// housekeeping gave.
inline void checkTimeWarning(OutputPath& out, int32_t left);
// The same, asking the hooks for the time left (the key reader's wait).
inline void checkTimeWarning(OutputPath& out) {
    checkTimeWarning(out, out.hooks.minutesLeftForWarning());
}
// The warning itself, for the time left given.
void showTimeWarning(OutputPath& out, int32_t left);

inline void checkTimeWarning(OutputPath& out, int32_t left) {
    if ((left != 1 && left != 2) || left == out.state.lastWarnedMinutes) return;
    showTimeWarning(out, left);
}

// A watched carrier that is gone ends the session as the caller's hang-up;
// true when it is gone. The engine ends the session at its next check.
inline bool noteCarrierLoss(OutputPath& out) {
    OutputState& s = out.state;
    if (!s.carrierWatched() || fossilCarrier(out.link)) return false;
    s.carrierLost();
    return true;
}

inline void outChar(OutputPath& out, uint8_t ch) {
    OutputState& s = out.state;
    fossilCheckKill(out.link);
    const int32_t left = out.hooks.outputHousekeeping(1); // the session clock, the status line
    const bool lineLost = noteCarrierLoss(out);
    checkTimeWarning(out, left);
    // Without carrier the modem reads what is sent as commands (an "at" in a
    // text starts one, its "A" answers the next ringing caller): the
    // caller's bytes stop at the line.
    if ((s.ioMode & IO_REMOTE) && !lineLost) remoteChar(out.avatar, out.console, out.link, ch);
    if (s.ioMode & IO_LOCAL) out.console.consoleChar(ch);
    if (s.sysop.waiting()) serveSysopRequests(out);
}

inline uint8_t upCaseChar(uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
}
inline uint8_t lowCaseChar(uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c;
}

} // namespace zk
