#pragma once

#include <array>

namespace zk {

// The Unicode character the PC screen shows for each byte, as the host
// display and the host keyboard take it.
std::array<char32_t, 256> cp437Glyphs();

} // namespace zk
