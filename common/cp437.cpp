/*
 * Translates between CP437 bytes, Unicode code points and UTF-8 through two glyph tables and a
 * strict decoder. Text going to CP437 is decoded one character at a time by decodeUtf8At, and
 * unicodeToCp437 then looks up each code point; the first failure in either step gives up the
 * whole result. Text coming back maps bytes through cp437ToUnicode and is spelled out by
 * appendUtf8. The functions share only constant tables, so they need no set order of calls.
 */
#include "common/cp437.h"

namespace zk {

namespace {

// Indexed by the byte itself. Entry 0 is a plain space, so byte 0 comes back from a round trip as
// 32, while byte 13 becomes U+266A and returns as 13.
constexpr char32_t LOW[32] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};

// Indexed by the byte minus 128: byte 0xE1 is entry 97, U+00DF. The order is the mapping, so an
// entry moved here changes both directions.
constexpr char32_t HIGH[128] = {
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0'};

} // namespace

char32_t cp437ToUnicode(uint8_t ch) {
    if (ch < 32) return LOW[ch];
    if (ch == 127) return U'\u2302';
    if (ch < 128) return ch;
    return HIGH[ch - 128];
}

// ASCII is answered before the tables are searched, so control codes pass through as themselves
// and a space gives 32, never 0.
std::optional<uint8_t> unicodeToCp437(char32_t cp) {
    if (cp < 128) return static_cast<uint8_t>(cp);
    if (cp == U'\u2302') return 127;
    for (int b = 1; b < 32; ++b)
        if (LOW[b] == cp) return static_cast<uint8_t>(b);
    for (int b = 128; b < 256; ++b)
        if (HIGH[b - 128] == cp) return static_cast<uint8_t>(b);
    return std::nullopt;
}

std::string_view utf8FaultText(Utf8Fault fault) {
    switch (fault) {
    case Utf8Fault::None: return "";
    case Utf8Fault::StrayContinuation: return "a continuation byte without its lead byte";
    case Utf8Fault::Truncated: return "a lead byte without its continuation";
    case Utf8Fault::Overlong: return "an overlong encoding";
    case Utf8Fault::Surrogate: return "a surrogate code point";
    case Utf8Fault::TooLarge: return "a code point past U+10FFFF";
    case Utf8Fault::BadByte: return "a byte that UTF-8 never uses";
    }
    return "";
}

// pos must lie inside s, since the lead byte is read without a bounds check.
Utf8Char decodeUtf8At(std::string_view s, size_t pos) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    Utf8Char out;
    unsigned char c = byte(pos);
    if (c < 0x80) return {c, 1, Utf8Fault::None};
    if (c < 0xC0) return {0, 0, Utf8Fault::StrayContinuation};
    // 0xC0 and 0xC1 could only spell values below 0x80, which one byte already holds: C1 BF would
    // be 0x7F.
    if (c < 0xC2) return {0, 0, Utf8Fault::Overlong};
    if (c > 0xF4) return {0, 0, Utf8Fault::BadByte};
    size_t extra = c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes. E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
    char32_t cp = c & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
        // The size test comes first, so a sequence cut off by the end of the text is never read
        // past it.
        if (pos + k >= s.size() || (byte(pos + k) & 0xC0) != 0x80)
            return {0, 0, Utf8Fault::Truncated};
        cp = (cp << 6) | (byte(pos + k) & 0x3F);
    }
    // The shortest form only, so each character has one spelling.
    constexpr char32_t LEAST[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < LEAST[extra]) return {0, 0, Utf8Fault::Overlong};
    if (cp >= 0xD800 && cp <= 0xDFFF) return {0, 0, Utf8Fault::Surrogate};
    // Still needed after the lead byte test, because F4 90 80 80 decodes to 0x110000.
    if (cp > 0x10FFFF) return {0, 0, Utf8Fault::TooLarge};
    out.cp = cp;
    out.length = extra + 1;
    return out;
}

std::string utf8FaultMessage(Utf8Fault fault, size_t byteNumber) {
    return "malformed UTF-8 at byte " + std::to_string(byteNumber) + " (" +
           std::string(utf8FaultText(fault)) + ")";
}

std::string notInCp437Message(char32_t cp) {
    static const char* HEX = "0123456789ABCDEF";
    std::string digits;
    // Takes hex digits from the low end and pads to four: 0x41 gives "0041", 0x1F600 gives
    // "1F600".
    for (char32_t v = cp; v || digits.size() < 4; v >>= 4)
        digits.insert(digits.begin(), HEX[v & 15]);
    return "the character U+" + digits + " is not in the PC character set";
}

std::optional<std::string> utf8ToCp437(std::string_view s, std::string* error) {
    std::string out;
    // Enough for any input, as each character takes at least one byte of UTF-8 and gives exactly
    // one byte here.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        Utf8Char ch = decodeUtf8At(s, i);
        if (ch.fault != Utf8Fault::None) {
            if (error) *error = utf8FaultMessage(ch.fault, i + 1);
            return std::nullopt;
        }
        auto b = unicodeToCp437(ch.cp);
        if (!b) {
            if (error) *error = notInCp437Message(ch.cp);
            return std::nullopt;
        }
        out += static_cast<char>(*b);
        i += ch.length;
    }
    return out;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string cp437ToUtf8(uint8_t ch) {
    std::string s;
    appendUtf8(s, cp437ToUnicode(ch));
    return s;
}

std::string cp437TextToUtf8(std::string_view text, bool keepControls) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        uint8_t b = static_cast<uint8_t>(c);
        // With keepControls a 13 stays a carriage return; without it, it becomes the glyph U+266A.
        // Byte 127 becomes U+2302 either way.
        if (keepControls && b < 32)
            out += c;
        else
            appendUtf8(out, cp437ToUnicode(b));
    }
    return out;
}

} // namespace zk
