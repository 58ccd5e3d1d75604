/*
 * Ties video memory, clock and keyboard together so that waiting for a key first draws the screen.
 */
#include "ui/terminal_screen.h"

#include "comm/console_glyphs.h"
#include "platform/termination.h"

namespace zk {

TerminalScreen::TerminalScreen(Clock& base, int inFd, int outFd)
    : terminal_(inFd, outFd),
      clock_(
          base, [this] { present(); }, [this] { return display_ ? display_->redrawFd() : -1; }),
      keyboard_(clock_, inFd, cp437Glyphs()), keys_(keyboard_, clock_, [this] {
          return terminationRequested() || keyboard_.endOfInput();
      }) {
    draw_.initScreenUnit();
    // Comes last, so the clock's callbacks test for null and give -1 until it exists.
    display_ = std::make_unique<TerminalDisplay>(video_, clock_, outFd, cp437Glyphs());
}

void TerminalScreen::present() {
    if (display_) display_->present();
}

} // namespace zk
