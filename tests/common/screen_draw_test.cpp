/*
 * Checks drawing into a VideoMemory by reading single cells back as character and attribute.
 * Columns and rows count from 1, and an attribute holds the foreground in its low four bits, the
 * background above it and blinking in bit 7.
 */
#include "common/screen_draw.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

TEST(ScreenDraw, BoxWithTitleAndShadow) {
    VideoMemory v;
    ScreenDraw d(v);
    v.put(13, 3, 'q', 0x9F); // under the shadow: character and blink bit stay
    d.drawBox(2, 2, 10, 2, 15, 1, 2, "Hi", true);
    EXPECT_EQ(v.charAt(2, 2), 201);
    EXPECT_EQ(v.charAt(12, 2), 187);
    EXPECT_EQ(v.charAt(2, 4), 200);
    EXPECT_EQ(v.charAt(12, 4), 188);
    EXPECT_EQ(v.charAt(3, 4), 205);
    EXPECT_EQ(v.charAt(2, 3), 186);
    // The box spans columns 2 to 12 and rows 2 to 4, since width and height are added to the top
    // left corner.
    EXPECT_EQ(v.charAt(3, 3), ' '); // height 2: exactly one inner row
    EXPECT_EQ(v.attrAt(3, 3), 0x1F);
    // " Hi " starts at column 2 + (10 - 2 - 1) div 2 = 5.
    EXPECT_EQ(v.charAt(5, 2), ' ');
    EXPECT_EQ(v.charAt(6, 2), 'H');
    EXPECT_EQ(v.charAt(7, 2), 'i');
    EXPECT_EQ(v.charAt(13, 3), 'q');
    // The shadow turns 0x9F into 0x88: the blink bit 0x80 stays and the colours become 0x08.
    EXPECT_EQ(v.attrAt(13, 3), 0x88);
    EXPECT_EQ(v.attrAt(14, 5), 0x08);
    EXPECT_EQ(v.attrAt(4, 5), 0x08);
    // The bottom shadow starts two columns in from the left edge, so column 3 keeps its attribute
    // and column 4 is the first one changed.
    EXPECT_EQ(v.attrAt(3, 5), 0x07);
    EXPECT_EQ(d.lastBox.right, 12);
}

TEST(ScreenDraw, EmptyTitleDrawsNone) {
    VideoMemory v;
    ScreenDraw d(v);
    d.drawBox(1, 1, 6, 3, 7, 0, 1, "", false);
    for (int c = 2; c <= 6; ++c)
        EXPECT_EQ(v.charAt(c, 1), 196);
}

TEST(ScreenDraw, HotTextAndBlinkingColours) {
    VideoMemory v;
    ScreenDraw d(v);
    d.writeHotText(1, 1, 7, 1, 14, "/F/ind");
    EXPECT_EQ(v.charAt(1, 1), 'F');
    EXPECT_EQ(v.attrAt(1, 1), 0x1E);
    EXPECT_EQ(v.charAt(2, 1), 'i');
    EXPECT_EQ(v.attrAt(2, 1), 0x17);
    d.setTextColours(28, 0); // blinking light red
    // Colour 28 is 16 + 12: the 16 asks for blinking and becomes 0x80, and 12 stays as the
    // foreground 0x0C.
    EXPECT_EQ(d.textAttribute(), 0x8C);
    d.writeAt(79, 1, "abc"); // runs on into the next row
    EXPECT_EQ(v.charAt(1, 2), 'c');
    d.writeAt(80, 25, "xyz"); // stops at the last cell
    EXPECT_EQ(v.charAt(80, 25), 'x');
}

TEST(ScreenDraw, SaveAndRestoreTheWholeScreen) {
    VideoMemory v;
    ScreenDraw d(v);
    d.fillArea(1, 1, 80, 25, 14, 4, 177);
    std::array<uint8_t, VideoMemory::BYTES> saved{};
    copyScreen(v.bytes(), saved, VideoMemory::BYTES);
    d.clearScreenDirect();
    EXPECT_EQ(v.charAt(40, 12), 0);
    // Clearing writes character 0, not a blank, with attribute 7.
    EXPECT_EQ(v.attrAt(40, 12), 7);
    copyScreen(saved, v.bytes(), VideoMemory::BYTES);
    EXPECT_EQ(v.charAt(40, 12), 177);
    EXPECT_EQ(v.attrAt(80, 25), 0x4E);
}

} // namespace
} // namespace zk
