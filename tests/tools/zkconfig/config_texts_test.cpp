// The configuration's texts and messages take what module sources take.
#include <gtest/gtest.h>

#include "common/config_record.h"
#include "tools/zkconfig/config_fields.h"

namespace zk {
namespace {

// Lays out text as a message stores it, each character followed by its attribute: "up" with 0x1F
// becomes 'u', 0x1F, 'p', 0x1F.
std::string pairs(std::string_view chars, uint8_t attr) {
    std::string out;
    for (char c : chars) {
        out += c;
        out += static_cast<char>(attr);
    }
    return out;
}

TEST(ConfigTexts, MessagesTakeTheColourMarkupOfModuleSources) {
    struct Case {
        const char* markup;
        std::string attributed;
    };
    // The low four bits of an attribute are the foreground, the next three the background and the
    // top bit blinking. So white on blue is 15 + 1 * 16 = 0x1F, and blinking light red on cyan is
    // 0x80 + 0x30 + 0x0C = 0xBC. Text without markup gets attribute 7.
    const Case cases[] = {
        {"{yellow}Time", pairs("Time", 0x0E)},
        {"{white/blue}up", pairs("up", 0x1F)},
        {"{blink lightred/cyan}!", pairs("!", 0xBC)},
        {"{#1E}x", pairs("x", 0x1E)},
        {"{14}x{30}y", pairs("x", 14) + pairs("y", 30)},
        {"\u2302\u2554", pairs("\x7F\xC9", 7)},
        {"a\\{b\\}{{c", pairs("a{b}{c", 7)},
        {"\\e[0m\\r\\n", pairs("\x1B[0m\r\n", 7)},
    };
    for (const Case& c : cases) {
        ConfigRecord rec = defaultConfigRecord("C:\\BBS\\", "John Doe", "The Hollow BBS");
        EXPECT_EQ(setConfigField(rec, "msgTimeUp", c.markup), "") << c.markup;
        EXPECT_EQ(rec.msgTimeUp, c.attributed) << c.markup;
        // What get shows sets the same bytes again.
        auto shown = getConfigField(rec, "msgTimeUp");
        ASSERT_TRUE(shown);
        ConfigRecord again = rec;
        EXPECT_EQ(setConfigField(again, "msgTimeUp", *shown), "") << *shown;
        EXPECT_EQ(again.msgTimeUp, c.attributed) << *shown;
    }
}

TEST(ConfigTexts, TextsAreCp437) {
    ConfigRecord rec = defaultConfigRecord("C:\\BBS\\", "John Doe", "The Hollow BBS");
    EXPECT_EQ(setConfigField(rec, "boardName", "Caf\u00E9 \u2302"), "");
    EXPECT_EQ(rec.boardName, "Caf\x82 \x7F");
    // Byte 0x7F comes back as an escape although it was typed as a glyph, while the accented
    // letter comes back as itself.
    EXPECT_EQ(getConfigField(rec, "boardName"), "Caf\u00E9 \\x7F");
}

TEST(ConfigTexts, MalformedUtf8AndUnknownColoursAreRefused) {
    struct Case {
        const char* field;
        const char* value;
        const char* error;
    };
    // Byte positions in the errors count from 1 over the whole value, markup included: "{yellow}"
    // takes eight bytes, so the bad sequence after it starts at byte 9. The last value is
    // well-formed UTF-8, but its character has no CP437 byte, which is a different error.
    const Case cases[] = {
        {"boardName", "Caf\xC3\x27",
         "boardName: malformed UTF-8 at byte 4 (a lead byte without its continuation)"},
        {"msgTimeUp", "{yellow}\xC0\x80",
         "msgTimeUp: malformed UTF-8 at byte 9 (an overlong encoding)"},
        {"msgTimeUp", "{mauve}x", "msgTimeUp: unknown colour \"{mauve}\""},
        {"boardName", "\xE2\x82\xAC",
         "boardName: the character U+20AC is not in the PC character set"},
    };
    for (const Case& c : cases) {
        ConfigRecord rec = defaultConfigRecord("C:\\BBS\\", "John Doe", "The Hollow BBS");
        // Kept to show that a refused value leaves the record as it was, with no part of the text
        // stored before the error was found.
        ConfigRecord before = rec;
        EXPECT_EQ(setConfigField(rec, c.field, c.value), c.error) << c.value;
        EXPECT_EQ(encodeConfigRecord(rec), encodeConfigRecord(before));
    }
}

} // namespace
} // namespace zk
