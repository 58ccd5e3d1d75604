/*
 * Turns sysop-written UTF-8 text into CP437 bytes and back. decodeText walks the text once,
 * carrying a current attribute that each colour markup replaces, and gives up at the first fault.
 * encodeText goes the other way and writes a markup where the attribute changes. Both directions
 * take colour names from one table, so what attributeMarkup writes, parseAttributeMarkup reads
 * back to the same byte. Nothing is kept between calls.
 */
#include "common/attributed_text.h"

#include <algorithm>
#include <array>

#include "common/cp437.h"

namespace zk {

namespace {

// A name's index is its colour number, so reordering the table changes the bytes that texts decode
// to. Backgrounds use just the first eight.
constexpr std::array<std::string_view, 16> COLOUR_NAMES = {
    "black",    "blue",         "green",    "cyan",      "red",        "magenta",
    "brown",    "lightgray",    "darkgray", "lightblue", "lightgreen", "lightcyan",
    "lightred", "lightmagenta", "yellow",   "white"};

// Trims spaces but not tabs, and lowers ASCII letters without consulting the locale.
std::string lowerTrimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Refusing more than three characters keeps v at 999 or less, so it cannot overflow. Leading zeros
// count as characters: "007" gives 7, "0014" is refused. A sign is refused too.
std::optional<int> decimal(std::string_view s, int max) {
    if (s.empty() || s.size() > 3) return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > max) return std::nullopt;
    return v;
}

} // namespace

std::string_view colourName(uint8_t colour) {
    return colour < COLOUR_NAMES.size() ? COLOUR_NAMES[colour] : std::string_view();
}

// With limit 8, "yellow" (14) is not reached by the loop, is no number either, and so yields
// nothing.
std::optional<uint8_t> colourNamed(std::string_view name, int limit) {
    std::string n = lowerTrimmed(name);
    // Replacing inside the name also covers "lightgrey" and "darkgrey".
    if (size_t g = n.find("grey"); g != std::string::npos) n.replace(g, 4, "gray");
    for (int i = 0; i < limit && i < static_cast<int>(COLOUR_NAMES.size()); ++i)
        if (COLOUR_NAMES[static_cast<size_t>(i)] == n) return static_cast<uint8_t>(i);
    if (auto v = decimal(n, limit - 1)) return static_cast<uint8_t>(*v);
    return std::nullopt;
}

std::optional<uint8_t> parseAttributeMarkup(std::string_view spec) {
    std::string s = lowerTrimmed(spec);
    // "#1E" gives 1 * 16 + 14 = 0x1E, yellow on blue. A "#" with any other number of digits falls
    // through and fails as a colour name.
    if (s.size() == 3 && s[0] == '#') {
        int hi = hexValue(s[1]), lo = hexValue(s[2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        return static_cast<uint8_t>(hi * 16 + lo);
    }
    // A lone number is the attribute byte ({14} is yellow on black).
    if (auto v = decimal(s, 255)) return static_cast<uint8_t>(*v);
    // From here a number is a colour, not the whole attribute byte: "14/1" gives 14 | 1 << 4 =
    // 0x1E, and "blink 14" gives 0x8E.
    uint8_t attr = 0;
    // The prefix needs its space, so a lone "blink" is looked up as a colour and refused.
    if (s.rfind("blink ", 0) == 0) {
        attr = 0x80;
        s.erase(0, 6);
    }
    // Without a slash the position is npos, and substr then takes the whole string as the
    // foreground.
    size_t slash = s.find('/');
    std::optional<uint8_t> fg = colourNamed(s.substr(0, slash), 16);
    if (!fg) return std::nullopt;
    attr = static_cast<uint8_t>(attr | *fg);
    if (slash != std::string::npos) {
        // The limit of 8 keeps the background in bits 4 to 6, clear of the blink bit: "blink
        // lightred/cyan" is 0x80 | 12 | 3 << 4 = 0xBC.
        std::optional<uint8_t> bg = colourNamed(s.substr(slash + 1), 8);
        if (!bg) return std::nullopt;
        attr = static_cast<uint8_t>(attr | (*bg << 4));
    }
    return attr;
}

// A black background is left out, since the parser leaves those bits zero when there is no slash:
// 0x07 becomes "{lightgray}", 0x9E becomes "{blink yellow/blue}".
std::string attributeMarkup(uint8_t attr) {
    std::string out = "{";
    if (attr & 0x80) out += "blink ";
    out += COLOUR_NAMES[attr & 15];
    if ((attr >> 4) & 7) {
        out += '/';
        out += COLOUR_NAMES[(attr >> 4) & 7];
    }
    return out + "}";
}

TextDecoded decodeText(std::string_view raw, bool attributed) {
    TextDecoded out;
    uint8_t attr = DEFAULT_ATTRIBUTE;
    // Captures attr by reference, so a markup met later changes the attribute paired with the
    // characters after it.
    auto emit = [&](uint8_t b) {
        out.bytes += static_cast<char>(b);
        if (attributed) out.bytes += static_cast<char>(attr);
    };
    // Drops what was decoded so far, so a failed result carries no partial text.
    auto fail = [&](size_t at, std::string message) {
        out.bytes.clear();
        out.error = std::move(message);
        out.errorAt = at;
        return out;
    };
    for (size_t i = 0; i < raw.size();) {
        unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c == '\\') {
            if (i + 1 >= raw.size()) return fail(i, "a \"\\\" ends the text");
            char e = raw[i + 1];
            switch (e) {
            case 'e': emit(27); break;
            case 'r': emit(13); break;
            case 'n': emit(10); break;
            case 't': emit(9); break;
            case '0': emit(0); break;
            case '\\':
            case '"':
            case '{':
            case '}': emit(static_cast<uint8_t>(e)); break;
            case 'x': {
                // A digit beyond the end of the text counts as a bad digit, so "\x4" at the end
                // fails without reading past it.
                int hi = i + 2 < raw.size() ? hexValue(raw[i + 2]) : -1;
                int lo = i + 3 < raw.size() ? hexValue(raw[i + 3]) : -1;
                if (hi < 0 || lo < 0) return fail(i, "\"\\x\" must be followed by two hex digits");
                emit(static_cast<uint8_t>(hi * 16 + lo));
                // Together with the shared step of 2 below, this skips the four characters of
                // "\xHH".
                i += 2;
                break;
            }
            default: {
                // The escape as written, a whole UTF-8 character if it is one.
                Utf8Char ch = decodeUtf8At(raw, i + 1);
                size_t len = ch.length ? ch.length : 1;
                return fail(i, "unknown escape \"\\" + std::string(raw.substr(i + 1, len)) + "\"");
            }
            }
            i += 2;
            continue;
        }
        // In a plain text braces are ordinary characters. In an attributed one a lone "}" outside
        // a markup is ordinary too and passes through to the glyph conversion.
        if (attributed && c == '{') {
            if (i + 1 < raw.size() && raw[i + 1] == '{') {
                emit('{');
                i += 2;
                continue;
            }
            size_t close = raw.find('}', i);
            if (close == std::string_view::npos)
                return fail(i, "a colour \"{\" is not closed with \"}\"");
            std::string_view spec = raw.substr(i + 1, close - i - 1);
            std::optional<uint8_t> a = parseAttributeMarkup(spec);
            if (!a) return fail(i, "unknown colour \"{" + std::string(spec) + "}\"");
            attr = *a;
            i = close + 1;
            continue;
        }
        // This also refuses raw tabs and line breaks, so a text that spans lines has to spell them
        // as escapes.
        if (c < 32) return fail(i, "a control character in a text; write it as an escape");
        Utf8Char ch = decodeUtf8At(raw, i);
        if (ch.fault != Utf8Fault::None) {
            out.utf8 = ch.fault;
            return fail(i, utf8FaultMessage(ch.fault, i + 1));
        }
        std::optional<uint8_t> b = unicodeToCp437(ch.cp);
        if (!b) return fail(i, notInCp437Message(ch.cp));
        emit(*b);
        i += ch.length;
    }
    return out;
}

namespace {

// Writes one byte in a form decodeText reads back. The order of the tests matters: the named
// escapes come first, so the hex form is left for the other control bytes.
void appendEscaped(std::string& out, uint8_t b, bool attributed, bool inQuotes) {
    switch (b) {
    case 27: out += "\\e"; return;
    case 13: out += "\\r"; return;
    case 10: out += "\\n"; return;
    case 9: out += "\\t"; return;
    // Unambiguous even before a digit, because decodeText takes a single character after the
    // backslash: "\05" is byte 0 followed by "5".
    case 0: out += "\\0"; return;
    case '\\': out += "\\\\"; return;
    default: break;
    }
    if ((inQuotes && b == '"') || (attributed && (b == '{' || b == '}'))) {
        out += '\\';
        out += static_cast<char>(b);
        return;
    }
    // Controls, and the two glyphs a reader could not tell from others
    // (127 and the blank 255), as hex.
    if (b < 32 || b == 127 || b == 255) {
        // Two digits are written even for small values, as decodeText demands: byte 1 becomes
        // "\x01".
        static const char* HEX = "0123456789ABCDEF";
        out += "\\x";
        out += HEX[b >> 4];
        out += HEX[b & 15];
        return;
    }
    if (b < 128) {
        out += static_cast<char>(b);
        return;
    }
    appendUtf8(out, cp437ToUnicode(b));
}

} // namespace

std::string encodeText(std::string_view bytes, bool attributed, bool inQuotes) {
    std::string out;
    if (!attributed) {
        for (char c : bytes)
            appendEscaped(out, static_cast<uint8_t>(c), false, inQuotes);
        return out;
    }
    // No byte equals -1, so the first pair writes its markup even when it has the default
    // attribute.
    int current = -1;
    // The pairs A 07, B 07, C 1E become "{lightgray}AB{yellow/blue}C".
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint8_t attr = static_cast<uint8_t>(bytes[i + 1]);
        if (attr != current) {
            out += attributeMarkup(attr);
            current = attr;
        }
        appendEscaped(out, static_cast<uint8_t>(bytes[i]), true, inQuotes);
    }
    return out;
}

} // namespace zk
