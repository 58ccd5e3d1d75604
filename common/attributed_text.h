#pragma once

// Texts as the sysop writes them, in module sources, definition
// descriptions and the configuration editor alike: UTF-8 with the PC's
// glyphs, C escapes for control bytes and, in attributed texts, a colour
// markup that sets the attribute of the characters that follow:
//   {yellow}  {white/blue}  {blink lightred/cyan}  {#1E}  {14}
// ({N} is the attribute byte in decimal; the text starts in light grey on
// black). Escapes: \e \r \n \t \0 \xHH \" \\ and \{ \} ({{ is a brace too).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/cp437.h"

namespace zk {

constexpr uint8_t DEFAULT_ATTRIBUTE = 0x07;

// "black" .. "white" for the PC colours 0..15.
std::string_view colourName(uint8_t colour);
// A colour below limit by name (any case, "grey" or "gray") or decimal.
std::optional<uint8_t> colourNamed(std::string_view name, int limit);
// The attribute of what is inside a markup's braces.
std::optional<uint8_t> parseAttributeMarkup(std::string_view spec);
// The markup of an attribute: "{yellow/blue}", "{blink white}".
std::string attributeMarkup(uint8_t attr);

struct TextDecoded {
    std::string bytes;                // CP437; for an attributed text character/attribute pairs
    std::string error;                // empty when the text was read
    size_t errorAt = 0;               // offset of the fault in the text
    Utf8Fault utf8 = Utf8Fault::None; // set when the fault is malformed UTF-8
    bool ok() const { return error.empty(); }
};

// A text in CP437 bytes; with attributed, pairs whose attributes come from
// the markup. Control characters must be written as escapes.
TextDecoded decodeText(std::string_view text, bool attributed);

// The text of CP437 bytes (pairs when attributed), which decodes back to
// the same bytes; inQuotes escapes '"' for a double-quoted string. An
// attributed text names its first colour; an odd last byte is dropped.
std::string encodeText(std::string_view bytes, bool attributed, bool inQuotes);

} // namespace zk
