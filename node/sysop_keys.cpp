#include "node/sysop_keys.h"

namespace zk {

SysopKeyAction sysopKeyAction(KeyCode key) {
    if (key.ascii == 11) return {SysopRequest::Kill}; // Ctrl+K
    if (!key.extended()) return {};
    const uint8_t sc = key.scan;
    if (sc >= scan::CTRL_F1 && sc <= scan::CTRL_F10)
        return {SysopRequest::HotkeyCommand, sc - scan::CTRL_F1 + 1};
    switch (sc) {
    case scan::F1 + 1: return {SysopRequest::ConfigEditor};
    case scan::F1 + 2: return {SysopRequest::Designer};
    case scan::F1 + 3: return {SysopRequest::DosShell};
    case scan::F1 + 4: return {SysopRequest::UserEditor};
    case scan::F1 + 7: return {SysopRequest::HangUp};
    case scan::F10: return {SysopRequest::ToggleStatusLine};
    case scan::ALT_A: return {SysopRequest::Answer};
    case scan::ALT_L: return {SysopRequest::LocalLogin};
    case scan::ALT_X: return {SysopRequest::Exit};
    default: return {};
    }
}

void applySysopKey(SysopRequests& requests, StatusDisplayState& status, KeyCode key,
                   std::span<const std::string> hotkeyCommands) {
    const SysopKeyAction action = sysopKeyAction(key);
    switch (action.request) {
    case SysopRequest::HotkeyCommand:
        if (action.hotkey >= 1 && static_cast<size_t>(action.hotkey) <= hotkeyCommands.size())
            requests.pendingHotkeyCommand = hotkeyCommands[static_cast<size_t>(action.hotkey - 1)];
        break;
    case SysopRequest::Kill: requests.killRequested = true; break;
    case SysopRequest::ConfigEditor: requests.pendingConfigEditor = true; break;
    case SysopRequest::Designer: requests.pendingDesigner = true; break;
    case SysopRequest::DosShell: requests.pendingDosShell = true; break;
    case SysopRequest::UserEditor: requests.pendingUserEditor = true; break;
    case SysopRequest::HangUp: requests.sessionEnd = true; break;
    case SysopRequest::ToggleStatusLine:
        status.statusLineOn = !status.statusLineOn;
        status.sessionWindowBottom = status.statusLineOn ? 24 : 25;
        break;
    case SysopRequest::None:
    case SysopRequest::Answer:
    case SysopRequest::LocalLogin:
    case SysopRequest::Exit: break;
    }
}

} // namespace zk
