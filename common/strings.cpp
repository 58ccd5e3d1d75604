/*
 * Turns numbers into text, pads, trims and changes the case of byte strings, and scrambles or
 * restores stored texts. No function keeps state between calls. encodeStored and decodeStored undo
 * each other, so their formulas must change together.
 */
#include "common/strings.h"

#include <cmath>

#include <fmt/format.h>

namespace zk {

std::string intToStr(int32_t value) {
    return std::to_string(value);
}

char hexDigit(int value) {
    value &= 0x0F;
    return static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10);
}

std::string hexStr(int32_t value) {
    // The unsigned cast shows a negative number as its 32-bit pattern: -1 becomes "0FFFFFFFFh".
    return fmt::format("0{:X}h", static_cast<uint32_t>(value));
}

std::string realToStr(double value, int decimals) {
    if (decimals < 0) decimals = 0;
    if (decimals > 35) decimals = 35;
    std::string out = value < 0 ? "-" : " ";
    double a = std::fabs(value);
    if (!std::isfinite(a)) return out + "0.0";
    double ip = std::floor(a);
    out += fmt::format("{:.0f}", ip);
    out += '.';
    if (decimals == 0) return out + "0";
    double frac = a - ip;
    double scaled = std::floor(frac * std::pow(10.0, decimals));
    std::string digits = fmt::format("{:.0f}", scaled);
    // Zeros at the front of the fraction are lost in the number and put back here: 1.0625 with 3
    // decimals scales to 62, then becomes "062".
    if (static_cast<int>(digits.size()) < decimals)
        digits.insert(0, static_cast<size_t>(decimals) - digits.size(), '0');
    return out + digits;
}

std::string replicate(int count, char ch) {
    return count > 0 ? std::string(static_cast<size_t>(count), ch) : std::string();
}

std::string padLeft(std::string_view text, int width, char fill) {
    // Tested before the cast, which would turn a negative width into a huge size.
    if (width <= 0) return {};
    size_t w = static_cast<size_t>(width);
    if (text.size() >= w) return std::string(text.substr(text.size() - w));
    return std::string(w - text.size(), fill) + std::string(text);
}

std::string trimBlanks(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ')
        ++b;
    while (e > b && text[e - 1] == ' ')
        --e;
    return std::string(text.substr(b, e - b));
}

std::string upperCase(std::string_view text) {
    std::string s(text);
    // Only a to z change; accented letters of the PC character set stay as they are.
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

std::string lowerCase(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// Each character is kept as (code + 0x2A7 + 13 * position) mod 65536.
std::string decodeStored(std::span<const uint16_t> words) {
    std::string out;
    // The low byte is enough, whatever wrapped at 65536: 'A' at position 1 is stored as 65 + 679 +
    // 13 = 757 and comes back as 65.
    for (size_t i = 0; i < words.size(); ++i)
        out += static_cast<char>(static_cast<uint8_t>(words[i] - 0x2A7 - 13 * i));
    return out;
}

std::vector<uint16_t> encodeStored(std::string_view text) {
    std::vector<uint16_t> out;
    for (size_t i = 0; i < text.size(); ++i)
        out.push_back(static_cast<uint16_t>(static_cast<uint8_t>(text[i]) + 0x2A7 + 13 * i));
    return out;
}

} // namespace zk
