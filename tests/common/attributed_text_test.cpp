/*
 * Checks the conversion between bytes of the PC character set, plain or paired with a colour
 * attribute, and their editable text form. The first two tests make round trips, so a change to
 * one direction that the other does not follow shows up. The table tests then pin exact results,
 * including the message and position for a refused text.
 */
#include "common/attributed_text.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

TEST(AttributedText, EveryByteComesBackThroughItsText) {
    for (int b = 0; b < 256; ++b) {
        std::string one(1, static_cast<char>(b));
        for (bool inQuotes : {false, true}) {
            std::string text = encodeText(one, false, inQuotes);
            TextDecoded back = decodeText(text, false);
            EXPECT_EQ(back.error, "") << b << " as " << text;
            EXPECT_EQ(back.bytes, one) << b << " as " << text;
            if (inQuotes && b == '"') {
                // Inside quotes a bare quote character would end the string, so it has to come out
                // as a backslash and a quote.
                EXPECT_EQ(text, "\\\"");
            }
        }
        // And as a character in every attribute.
        for (int a = 0; a < 256; a += 17) {
            // The braces build a two-character string from a list, so a zero byte or a zero
            // attribute is kept rather than ending the string.
            std::string pair{static_cast<char>(b), static_cast<char>(a)};
            std::string text = encodeText(pair, true, true);
            EXPECT_EQ(decodeText(text, true).bytes, pair) << b << "/" << a << " as " << text;
        }
    }
}

TEST(AttributedText, EveryAttributeHasAMarkupThatReadsBack) {
    for (int a = 0; a < 256; ++a) {
        std::string m = attributeMarkup(static_cast<uint8_t>(a));
        // Taking off the two braces needs at least one character between them; on a shorter string
        // the size minus 2 could wrap round.
        ASSERT_GE(m.size(), 3u);
        EXPECT_EQ(parseAttributeMarkup(std::string_view(m).substr(1, m.size() - 2)), a) << m;
    }
    EXPECT_EQ(attributeMarkup(0x07), "{lightgray}");
    EXPECT_EQ(attributeMarkup(0x1F), "{white/blue}");
    // 0xCE splits into the blink bit 0x80, background 4 (red) in the next three bits and
    // foreground 14 (yellow) in the low four. A black background is left out, as in 0x07.
    EXPECT_EQ(attributeMarkup(0xCE), "{blink yellow/red}");
}

TEST(AttributedText, MarkupForms) {
    struct Case {
        const char* spec;
        std::optional<uint8_t> attr;
    };
    // A number alone is the whole attribute, so 30 gives 0x1E, but beside a slash or "blink" it is
    // a colour: 7/1 gives 1 * 16 + 7 = 0x17. White is refused as a background because 15 does not
    // fit in three bits.
    const Case cases[] = {
        {"yellow", 0x0E},
        {"White/Blue", 0x1F},
        {" blink lightred/cyan ", 0xBC},
        {"#1e", 0x1E},
        {"#C9", 0xC9},
        {"14", 14},
        {"30", 30},
        {"255", 255},
        {"7/1", 0x17},
        {"blink 14", 0x8E},
        {"lightgrey", 0x07},
        {"darkgrey/lightgray", 0x78},
        {"256", std::nullopt},
        {"mauve", std::nullopt},
        {"yellow/white", std::nullopt},
        {"30/1", std::nullopt},
        {"#1", std::nullopt},
        {"#XY", std::nullopt},
        {"", std::nullopt},
        {"yellow/", std::nullopt},
        {"blink", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseAttributeMarkup(c.spec), c.attr) << c.spec;
}

TEST(AttributedText, TextsDecode) {
    struct Case {
        const char* text;
        bool attributed;
        std::string bytes;
    };
    // The explicit length 12 keeps the bytes after the embedded NUL. Attributed text starts in
    // 0x07, and a markup holds until the next one. The split literal stops the compiler from
    // reading the "b" as another hex digit of \x1E.
    const Case cases[] = {
        {"\\e[1mA\\r\\n\\t\\0\\x7f\\\"\\\\", false, std::string("\x1B[1mA\r\n\t\0\x7F\"\\", 12)},
        {"{braces} stay", false, "{braces} stay"},
        {"\u2554\u2550\u2557 \u00E9 \u2302 \u263A", false, "\xC9\xCD\xBB \x82 \x7F \x01"},
        {"Hi{yellow}!", true, "H\x07i\x07!\x0E"},
        {"{#1E}a{{b\\}", true,
         "a\x1E{\x1E"
         "b\x1E}\x1E"},
        {"{14}x{7}y", true, "x\x0Ey\x07"},
        {"", true, ""},
    };
    for (const Case& c : cases) {
        TextDecoded d = decodeText(c.text, c.attributed);
        EXPECT_EQ(d.error, "") << c.text;
        EXPECT_EQ(d.bytes, c.bytes) << c.text;
    }
}

TEST(AttributedText, FaultsSayWhatAndWhere) {
    struct Case {
        const char* text;
        size_t at;
        const char* error;
    };
    // The position counts bytes from 0 and points at the start of the faulty item, while the UTF-8
    // messages count from 1: offset 3 reads "byte 4".
    const Case cases[] = {
        {"ab\\q", 2, "unknown escape \"\\q\""},
        {"a\\\u00E9", 1, "unknown escape \"\\\u00E9\""},
        {"\\x4", 0, "\"\\x\" must be followed by two hex digits"},
        {"x\\", 1, "a \"\\\" ends the text"},
        {"a\rb", 1, "a control character in a text; write it as an escape"},
        {"{yellow", 0, "a colour \"{\" is not closed with \"}\""},
        {"ok{mauve}", 2, "unknown colour \"{mauve}\""},
        {"Caf\xC3\x27", 3, "malformed UTF-8 at byte 4 (a lead byte without its continuation)"},
        {"\xC0\x80", 0, "malformed UTF-8 at byte 1 (an overlong encoding)"},
        {"a\xED\xA0\x80", 1, "malformed UTF-8 at byte 2 (a surrogate code point)"},
        {"\x80", 0, "malformed UTF-8 at byte 1 (a continuation byte without its lead byte)"},
        {"\xF4\x90\x80\x80", 0, "malformed UTF-8 at byte 1 (a code point past U+10FFFF)"},
        {"\xFE", 0, "malformed UTF-8 at byte 1 (a byte that UTF-8 never uses)"},
        {"\xE2\x82\xAC", 0, "the character U+20AC is not in the PC character set"},
        {"\xF0\x9F\x98\x80", 0, "the character U+1F600 is not in the PC character set"},
    };
    for (const Case& c : cases) {
        TextDecoded d = decodeText(c.text, true);
        EXPECT_EQ(d.error, c.error) << c.text;
        EXPECT_EQ(d.errorAt, c.at) << c.text;
        // A fault discards everything, even the good "ab" before the bad escape in the first case.
        EXPECT_EQ(d.bytes, "") << c.text;
    }
}

} // namespace
} // namespace zk
