#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

// Texts are byte strings in the PC character set; a stored text holds at
// most 255 of them.
constexpr size_t MAX_TEXT = 255;

std::string intToStr(int32_t value);
char hexDigit(int value);
// Hexadecimal digits after one leading 0, then "h": 255 -> "0FFh", 0 -> "00h".
std::string hexStr(int32_t value);
// Sign (" " or "-"), integer part, ".", the fraction truncated to decimals
// digits (just "0" for none): realToStr(-0.5, 3) -> "-0.500".
std::string realToStr(double value, int decimals);
std::string replicate(int count, char ch);
// Right-aligned in width: fill in front, or the last width characters.
std::string padLeft(std::string_view text, int width, char fill);
// Without leading and trailing blanks (character 32 only).
std::string trimBlanks(std::string_view text);
std::string upperCase(std::string_view text);
std::string lowerCase(std::string_view text);
// Text kept as one scrambled 16-bit word per character (credit lines).
std::string decodeStored(std::span<const uint16_t> words);
std::vector<uint16_t> encodeStored(std::string_view text);
// The text cut to at most n bytes.
inline std::string cutTo(std::string_view text, size_t n) {
    return std::string(text.substr(0, n));
}

} // namespace zk
