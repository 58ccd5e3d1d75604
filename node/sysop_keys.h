#pragma once

// The sysop's keys: which request a key raises, as the keyboard handler
// turns them into flags. The key itself also stays in the keyboard buffer.
// The node raises every request through this one table.

#include <cstdint>
#include <span>
#include <string>

#include "comm/output.h"
#include "node/status_display.h"
#include "platform/host_keyboard.h"

namespace zk {

enum class SysopRequest {
    None,
    HotkeyCommand,    // Ctrl+F1..F10
    Kill,             // Ctrl+K
    ConfigEditor,     // F2
    Designer,         // F3
    DosShell,         // F4
    UserEditor,       // F5
    ToggleStatusLine, // F10
    HangUp,           // F8
    // Read by the waiting loop from the keyboard buffer; no flag.
    Answer,     // Alt-A
    LocalLogin, // Alt-L
    Exit,       // Alt-X
};

struct SysopKeyAction {
    SysopRequest request = SysopRequest::None;
    int hotkey = 0; // 1..10 for HotkeyCommand
};

// The request a key raises; a pure table lookup.
SysopKeyAction sysopKeyAction(KeyCode key);

// The flags the keyboard handler sets; they are served at the safe points.
struct SysopKeyTargets {
    OutputState& output;                         // the deferred requests, the session's end
    uint8_t& killRequested;                      // the serial link's kill request
    StatusDisplayState& status;                  // F10
    std::span<const std::string> hotkeyCommands; // entries 1..10
};

// Raises the key's request. F10 switches the status bar and the session
// window's bottom row, and has the bar redrawn at the next refresh.
void applySysopKey(const SysopKeyTargets& to, KeyCode key);

} // namespace zk
