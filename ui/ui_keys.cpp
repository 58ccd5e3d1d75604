/*
 * Gives pushed-back keys first, the latest first, then waits for the keyboard.
 */
#include "ui/ui_keys.h"

namespace zk {

KeyCode UiKeys::read() {
    KeyCode key;
    if (!pushedBack_.empty()) {
        key = pushedBack_.back();
        pushedBack_.pop_back();
        return key;
    }
    for (;;) {
        if (keyboard_.takeKey(key)) return key;
        // Asked only after takeKey, so keys already waiting are delivered before the Esc.
        if (ended()) return ESCAPE_KEY;
        if (keyboard_.keyPressed()) continue;
        pollfd p{keyboard_.pollFd(), POLLIN, 0};
        if (p.fd >= 0)
            clock_.wait(std::span<pollfd>(&p, 1), WAIT_FOREVER);
        else
            clock_.wait({}, WAIT_FOREVER);
    }
}

} // namespace zk
