/*
 * Sets up one of three pairs of screen and keys: the host's terminal, a remote console on the
 * given socket, or a display without either. handOver() and takeBack() belong as a pair around a
 * child program; without a terminal they leave the screen where it is and just show it.
 */
#include "node/sysop_terminal.h"

#include <unistd.h>

#include "comm/console_glyphs.h"

namespace zk {

SysopTerminal::SysopTerminal(bool useTerminal, Keyboard* given, VideoMemory& video, Clock& clock,
                             int sysopLinkFd) {
    if (useTerminal) {
        terminal_ = std::make_unique<HostTerminal>(STDIN_FILENO, STDOUT_FILENO);
        const auto glyphs = cp437Glyphs();
        ownKeyboard_ = std::make_unique<TerminalKeyboard>(clock, STDIN_FILENO, glyphs);
        display_ = std::make_unique<TerminalDisplay>(video, clock, STDOUT_FILENO, glyphs);
    } else if (sysopLinkFd >= 0) {
        remote_ = std::make_unique<RemoteConsole>(sysopLinkFd, video, clock);
        display_ = remote_->takeDisplay();
    } else {
        display_ = std::make_unique<HeadlessDisplay>();
        if (!given) ownKeyboard_ = std::make_unique<NoKeyboard>(clock);
    }
    // A given keyboard wins even when a terminal or remote console exists. The pointer owns
    // nothing: the caller, remote_ or ownKeyboard_ keeps the object alive.
    keyboard_ = given ? given : remote_ ? &remote_->keyboard() : ownKeyboard_.get();
}

void SysopTerminal::handOver() {
    present();
    if (!terminal_) return;
    terminal_->suspend();
    // The program starts on a clear terminal, at its top.
    static constexpr char CLEAR[] = "\x1b[0m\x1b[H\x1b[2J";
    // The size less one leaves out the closing NUL.
    if (::write(terminal_->outFd(), CLEAR, sizeof CLEAR - 1) < 0) {
        // Nothing to do: the program draws its own screen anyway.
    }
}

void SysopTerminal::takeBack() {
    if (terminal_) terminal_->resume();
    display_->redrawAll();
    present();
}

void SysopTerminal::present() {
    if (hooks.presentScreen) hooks.presentScreen();
    display_->present();
}

} // namespace zk
