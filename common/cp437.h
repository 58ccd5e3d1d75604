#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zk {

// The Unicode code point of a CP437 byte as the PC screen draws it (the
// control range shows its glyphs; 0 shows as a blank).
char32_t cp437ToUnicode(uint8_t ch);
// UTF-8 of one CP437 byte.
std::string cp437ToUtf8(uint8_t ch);
// UTF-8 of CP437 text; with keepControls, bytes below 32 pass unchanged
// (for plain text output where CR and LF must stay line ends).
std::string cp437TextToUtf8(std::string_view text, bool keepControls = true);
// The CP437 byte a code point is drawn as; nothing when the PC has none.
std::optional<uint8_t> unicodeToCp437(char32_t cp);
// UTF-8 text in CP437; nothing when a character has no CP437 form or the
// UTF-8 is broken.
std::optional<std::string> utf8ToCp437(std::string_view text);
// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t cp);

} // namespace zk
