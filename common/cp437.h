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
// The CP437 byte a code point stands for: the control codes and ASCII as
// they are, every glyph the PC draws (the control range's and 127's
// included) as its byte; nothing when the PC has none.
std::optional<uint8_t> unicodeToCp437(char32_t cp);

// Why bytes are not UTF-8.
enum class Utf8Fault { None, StrayContinuation, Truncated, Overlong, Surrogate, TooLarge, BadByte };
std::string_view utf8FaultText(Utf8Fault fault); // "an overlong encoding"

// One character of strict UTF-8 at pos: shortest form only, no surrogates,
// nothing past U+10FFFF.
struct Utf8Char {
    char32_t cp = 0;
    size_t length = 0; // bytes taken; 0 on a fault
    Utf8Fault fault = Utf8Fault::None;
};
Utf8Char decodeUtf8At(std::string_view text, size_t pos);

// UTF-8 text in CP437; nothing when the UTF-8 is malformed or a character
// has no CP437 form. error (when given) then says what and where.
std::optional<std::string> utf8ToCp437(std::string_view text, std::string* error = nullptr);
// "malformed UTF-8 at byte N (why)", N counted from 1.
std::string utf8FaultMessage(Utf8Fault fault, size_t byteNumber);
// "the character U+20AC is not in the PC character set"
std::string notInCp437Message(char32_t cp);
// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t cp);

} // namespace zk
