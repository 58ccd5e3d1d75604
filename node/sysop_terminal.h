#pragma once

// The sysop's side of the node: the display video memory is drawn on and the
// local keyboard, from the host's terminal or, headless, none of either.

#include <functional>
#include <memory>

#include "platform/clock.h"
#include "platform/host_display.h"
#include "platform/host_keyboard.h"
#include "platform/host_terminal.h"
#include "platform/remote_console.h"
#include "platform/video_memory.h"

namespace zk {

// What the parts not built yet must do on the way out.
struct ExitHooks {
    std::function<void()> presentScreen; // draw the screen on the display now
};

class SysopTerminal {
  public:
    // useTerminal: draw on the terminal of standard input and output and read
    // its keys; given: the keyboard to read instead (tests), or none;
    // sysopLinkFd (without a terminal): the listening socket of the sysop's
    // watchers (platform/remote_console.h), or -1.
    SysopTerminal(bool useTerminal, Keyboard* given, VideoMemory& video, Clock& clock,
                  int sysopLinkFd = -1);
    SysopTerminal(const SysopTerminal&) = delete;
    SysopTerminal& operator=(const SysopTerminal&) = delete;

    Keyboard& keyboard() { return *keyboard_; }
    Display& display() { return *display_; }
    // Shows the screen now.
    void present();
    // A terminal is there (not headless).
    bool hasTerminal() const { return terminal_ != nullptr; }
    // Hands the terminal to a child program (the screen shown, the terminal
    // out of raw mode) and takes it back (raw again, the whole screen drawn
    // anew).
    void handOver();
    void takeBack();
    // Whether anyone sees the screen: the host's terminal, or a watcher.
    bool screenSeen() const { return terminal_ || (remote_ && remote_->watchers() > 0); }

    ExitHooks hooks;

  private:
    std::unique_ptr<RemoteConsole> remote_; // outlives the display it hands out
    std::unique_ptr<HostTerminal> terminal_;
    std::unique_ptr<Keyboard> ownKeyboard_;
    Keyboard* keyboard_ = nullptr;
    std::unique_ptr<Display> display_;
};

} // namespace zk
