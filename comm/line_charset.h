#pragma once

// The character set of the line. Everything the node keeps and draws is
// CP437; a caller whose terminal speaks UTF-8 gets each CP437 byte as its
// UTF-8 character on the way out, and what it types is brought back to
// CP437 on the way in. Nothing else in the node sees the difference.

#include <array>
#include <cstdint>
#include <string>

namespace zk {

enum class LineCharset : uint8_t { Cp437, Utf8 };

// "cp437", "utf8".
const char* lineCharsetName(LineCharset charset);

// One CP437 byte as it goes to a UTF-8 line: itself, or its UTF-8 form.
struct LineGlyph {
    uint8_t length = 1;
    std::array<uint8_t, 3> bytes{};
};

// Bytes that a UTF-8 line gets translated: 127 and up, and the control
// codes that a CP437 ANSI terminal shows as glyphs. NUL, BEL, BS, TAB,
// LF, FF, CR and ESC stay the controls they are, so line editing, cursor
// movement and escape sequences reach the terminal unchanged.
const std::array<bool, 256>& utf8LineTranslated();
// The UTF-8 form of every CP437 byte (the controls above as themselves).
const std::array<LineGlyph, 256>& utf8LineGlyphs();
// CP437 text as a UTF-8 line gets it.
std::string cp437ToUtf8Line(const std::string& text);

// UTF-8 from the line back to CP437, a byte at a time. A character the PC
// has no glyph for becomes '?'. Bytes that are not UTF-8 (a terminal that
// sends CP437 after all) pass through as the CP437 bytes they are, so
// nothing typed is lost.
class Utf8LineDecoder {
  public:
    // Takes one byte from the line and appends the CP437 bytes it
    // completes (none while a character is still arriving) to out.
    void take(uint8_t b, std::string& out);
    // A character cut short (the line was purged).
    void reset() { have_ = 0; }
    bool pending() const { return have_ > 0; }

  private:
    void flushRaw(std::string& out);

    std::array<uint8_t, 4> bytes_{};
    uint8_t have_ = 0;
    uint8_t need_ = 0;
};

} // namespace zk
