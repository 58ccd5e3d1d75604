/*
 * Checks the text form of definition files in both directions: a description with a kind and
 * [[entry]] tables is parsed into fixed-size binary records, and such records are described as
 * text again. The tests decode the parsed bytes with the engine's own decoders, so they check the
 * layout the engine reads and not just the parser's view of it. Further tests parse a description
 * of the bytes and expect the same bytes, and match errors by file, line and wording.
 */
#include "tools/zkdef/definition_description.h"

#include <gtest/gtest.h>

#include "engine/definition_files.h"

namespace zk {
namespace {

// The two entries give their colours in both permitted ways, by name and by number, and the names
// must come out as the numbers the record stores: yellow as 14 and blue as 1.
TEST(DefinitionDescription, MenuEntriesWithColourNamesAndNumbers) {
    auto d = parseDefinitionDescription(R"(kind = "menu"
[[entry]]
col = 20
row = 8
width = 40
height = 1
barFore = "yellow"
barBack = "blue"
choice = "D"

[[entry]]
col = 61
row = 25
width = 20
height = 1
barFore = 30
barBack = 7
choice = "Log off"
)",
                                        "M.toml");
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.kind, DefinitionKind::Menu);
    ASSERT_EQ(d.entryCount, 2u);
    ASSERT_EQ(d.bytes.size(), 2 * MENU_ENTRY_SIZE);
    // Records lie back to back without a header, so the second begins at byte 47. A span of fixed
    // extent must be given exactly that many elements, so the literal 47 has to stay equal to
    // MENU_ENTRY_SIZE.
    MenuEntry a = decodeMenuEntry(std::span<const uint8_t, MENU_ENTRY_SIZE>(d.bytes.data(), 47));
    MenuEntry b =
        decodeMenuEntry(std::span<const uint8_t, MENU_ENTRY_SIZE>(d.bytes.data() + 47, 47));
    EXPECT_EQ(a.col, 20);
    EXPECT_EQ(a.row, 8);
    EXPECT_EQ(a.width, 40);
    EXPECT_EQ(a.height, 1);
    EXPECT_EQ(a.barFore, 14);
    EXPECT_EQ(a.barBack, 1);
    EXPECT_EQ(a.choice, "D");
    // 30 is 16 + 14: yellow with the blink part added. The foreground therefore goes beyond the 16
    // plain colours, while a background stops at 7.
    EXPECT_EQ(b.barFore, 30) << "blinking yellow";
    EXPECT_EQ(b.choice, "Log off");
}

TEST(DefinitionDescription, JumpAndAssignTables) {
    auto j = parseDefinitionDescription("kind = \"jump\"\n[[entry]]\nkey = \"^NA0\"\n"
                                        "minLevel = -5\ntargetIcon = 100\n",
                                        "J.toml");
    ASSERT_EQ(j.error, "");
    JumpEntry je = decodeJumpEntry(std::span<const uint8_t, JUMP_ENTRY_SIZE>(j.bytes.data(), 71));
    EXPECT_EQ(je.key, "^NA0");
    EXPECT_EQ(je.minLevel, -5);
    EXPECT_EQ(je.targetIcon, 100);

    auto a = parseDefinitionDescription("kind = \"assign\"\n[[entry]]\nkey = \"1\"\n"
                                        "value = \"\xE2\x95\x90 caf\xC3\xA9\"\n",
                                        "A.toml");
    ASSERT_EQ(a.error, "");
    AssignEntry ae =
        decodeAssignEntry(std::span<const uint8_t, ASSIGN_ENTRY_SIZE>(a.bytes.data(), 142));
    // The description is UTF-8 but the record holds one byte for each character: the three bytes
    // of the double line become CD and the two bytes of the accented e become 82.
    EXPECT_EQ(ae.value, "\xCD caf\x82");

    // A kind without entries is valid and gives a file of no bytes. Empty bytes alone are thus no
    // sign of failure; the error text decides.
    auto empty = parseDefinitionDescription("kind = \"menu\"\n", "E.toml");
    EXPECT_EQ(empty.error, "");
    EXPECT_TRUE(empty.bytes.empty());
}

// The comparison is between bytes and not texts, because a description may word a value
// differently from the input, as a name instead of a number. The samples cover quotes and
// backslashes, a control character, and a jump entry that leaves out all fields but an empty key.
TEST(DefinitionDescription, DescriptionsOfFilesParseBackToTheSameBytes) {
    const char* texts[] = {
        "kind = \"menu\"\n[[entry]]\ncol = 1\nrow = 1\nwidth = 80\nheight = 25\n"
        "barFore = 31\nbarBack = \"lightgray\"\nchoice = \"a \\\"b\\\" \\\\\"\n",
        "kind = \"jump\"\n[[entry]]\nkey = \"Q\"\nminLevel = 20\ntargetIcon = 3\n"
        "[[entry]]\nkey = \"\"\n",
        "kind = \"assign\"\n[[entry]]\nkey = \"\xE2\x96\x91\"\nvalue = \"\\u0007\"\n",
    };
    for (const char* text : texts) {
        auto first = parseDefinitionDescription(text, "A.toml");
        ASSERT_EQ(first.error, "") << text;
        std::string error;
        auto described = describeDefinitionFile(first.kind, first.bytes, error);
        ASSERT_TRUE(described) << error;
        auto again = parseDefinitionDescription(*described, "B.toml");
        ASSERT_EQ(again.error, "") << *described;
        EXPECT_EQ(again.bytes, first.bytes) << *described;
    }
    std::string error;
    // 50 bytes are one record of 47 and 3 left over, so no description is returned and the error
    // is set.
    std::vector<uint8_t> bytes(50);
    EXPECT_FALSE(describeDefinitionFile(DefinitionKind::Menu, bytes, error));
    EXPECT_EQ(error, "50 bytes is not a whole number of 47-byte menu records");
}

TEST(DefinitionDescription, ErrorsNameThePlaceAndTheProblem) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string menu = "kind = \"menu\"\n[[entry]]\n";
    const Case cases[] = {
        {"[[entry]]\ncol = 1\n", "D.toml: kind = \"menu\", \"jump\" or \"assign\"?"},
        {"kind = \"bar\"\n", "D.toml:1: kind is \"menu\", \"jump\" or \"assign\""},
        {"kind = \"menu\"\nentries = 1\n", "D.toml:2: unknown key \"entries\""},
        {"kind = \"menu\"\nentry = 1\n", "D.toml:2: entry must be [[entry]] tables"},
        {menu + "col = 0\n", "D.toml:3: col must be 1..80"},
        {menu + "col = 70\nwidth = 12\n", "D.toml:2: the bar runs past column 80"},
        {menu + "row = 25\nheight = 2\n", "D.toml:2: the bar runs past row 25"},
        {menu + "barFore = \"pink\"\n", "D.toml:3: barFore \"pink\" is not a colour name"},
        {menu + "barBack = \"yellow\"\n",
         "D.toml:3: barBack \"yellow\" is not a colour name for a background"},
        {menu + "barBack = 8\n", "D.toml:3: barBack is a colour name or 0..7"},
        {menu + "choice = \"" + std::string(41, 'x') + "\"\n",
         "D.toml:3: choice holds at most 40 characters"},
        {menu + "key = \"x\"\n", "D.toml:3: unknown key \"key\" (col, row,"},
        {"kind = \"jump\"\n[[entry]]\ntargetIcon = 101\n", "D.toml:3: targetIcon must be 0..100"},
        {"kind = \"jump\"\n[[entry]]\nkey = 5\n", "D.toml:3: key must be a text"},
        {"kind = \"assign\"\n[[entry]]\nvalue = \"" + std::string(101, 'x') + "\"\n",
         "D.toml:3: value holds at most 100 characters"},
        {"kind = \"assign\"\n[[entry]]\nvalue = \"\xE2\x82\xAC\"\n",
         "D.toml:3: value holds a character the PC character set does not have"},
        {"kind = \"menu\"\n[[entry]\n", "D.toml:2: "},
    };
    for (const Case& c : cases) {
        auto d = parseDefinitionDescription(c.text, "D.toml");
        // Only the beginning is compared, as some expected texts stop early: the list of known
        // keys is cut short, and for the broken [[entry] line just the place is fixed and not the
        // wording of the syntax error.
        EXPECT_EQ(d.error.substr(0, c.error.size()), c.error) << c.text;
        EXPECT_TRUE(d.bytes.empty()) << c.text;
    }
}

} // namespace
} // namespace zk

namespace zk {
namespace {

// Colours and texts as the module sources and the configuration take them.
TEST(DefinitionDescription, SharedColourNamesAndGlyphs) {
    // Colour names are taken in any mix of case and with either spelling of grey, and a leading
    // "blink" adds 16 to the foreground. The two glyphs have codes below 32 and at 127 in the PC
    // character set, where a plain ASCII reading has only control codes.
    auto d = parseDefinitionDescription("kind = \"menu\"\n[[entry]]\nbarFore = \"Blink yellow\"\n"
                                        "barBack = \"LightGrey\"\nchoice = \"\u2302\u263A\"\n",
                                        "M.toml");
    ASSERT_EQ(d.error, "");
    MenuEntry e = decodeMenuEntry(std::span<const uint8_t, MENU_ENTRY_SIZE>(d.bytes.data(), 47));
    EXPECT_EQ(e.barFore, 30);
    EXPECT_EQ(e.barBack, 7);
    EXPECT_EQ(e.choice, "\x7F\x01");
    std::string error;
    auto text = describeDefinitionFile(DefinitionKind::Menu, d.bytes, error);
    ASSERT_TRUE(text) << error;
    // Whatever spelling was read, the description uses the one lower-case form, here for the
    // stored number 30.
    EXPECT_NE(text->find("barFore = \"blink yellow\"\n"), std::string::npos) << *text;
    auto again = parseDefinitionDescription(*text, "again.toml");
    EXPECT_EQ(again.error, "");
    EXPECT_EQ(again.bytes, d.bytes);
}

} // namespace
} // namespace zk
