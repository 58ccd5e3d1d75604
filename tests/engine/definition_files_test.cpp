/*
 * Checks the byte layout of jump, assign and menu entries and how a stream of jump entries ends.
 * The layout test builds raw images by hand, decodes them, compares the fields and encodes them
 * back to the same bytes. The stream test writes files through the fixture and counts the whole
 * records that readJumpEntry returns.
 */
#include "engine/definition_files.h"

#include <gtest/gtest.h>

#include "engine/module_files.h"
#include "tests/engine/definition_file_fixture.h"

namespace zk {
namespace {

TEST(DefinitionRecords, FieldsAtTheirOffsets) {
    std::array<uint8_t, JUMP_ENTRY_SIZE> jump{};
    jump[0] = 3;
    jump[1] = 'a';
    jump[2] = 'b';
    jump[3] = 'c';
    // The level is stored low byte first in bytes 41 to 44, which is why -1 further down turns
    // byte 44 into 0xFF.
    jump[41] = 0x32; // 50
    jump[45] = 0x0C; // icon 12
    jump[50] = 0x77; // reserved
    JumpEntry j = decodeJumpEntry(jump);
    EXPECT_EQ(j.key, "abc");
    EXPECT_EQ(j.minLevel, 50);
    EXPECT_EQ(j.targetIcon, 12);
    EXPECT_EQ(encodeJumpEntry(j), jump);
    j.minLevel = -1;
    auto changed = encodeJumpEntry(j);
    EXPECT_EQ(changed[44], 0xFF);
    EXPECT_EQ(changed[50], 0x77);

    std::array<uint8_t, ASSIGN_ENTRY_SIZE> assign{};
    assign[0] = 1;
    assign[1] = 'K';
    // A string field is a length byte followed by its characters: 2 here, then the two characters
    // of "v1".
    assign[41] = 2;
    assign[42] = 'v';
    assign[43] = '1';
    AssignEntry a = decodeAssignEntry(assign);
    EXPECT_EQ(a.key, "K");
    EXPECT_EQ(a.value, "v1");
    EXPECT_EQ(encodeAssignEntry(a), assign);

    std::array<uint8_t, MENU_ENTRY_SIZE> menu{};
    const uint8_t head[] = {10, 5, 20, 2, 15, 1, 4, 'F', 'I', 'L', 'E'};
    std::copy(std::begin(head), std::end(head), menu.begin());
    MenuEntry m = decodeMenuEntry(menu);
    EXPECT_EQ(m.col, 10);
    EXPECT_EQ(m.row, 5);
    EXPECT_EQ(m.width, 20);
    EXPECT_EQ(m.height, 2);
    EXPECT_EQ(m.barFore, 15);
    EXPECT_EQ(m.barBack, 1);
    EXPECT_EQ(m.choice, "FILE");
    EXPECT_EQ(encodeMenuEntry(m), menu);

    // A length byte beyond the field's capacity never reads past it.
    menu[6] = 200;
    EXPECT_EQ(decodeMenuEntry(menu).choice.size(), MENU_CHOICE_CAPACITY);
}

TEST_F(DefinitionFileTest, ShortLastRecordIsNeverUsed) {
    struct Case {
        std::string bytes;
        int whole;
    };
    std::string two = jumpBytes("A", 1) + jumpBytes("B", 2);
    // The last case holds two whole records and the first 70 bytes of a third; that piece must end
    // the loop just as a clean end of file does, so the count stays at 2.
    for (const Case& c : {Case{"", 0}, Case{"xyz", 0}, Case{two, 2},
                          Case{two + jumpBytes("C", 3).substr(0, 70), 2}}) {
        write("T.DEF", c.bytes);
        ASSERT_TRUE(files.openStream("T.DEF", false, DIR_DEFINITION));
        int n = 0;
        while (auto e = readJumpEntry(files)) {
            ++n;
            // The records were written with icons 1 and 2, so the running count also proves their
            // order.
            EXPECT_EQ(e->targetIcon, n);
        }
        files.closeStream();
        EXPECT_EQ(n, c.whole) << c.bytes.size() << " bytes";
    }
    // Nothing is read from a stream that is not open.
    EXPECT_FALSE(readMenuEntry(files));
}

} // namespace
} // namespace zk
