#pragma once

// The display icon: an attributed text, a text or ANSI screen file, or a
// plain text in the icon's colours; each behind a security level, cut
// short by a key where the icon allows it, and followed by a wait for a key
// where it asks for one.

#include <cstdint>

#include "icons/icon_context.h"
#include "script/script_context.h"

namespace zk {

constexpr uint8_t DISPLAY_TEXT = 1;
constexpr uint8_t DISPLAY_FILE = 2;
constexpr uint8_t DISPLAY_PLAIN = 3;

// Icon n of the running module; returns its next.
uint16_t runDisplayIcon(IconContext& ctx, int n);

} // namespace zk
