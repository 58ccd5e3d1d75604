// Scrolling, clearing and clearing to the end of a line in a text window,
// held against a cell-by-cell model for windows of every shape.

#include <gtest/gtest.h>

#include <array>

#include "platform/text_window.h"

namespace zk {
namespace {

using Screen = std::array<uint8_t, VideoMemory::BYTES>;

// Gives each row its own attribute and neighbouring cells different characters, so a cell moved to
// the wrong place shows. Cell (1,2) gets character 7 and attribute 2; the largest character, 80 +
// 75 = 155, still fits a byte.
void pattern(VideoMemory& v) {
    for (int r = 1; r <= VideoMemory::ROWS; ++r)
        for (int c = 1; c <= VideoMemory::COLUMNS; ++c)
            v.put(c, r, static_cast<uint8_t>(c + 3 * r), static_cast<uint8_t>(r));
}

Screen copy(const VideoMemory& v) {
    Screen s;
    std::copy(v.bytes().begin(), v.bytes().end(), s.begin());
    return s;
}

// Two bytes a cell, character first, with column and row counted from 1: cell (1,2) lies at offset
// 160 and its attribute at 161.
void setCell(Screen& s, int c, int r, uint8_t ch, uint8_t attr) {
    s[static_cast<size_t>(((r - 1) * VideoMemory::COLUMNS + c - 1) * 2)] = ch;
    s[static_cast<size_t>(((r - 1) * VideoMemory::COLUMNS + c - 1) * 2 + 1)] = attr;
}

// Corners in screen coordinates, both included in the window.
struct Shape {
    int left, top, right, bottom;
};

class TextWindowShapes : public ::testing::TestWithParam<Shape> {};

// Starts the model from a copy of the screen and changes only cells inside the window, so
// comparing all the bytes also catches a write outside it.
TEST_P(TextWindowShapes, ScrollAndClearMatchTheCellModel) {
    const Shape sh = GetParam();
    for (int op = 0; op < 4; ++op) {
        VideoMemory v;
        pattern(v);
        TextWindow w(v);
        w.define(sh.left, sh.top, sh.right, sh.bottom);
        w.attr = 0x4E;
        w.gotoXY(2, 1); // ignored in a window one column wide
        // Read back from the screen instead of assumed: for the window from column 5 to 30 it is
        // 6, but for the one at column 80 it stays 80.
        const int cursorColumn = v.cursorColumn();
        const Screen before = copy(v);
        Screen want = before;
        const uint64_t generation = v.generation();
        for (int r = sh.top; r <= sh.bottom; ++r)
            for (int c = sh.left; c <= sh.right; ++c) {
                // Reads from the untouched copy, so the order in which the model's cells are
                // filled does not matter.
                auto at = [&](int cc, int rr) {
                    const size_t o =
                        static_cast<size_t>(((rr - 1) * VideoMemory::COLUMNS + cc - 1) * 2);
                    return std::pair{before[o], before[o + 1]};
                };
                // A blank in the window's colour is the result for a cleared cell and for the row
                // a scroll frees; the lines below replace it where old content moves or stays.
                std::pair<uint8_t, uint8_t> cell{' ', 0x4E};
                if (op == 0 && r < sh.bottom) cell = at(c, r + 1);
                if (op == 1 && r > sh.top) cell = at(c, r - 1);
                if (op == 3 && (r != sh.top || c < cursorColumn)) cell = at(c, r);
                setCell(want, c, r, cell.first, cell.second);
            }
        switch (op) {
        case 0: w.scrollUp(); break;
        case 1: w.scrollDown(); break;
        case 2: w.clear(); break;
        case 3: w.clearToEndOfLine(); break;
        }
        EXPECT_TRUE(copy(v) == want) << "operation " << op;
        EXPECT_NE(v.generation(), generation) << "operation " << op;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, TextWindowShapes,
                         ::testing::Values(Shape{1, 1, 80, 25}, Shape{1, 1, 80, 24},
                                           Shape{1, 3, 80, 9}, Shape{5, 2, 30, 20},
                                           Shape{80, 1, 80, 25}, Shape{1, 25, 80, 25},
                                           Shape{2, 4, 79, 4}));

TEST(TextWindowClear, ToEndOfLineWithTheCursorPastTheWindowChangesNothing) {
    VideoMemory v;
    TextWindow w(v);
    w.define(1, 1, 10, 5);
    // Set on the screen directly, since gotoXY would ignore a place outside the window.
    v.setCursor(20, 2);
    const Screen before = copy(v);
    const uint64_t generation = v.generation();
    w.clearToEndOfLine();
    EXPECT_TRUE(copy(v) == before);
    EXPECT_EQ(v.generation(), generation);
}

TEST(VideoMemoryCursorWrite, PutsTheCellAndStepsTheCursor) {
    VideoMemory v;
    // One short of the last column, so the step stays on the row.
    v.setCursor(79, 3);
    const uint64_t generation = v.generation();
    v.putAtCursorAndAdvance('x', 0x1F);
    EXPECT_EQ(v.charAt(79, 3), 'x');
    EXPECT_EQ(v.attrAt(79, 3), 0x1F);
    EXPECT_EQ(v.cursorColumn(), 80);
    EXPECT_EQ(v.cursorRow(), 3);
    EXPECT_NE(v.generation(), generation);
}

} // namespace
} // namespace zk
