#pragma once

// The sysop's keys: which request a key raises, as the keyboard handler
// turns them into flags. The key itself also stays in the keyboard buffer.

#include <span>
#include <string>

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

// The request flags the keyboard handler sets; served at the safe points.
struct SysopRequests {
    std::string pendingHotkeyCommand;
    bool pendingConfigEditor = false;
    bool pendingUserEditor = false;
    bool pendingDesigner = false;
    bool pendingDosShell = false;
    bool sessionEnd = false;
    bool killRequested = false;
};

// Raises the key's request: hotkeyCommands holds the ten hotkey commands
// (entries 1..10); F10 switches the status line and the session window's
// bottom row.
void applySysopKey(SysopRequests& requests, StatusDisplayState& status, KeyCode key,
                   std::span<const std::string> hotkeyCommands);

} // namespace zk
