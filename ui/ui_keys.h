#pragma once

#include <functional>
#include <vector>

#include "platform/clock.h"
#include "platform/host_keyboard.h"

namespace zk {

// The keys the sysop's screens read: whole PC keys from the keyboard. Once
// the keys have ended (the terminal went away, the program was asked to end)
// every read gives Esc at once, so that each screen unwinds to its caller.
class UiKeys {
  public:
    // ended is asked before every wait; none: the keys never end.
    UiKeys(Keyboard& keyboard, Clock& clock, std::function<bool()> ended = {})
        : keyboard_(keyboard), clock_(clock), ended_(std::move(ended)) {}

    KeyCode read();
    // A key read again by the next read (a list hands the first key of an
    // edit to the field it opens).
    void unread(KeyCode key) { pushedBack_.push_back(key); }
    bool ended() const { return ended_ && ended_(); }
    Keyboard& keyboard() { return keyboard_; }

  private:
    Keyboard& keyboard_;
    Clock& clock_;
    std::function<bool()> ended_;
    std::vector<KeyCode> pushedBack_;
};

constexpr KeyCode ESCAPE_KEY{27, scan::ESCAPE};
constexpr KeyCode ENTER_KEY{13, scan::ENTER};
// Ctrl+Enter as the PC keyboard gives it.
constexpr KeyCode CTRL_ENTER_KEY{10, scan::ENTER};

inline bool isExtended(KeyCode k, uint8_t scanCode) {
    return k.ascii == 0 && k.scan == scanCode;
}

} // namespace zk
