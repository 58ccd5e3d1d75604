/*
 * Turns a key of the sysop into a request and raises it. sysopKeyAction does the lookup without
 * side effects, and applySysopKey carries the result to its targets. Programs and hotkey commands
 * are merely asked for here and run later, while the status line's switch changes its state at
 * once.
 */
#include "node/sysop_keys.h"

namespace zk {

SysopKeyAction sysopKeyAction(KeyCode key) {
    // Ctrl+K comes with a character code, so it is matched before the test that lets just extended
    // keys through.
    if (key.ascii == 11) return {SysopRequest::Kill}; // Ctrl+K
    if (!key.extended()) return {};
    const uint8_t sc = key.scan;
    // The ten scan codes are consecutive: Ctrl+F3 gives 2 + 1 = hotkey 3.
    if (sc >= scan::CTRL_F1 && sc <= scan::CTRL_F10)
        return {SysopRequest::HotkeyCommand, sc - scan::CTRL_F1 + 1};
    switch (sc) {
    // F1 + n is the key n places after F1, so F1 + 7 is F8.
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

void applySysopKey(const SysopKeyTargets& to, KeyCode key) {
    const SysopKeyAction action = sysopKeyAction(key);
    switch (action.request) {
    case SysopRequest::HotkeyCommand:
        // Hotkey n is entry n - 1. With fewer than ten commands configured, the keys beyond the
        // list do nothing.
        if (action.hotkey >= 1 && static_cast<size_t>(action.hotkey) <= to.hotkeyCommands.size())
            to.output.sysop.askHotkeyCommand(
                to.hotkeyCommands[static_cast<size_t>(action.hotkey - 1)]);
        break;
    case SysopRequest::Kill: to.killRequested = 1; break;
    case SysopRequest::ConfigEditor: to.output.sysop.ask(SysopProgram::ConfigEditor); break;
    case SysopRequest::Designer: to.output.sysop.ask(SysopProgram::Designer); break;
    case SysopRequest::DosShell: to.output.sysop.ask(SysopProgram::DosShell); break;
    case SysopRequest::UserEditor: to.output.sysop.ask(SysopProgram::UserEditor); break;
    case SysopRequest::HangUp: to.output.endSession(); break;
    case SysopRequest::ToggleStatusLine:
        to.status.statusLineOn = !to.status.statusLineOn;
        // With the bar on, the session window stops at row 24 and leaves row 25 to it.
        to.status.sessionWindowBottom = to.status.statusLineOn ? 24 : 25;
        // Redrawn at the next refresh, not only when the time left changes.
        to.status.forceStatusRefresh = true;
        break;
    case SysopRequest::None:
    case SysopRequest::Answer:
    case SysopRequest::LocalLogin:
    case SysopRequest::Exit: break;
    }
}

} // namespace zk
