/*
 * Converts between the CP437 used inside the node and a UTF-8 line. Outgoing bytes are looked up
 * in two tables that are built together on first use and do not change afterwards. Incoming bytes
 * pass through Utf8LineDecoder::take(), which collects a character in bytes_ until have_ reaches
 * need_ and then appends one CP437 byte, or the raw bytes if they form no valid character.
 */
#include "comm/line_charset.h"

#include <string_view>

#include "common/cp437.h"

namespace zk {

namespace {

constexpr bool keptControl(int b) {
    return b == 0 || b == 7 || b == 8 || b == 9 || b == 10 || b == 12 || b == 13 || b == 27;
}

struct Utf8Tables {
    std::array<bool, 256> translated{};
    std::array<LineGlyph, 256> glyphs{};

    Utf8Tables() {
        for (int b = 0; b < 256; ++b) {
            LineGlyph& g = glyphs[b];
            // An untranslated byte keeps this and the default length 1, so its glyph is the byte
            // itself. Translated ones are overwritten below: 0x82 becomes C3 A9.
            g.bytes[0] = static_cast<uint8_t>(b);
            translated[b] = (b < 32 && !keptControl(b)) || b >= 127;
            if (!translated[b]) continue;
            std::string u;
            appendUtf8(u, cp437ToUnicode(static_cast<uint8_t>(b)));
            g.length = static_cast<uint8_t>(u.size());
            for (size_t i = 0; i < u.size(); ++i)
                g.bytes[i] = static_cast<uint8_t>(u[i]);
        }
    }
};

const Utf8Tables& tables() {
    static const Utf8Tables t;
    return t;
}

} // namespace

const char* lineCharsetName(LineCharset charset) {
    return charset == LineCharset::Utf8 ? "utf8" : "cp437";
}

const std::array<bool, 256>& utf8LineTranslated() {
    return tables().translated;
}

const std::array<LineGlyph, 256>& utf8LineGlyphs() {
    return tables().glyphs;
}

std::string cp437ToUtf8Line(const std::string& text) {
    const auto& glyphs = utf8LineGlyphs();
    std::string out;
    // A first guess, not a limit: box-drawing characters take three bytes, and the string then
    // grows.
    out.reserve(text.size() * 2);
    for (char c : text) {
        const LineGlyph& g = glyphs[static_cast<uint8_t>(c)];
        out.append(reinterpret_cast<const char*>(g.bytes.data()), g.length);
    }
    return out;
}

void Utf8LineDecoder::flushRaw(std::string& out) {
    out.append(reinterpret_cast<const char*>(bytes_.data()), have_);
    have_ = 0;
}

// C3 sets have_ to 1 and need_ to 2; A9 completes the character, and 0x82 is appended.
void Utf8LineDecoder::take(uint8_t b, std::string& out) {
    if (have_ > 0) {
        // The byte that breaks a character off is not used up here. It goes on to the tests below,
        // so it can start a new character: C3 then 41 gives both bytes unchanged.
        if ((b & 0xC0) != 0x80) {
            // The character broke off: what came of it is kept as it was.
            flushRaw(out);
        } else {
            bytes_[have_++] = b;
            if (have_ < need_) return;
            const std::string_view seq(reinterpret_cast<const char*>(bytes_.data()), have_);
            const Utf8Char ch = decodeUtf8At(seq, 0);
            if (ch.fault != Utf8Fault::None) {
                flushRaw(out);
                return;
            }
            have_ = 0;
            const auto cp437 = unicodeToCp437(ch.cp);
            out += cp437 ? static_cast<char>(*cp437) : '?';
            return;
        }
    }
    // C0, C1 and F5 upwards never start a valid UTF-8 character, so they pass straight through. E2
    // would set need_ to 3.
    if (b >= 0xC2 && b <= 0xF4) {
        bytes_[0] = b;
        have_ = 1;
        need_ = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        return;
    }
    out += static_cast<char>(b);
}

} // namespace zk
