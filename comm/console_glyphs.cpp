/*
 * Tabulates cp437ToUnicode by byte value, building a new array each call.
 */
#include "comm/console_glyphs.h"

#include "common/cp437.h"

namespace zk {

std::array<char32_t, 256> cp437Glyphs() {
    std::array<char32_t, 256> t{};
    // The counter is an int because a uint8_t would never reach 256.
    for (int i = 0; i < 256; ++i)
        t[static_cast<size_t>(i)] = cp437ToUnicode(static_cast<uint8_t>(i));
    return t;
}

} // namespace zk
