#pragma once

// Every key of a session comes through readCallerKey: the caller's
// keyboard through the serial link and the sysop's local keyboard, with the
// caller's ANSI cursor keys turned into the PC's extended-key form. While it
// waits it keeps the session alive: the sysop's deferred requests, the
// carrier, the inactivity limit and the last-minutes warnings.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "comm/output.h"
#include "platform/clock.h"
#include "platform/host_keyboard.h"
#include "platform/termination.h"

namespace zk {

constexpr uint8_t NO_KEY = 255;
constexpr uint8_t KEY_ENTER = 13;
constexpr uint8_t KEY_ESC = 27;
constexpr uint8_t KEY_BACKSPACE = 8;
// What telnet clients and terminals send for the Backspace key.
constexpr uint8_t KEY_DELETE = 127;
// A lone ESC waits this long for the rest of a cursor sequence.
constexpr int64_t ESC_SEQUENCE_WAIT_MS = 5000;

// The key reader's own state.
struct KeyInputState {
    // Set when the session was ended for inactivity.
    uint8_t idleHangUp = 0;
    // The keys taken during one call (NO_KEY = none).
    uint8_t localKey = NO_KEY;
    uint8_t remoteKey = NO_KEY;
};

// Whether the session has to end now: its end was set (lost carrier,
// inactivity, the sysop), the carrier went, or the node was asked to stop.
// Every loop that can run long (a big screen file, a flood of messages)
// looks at it, so the node answers within a moment, not at the loop's end.
inline bool sessionMustEnd(OutputPath& out) {
    return out.state.sessionEnded() || terminationRequested() ||
           (out.state.carrierWatched() && !fossilCarrier(out.link));
}

// The scan code an ANSI cursor sequence's final letter stands for (0 for
// any other letter): A up, B down, C right, D left, H home, K end.
uint8_t ansiCursorScanCode(uint8_t final);

class KeyInput {
  public:
    // inactivityLimit is the limit in seconds the session clock keeps.
    KeyInput(OutputPath& out, Keyboard& keyboard, Clock& clock, const int32_t& inactivityLimit,
             KeyInputState& state)
        : out_(out), keyboard_(keyboard), clock_(clock), inactivityLimit_(inactivityLimit),
          state_(state) {}

    // Shows a built-in message (by its messageModules index) or runs its
    // module instead; the flow wires it.
    std::function<void(int which)> showMessage;

    // The next key; Enter when the session must end, so every input ends.
    uint8_t readCallerKey();
    // A new call starts with nothing of the last one's input: no held-back
    // byte of an ESC sequence, no keys, no inactivity hang-up.
    void resetForCall();

    OutputPath& output() { return out_; }
    Keyboard& keyboard() { return keyboard_; }
    KeyInputState& state() { return state_; }
    Clock& clock() { return clock_; }

  private:
    int32_t now() const { return clock_.now().secondsOfDay(); }
    bool callerIsLocal() const { return (out_.state.ioMode & IO_REMOTE) == 0; }
    bool anyRequestPending() const;
    // Waits for a received byte up to ms; -1 when none came.
    int waitForByte(int64_t ms);
    // Rests until a key may have come or the next second begins.
    void waitForInput();

    OutputPath& out_;
    Keyboard& keyboard_;
    Clock& clock_;
    const int32_t& inactivityLimit_;
    KeyInputState& state_;
};

// The four line editors. Each draws its field in the given colours, echoes
// what is typed (or the mask), and ends on Enter, or on F1, which toggles
// the caller's keyboard and ends the input with what was typed so far.
void readTextLine(KeyInput& keys, std::string& text, std::string_view echoMask, int maxLength,
                  uint8_t fg, uint8_t bg, bool capitalise);
void readNameLine(KeyInput& keys, std::string& text, std::string_view echoMask, int maxLength,
                  uint8_t fg, uint8_t bg, bool capitalise);
void readNumberLine(KeyInput& keys, std::string& text, std::string_view echoMask, int maxLength,
                    uint8_t fg, uint8_t bg);
// Digits of a date, with "-" after the second and the fourth (DD-MM-YY).
void readDateLine(KeyInput& keys, std::string& text, std::string_view echoMask, int maxLength,
                  uint8_t fg, uint8_t bg);

} // namespace zk
