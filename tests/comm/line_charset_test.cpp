/*
 * Checks the translation between CP437 and UTF-8, first as bare functions and then through a link
 * with a fake port. Output goes byte by byte to its UTF-8 form, and input passes through a decoder
 * that holds an unfinished character until its remaining bytes come. The link tests switch the
 * charset while running and check that held bytes neither count as a key nor outlive a purge.
 */
#include "comm/line_charset.h"

#include <gtest/gtest.h>

#include "comm/port.h"
#include "common/cp437.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_port.h"

namespace zk {
namespace {

// Feeds one byte at a time, as a line would, into a fresh decoder, so no held bytes carry over
// from one call to the next.
std::string decodeAll(std::string_view line) {
    Utf8LineDecoder d;
    std::string out;
    for (char c : line)
        d.take(static_cast<uint8_t>(c), out);
    return out;
}

TEST(Utf8Line, EveryCp437ByteGoesOutAsItsGlyphAndComesBackWhole) {
    // The length is given because the text starts with a NUL, which would otherwise end it at
    // once.
    const std::string kept = std::string("\0\a\b\t\n\f\r\x1b", 8);
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const std::string line = cp437ToUtf8Line(one);
        const bool control = kept.find(static_cast<char>(b)) != std::string::npos;
        // Printable ASCII and the kept controls go out as themselves. 127 is left out on purpose:
        // it has a glyph, so it is translated like the bytes from 128 up.
        if (b < 127 && (b >= 32 || control))
            EXPECT_EQ(line, one) << b;
        else
            EXPECT_EQ(line, cp437ToUtf8(static_cast<uint8_t>(b))) << b;
        // The table must be true for exactly those bytes whose line form differs from the byte
        // itself.
        EXPECT_EQ(utf8LineTranslated()[b], line != one) << b;
        EXPECT_EQ(decodeAll(line), one) << b;
    }
}

TEST(Utf8Line, BoxAndBlockCharactersAndShownControls) {
    struct Case {
        uint8_t cp437;
        const char* utf8;
    } cases[] = {
        {0xC9, "╔"},      {0xCD, "═"}, {0xBB, "╗"}, {0xBA, "║"}, {0xC8, "╚"}, {0xBC, "╝"},
        {0xDA, "┌"},      {0xC4, "─"}, {0xBF, "┐"}, {0xB3, "│"}, {0xC0, "└"}, {0xD9, "┘"},
        {0xC5, "┼"},      {0xCE, "╬"}, {0xB0, "░"}, {0xB1, "▒"}, {0xB2, "▓"}, {0xDB, "█"},
        {0xDC, "▄"},      {0xDF, "▀"}, {0xFE, "■"}, {0x01, "☺"}, {0x03, "♥"}, {0x0E, "♫"},
        {0x10, "►"},      {0x18, "↑"}, {0x1A, "→"}, {0x7F, "⌂"}, {0x82, "é"}, {0xE1, "ß"},
        {0xFF, "\u00A0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cp437ToUtf8Line(std::string(1, static_cast<char>(c.cp437))), c.utf8)
            << int(c.cp437);
    // An ANSI screen keeps its escape sequences and line ends.
    EXPECT_EQ(cp437ToUtf8Line("\x1b[1;33m\xC9\xCD\xBB\r\n"), "\x1b[1;33m╔═╗\r\n");
}

// Two rules show here: a valid character without a CP437 glyph becomes a single "?", however many
// bytes it took, and bytes that form no valid UTF-8 pass through unchanged. In E2 C3 A9 the new
// lead C3 ends the wait for E2, which comes out raw, and C3 A9 then gives 0x82.
TEST(Utf8Line, InputThatIsNotCp437OrNotUtf8) {
    struct Case {
        const char* name;
        std::string line;
        std::string cp437;
    } cases[] = {
        {"ASCII", "abc\r", "abc\r"},
        {"accented letter", "\xC3\xA9", "\x82"},
        {"box character", "\xE2\x95\x90", "\xCD"},
        {"no PC glyph", "\xE2\x82\xAC", "?"},
        {"four bytes, no PC glyph", "\xF0\x9F\x98\x80x", "?x"},
        {"a CP437 byte sent raw", "\x82\x84", "\x82\x84"},
        {"lead byte cut short by ASCII",
         "\xC3"
         "A",
         "\xC3"
         "A"},
        {"lead byte then a new lead", "\xE2\xC3\xA9", "\xE2\x82"},
        {"overlong", "\xC0\x80", "\xC0\x80"},
        {"surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
        {"cursor key", "\x1b[A", "\x1b[A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeAll(c.line), c.cp437) << c.name;
}

// The members depend on their order: link needs clock, and port refers to the fake driver
// installed in link.
struct Utf8LinkTest : ::testing::Test {
    FakeClock clock;
    FossilLink link{clock};
    FakePort& port = useFakePort(link);
};

TEST_F(Utf8LinkTest, OutputIsTranslatedOnlyOnAUtf8Line) {
    const std::string screen = "\x1b[0m\xDA\xC4\xBF ok\r\n";
    for (char c : screen)
        fossilTransmit(link, static_cast<uint8_t>(c));
    EXPECT_EQ(port.takeSent(), screen);
    fossilSetCharset(link, LineCharset::Utf8);
    for (char c : screen)
        fossilTransmit(link, static_cast<uint8_t>(c));
    EXPECT_EQ(port.takeSent(), "\x1b[0m┌─┐ ok\r\n");
    fossilSetCharset(link, LineCharset::Cp437);
    fossilTransmit(link, 0xB3);
    EXPECT_EQ(port.takeSent(), "\xB3");
}

TEST_F(Utf8LinkTest, InputArrivesAsCp437AndAHalfCharacterIsNoKeyYet) {
    fossilSetCharset(link, LineCharset::Utf8);
    port.pushInput("a\xC3");
    ASSERT_TRUE(fossilDataReady(link));
    EXPECT_EQ(fossilReadByte(link), 'a');
    // The rest of é has not come: no key, and a wait does not return at once.
    EXPECT_FALSE(fossilDataReady(link));
    const int64_t t0 = clock.monotonicMs();
    // A result of 0 with the clock at the deadline shows that the held C3 did not wake the wait.
    EXPECT_EQ(fossilWait(link, {}, t0 + 500), 0);
    EXPECT_GE(clock.monotonicMs(), t0 + 500);
    // A9 completes the held C3 to é, 0x82 in CP437, and the next three bytes are one whole
    // character, ║, 0xBA.
    port.pushInput("\xA9\xE2\x95\x91");
    ASSERT_TRUE(fossilDataReady(link));
    EXPECT_EQ(fossilReadByte(link), 0x82);
    EXPECT_EQ(fossilReadByte(link), 0xBA);
    EXPECT_FALSE(fossilDataReady(link));
    // A purge drops a character half come.
    port.pushInput("\xE2\x95");
    // Asking for data first lets the link take in the two bytes, so the purge has to clear the
    // decoder as well as the port.
    EXPECT_FALSE(fossilDataReady(link));
    fossilPurgeInput(link);
    port.pushInput("x");
    ASSERT_TRUE(fossilDataReady(link));
    EXPECT_EQ(fossilReadByte(link), 'x');
}

TEST_F(Utf8LinkTest, TheSettingWinsOverWhatTheLineAnnounces) {
    EXPECT_EQ(fossilKnownCharset(link), std::nullopt);
    port.charsetChoice = CharsetChoice::Utf8;
    EXPECT_EQ(fossilKnownCharset(link), LineCharset::Utf8);
    port.charsetChoice = CharsetChoice::Cp437;
    EXPECT_EQ(fossilKnownCharset(link), LineCharset::Cp437);
}

} // namespace
} // namespace zk
