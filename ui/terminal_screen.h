#pragma once

#include <memory>

#include "common/screen_draw.h"
#include "platform/clock.h"
#include "platform/host_display.h"
#include "platform/host_keyboard.h"
#include "platform/host_terminal.h"
#include "platform/video_memory.h"
#include "ui/ui_keys.h"

namespace zk {

// The sysop's terminal for a full-screen tool, as the node's console has
// it: the 80 x 25 video memory drawn by the host display before every wait
// (with the notice on a smaller terminal), the terminal's keys decoded into
// PC keys, and the terminal put back however the program ends. main
// installs the termination handlers first; a termination request or the
// end of the terminal's input ends the keys.
class TerminalScreen {
  public:
    TerminalScreen(Clock& base, int inFd, int outFd);
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    VideoMemory& video() { return video_; }
    ScreenDraw& draw() { return draw_; }
    UiKeys& keys() { return keys_; }
    Clock& clock() { return clock_; }
    // Shows the screen now (the keys do it before they wait).
    void present();

  private:
    VideoMemory video_;
    ScreenDraw draw_{video_};
    HostTerminal terminal_;
    PresentingClock clock_;
    std::unique_ptr<TerminalDisplay> display_;
    TerminalKeyboard keyboard_;
    UiKeys keys_;
};

} // namespace zk
