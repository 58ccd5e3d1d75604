/*
 * Types text by pushing each character, as an unsigned byte, as one key.
 */
#include "tests/support/fake_keyboard.h"

namespace zk {

void FakeKeyboard::type(std::string_view text) {
    for (char c : text)
        pushKey(asciiKey(static_cast<uint8_t>(c)));
}

} // namespace zk
