/*
 * Writes and moves through a TextWindow and reads the result from the VideoMemory beneath it. The
 * window counts from its own corner and the memory from the screen's, both from 1, so gotoXY(3, 2)
 * in a window at (10, 5) is cell (12, 6).
 */
#include "platform/text_window.h"

#include <gtest/gtest.h>

#include <climits>

namespace zk {
namespace {

std::string row(const VideoMemory& v, int r, int from, int to) {
    std::string s;
    for (int c = from; c <= to; ++c)
        s += static_cast<char>(v.charAt(c, r));
    return s;
}

TEST(TextWindow, WrapsAtTheRightEdgeAndScrollsAtTheBottom) {
    VideoMemory v;
    TextWindow w(v);
    w.define(10, 5, 13, 6); // 4 x 2
    w.attr = 0x1E;
    // "abcd" and "efgh" fill the two rows; 'i' then needs a third, so "abcd" scrolls away and "ij"
    // leaves the cursor in column 3.
    w.write("abcdefghij");
    EXPECT_EQ(row(v, 5, 10, 13), "efgh");
    EXPECT_EQ(row(v, 6, 10, 13), "ij  ");
    EXPECT_EQ(v.attrAt(10, 5), 0x1E);
    EXPECT_EQ(v.charAt(9, 5), 0); // outside untouched
    EXPECT_EQ(w.whereX(), 3);
    EXPECT_EQ(w.whereY(), 2);
}

TEST(TextWindow, GotoOutsideIsIgnoredAndControlsAct) {
    VideoMemory v;
    TextWindow w(v);
    w.define(1, 1, 10, 3);
    w.gotoXY(4, 2);
    w.gotoXY(11, 1);
    w.gotoXY(1, 4);
    EXPECT_EQ(w.whereX(), 4);
    EXPECT_EQ(w.whereY(), 2);
    // Backspace moves without erasing: 'x' lands in column 4, two steps back lead to column 3, and
    // 'y' goes there with 'x' still beside it.
    w.write("x\b\by\r\nz");
    EXPECT_EQ(row(v, 2, 3, 4), "yx");
    EXPECT_EQ(v.charAt(1, 3), 'z');
    EXPECT_EQ(w.whereY(), 3);
    w.define(0, 1, 10, 3); // invalid: ignored
    EXPECT_EQ(w.left(), 1);
}

// Any int is a target: one outside the window, however far, is ignored.
TEST(TextWindow, GotoTakesAnyIntWithoutMoving) {
    // Includes places one past the edge, and INT_MAX - 8, where adding the left edge of 10 before
    // the range check would overflow.
    const int targets[][2] = {
        {INT_MAX, 1}, {1, INT_MAX}, {INT_MAX, INT_MAX}, {INT_MIN, 1}, {1, INT_MIN}, {0, 0}, {-1, 2},
        {12, 1},      {1, 7},       {INT_MAX - 8, 2}};
    for (const auto& t : targets) {
        VideoMemory v;
        TextWindow w(v);
        w.define(10, 5, 20, 10); // 11 x 6
        w.gotoXY(3, 2);
        w.gotoXY(t[0], t[1]);
        EXPECT_EQ(v.cursorColumn(), 12) << t[0] << "," << t[1];
        EXPECT_EQ(v.cursorRow(), 6) << t[0] << "," << t[1];
    }
    VideoMemory v;
    TextWindow w(v);
    w.define(10, 5, 20, 10);
    w.gotoXY(11, 6); // the far corner is inside
    EXPECT_EQ(v.cursorColumn(), 20);
    EXPECT_EQ(v.cursorRow(), 10);
}

TEST(TextWindow, ClearToEndOfLineStopsAtTheWindowEdge) {
    VideoMemory v;
    TextWindow w(v);
    w.define(1, 1, 5, 2);
    w.attr = 0x20;
    w.gotoXY(3, 1);
    w.clearToEndOfLine();
    EXPECT_EQ(v.attrAt(2, 1), 7);
    EXPECT_EQ(v.attrAt(3, 1), 0x20);
    EXPECT_EQ(v.attrAt(5, 1), 0x20);
    EXPECT_EQ(v.attrAt(6, 1), 7);
}

} // namespace
} // namespace zk
