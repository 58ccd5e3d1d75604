/*
 * Feeds byte streams to a console and checks the cells, cursor, colours and modes they leave. A
 * test starts from a reset console, sends one or more streams in, and reads the result back from
 * video memory, from the window or from the state struct that the console works on by reference.
 * Short cases with a few cells to check sit in tables run by parameterised tests; erasing,
 * scrolling, windows, repeats and other multi-step behaviour have tests of their own. Feeds within
 * a test build on each other, so cursor, attribute and modes carry over and the steps cannot be
 * reordered. The last tests call the parameter parser directly and check the size of its tables.
 */
#include "comm/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host_keyboard.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_keyboard.h"

namespace zk {
namespace {

// The members refer to one another, so their order matters: window is built on video, and console
// takes all four others by reference. C++ constructs members in declaration order, so console has
// to stay last. Tests look at state and video directly to see what a stream did.
struct ConsoleFixture : ::testing::Test {
    VideoMemory video;
    TextWindow window{video};
    FakeClock clock;
    ConsoleState state;
    Console console{state, video, window, clock};

    void SetUp() override { console.resetConsole(); }
    // Takes a string_view, so zero bytes inside a std::string built by S arrive intact. A plain
    // literal ends at its first zero byte, which is why streams holding one go through S.
    void feed(std::string_view bytes) { console.consoleString(bytes); }
    // The characters of a screen row, character 0 shown as a blank.
    std::string rowText(int row, int from = 1, int to = VideoMemory::COLUMNS) const {
        // A cleared cell (character 0) and a written space look the same in this text. Tests that
        // must tell them apart use video.charAt instead.
        std::string s;
        for (int c = from; c <= to; ++c) {
            uint8_t ch = video.charAt(c, row);
            s += ch == 0 ? ' ' : static_cast<char>(ch);
        }
        return s;
    }
    // Each row gets its own letter, A in row 1 to Y in row 25, so after a scroll the letter tells
    // which row a cell came from. Row 25 lies below the console's 24 rows, and a Y there shows
    // that it was left alone.
    void fillScreenWithLetters() {
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c)
                video.put(c, r, static_cast<uint8_t>('A' + (r - 1) % 26), 7);
    }
};

// ------------------------------------------------------------- table cases

struct Cell {
    // Both count from 1 and are screen positions, not window positions.
    int column, row;
    int ch;   // -1: not checked
    int attr; // -1: not checked
};

// Cells that a case does not list are not looked at, so a case that cares about a neighbour
// staying blank has to name it, as PlainText does with column 4.
struct StreamCase {
    const char* name;
    std::string bytes;
    std::vector<Cell> cells;
    int cursorColumn, cursorRow; // screen coordinates
};

// Builds binary streams from numbers, zero and values above 127 included. It also avoids a trap of
// string literals: a \x escape swallows every hex digit that follows, so "\x1bE" would be one
// escape. That is why some literals in the table are split after \x1b.
std::string S(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

// Worked example, AvatarMoves: goto row 5, column 5; up to row 4; right twice to column 7; down to
// row 5; left to column 6, so the cursor ends at 6,5. In VerticalWriting A and B go down column 3
// from row 2, the line feed steps to column 4 while the row stays 4, and the carriage return goes
// to row 1, giving 4,1.
const std::vector<StreamCase>& streamCases() {
    // Built on the first call and shared afterwards. The name of each entry becomes part of a test
    // name, so it has to be unique and made of letters, digits and underscores.
    static const std::vector<StreamCase> cases = {
        {"PlainText", "ABC", {{1, 1, 'A', 7}, {3, 1, 'C', 7}, {4, 1, 0, 7}}, 4, 1},
        {"CrLf", "AB\r\nC", {{1, 2, 'C', 7}}, 2, 2},
        {"ControlBytesAreGlyphs",
         S({1, 7, 8, 9}),
         {{1, 1, 1, 7}, {2, 1, 7, 7}, {4, 1, 9, 7}},
         5,
         1},
        {"SgrBrightYellowOnBlue", "\x1b[1;33;44mX", {{1, 1, 'X', 0x1E}}, 2, 1},
        {"SgrBlinkRed", "\x1b[5;31mX", {{1, 1, 'X', 0x84}}, 2, 1},
        {"SgrResetWithoutParameter", "\x1b[1;32m\x1b[mX", {{1, 1, 'X', 7}}, 2, 1},
        {"SgrUnknownIgnored", "\x1b[36;7;22;39mX", {{1, 1, 'X', 3}}, 2, 1},
        // Nothing but ignored values leaves an attribute set by Avatar alone.
        {"SgrOnlyUnknownKeepsTheAttribute", "\x16\x01\x1e\x1b[7;39mX", {{1, 1, 'X', 0x1E}}, 2, 1},
        {"CupBothParameters", "\x1b[10;20HX", {{20, 10, 'X', 7}}, 21, 10},
        {"CupF", "\x1b[3;4fX", {{4, 3, 'X', 7}}, 5, 3},
        {"CupOneParameter", "\x1b[5HX", {{1, 5, 'X', 7}}, 2, 5},
        {"CupTrailingSemicolonIsOneParameter", "\x1b[3;H", {}, 1, 3},
        {"CupRowZeroIgnored", "\x1b[2;2H\x1b[;5H", {}, 2, 2},
        {"CupThreeParametersHomes", "\x1b[4;4H\x1b[2;3;4H", {}, 1, 1},
        {"CupOutsideWindowIgnored", "\x1b[4;4H\x1b[25;1H\x1b[1;81H", {}, 4, 4},
        {"CursorUpOutsideIgnored", "\x1b[3;1H\x1b[5A", {}, 1, 3},
        {"CursorMoves", "\x1b[10;10H\x1b[2A\x1b[3C\x1b[B\x1b[4D", {}, 9, 9},
        {"CursorExplicitZeroDoesNotMove", "\x1b[5;5H\x1b[0A\x1b[0C", {}, 5, 5},
        {"CanDropsSequence", "\x1b[1;31\x18X", {{1, 1, 'X', 7}}, 2, 1},
        {"SecondEscDropsSequence", "\x1b[31\x1b[X", {{1, 1, '[', 7}, {2, 1, 'X', 7}}, 3, 1},
        {"EscHomes",
         "\x1b[5;5H\x1b"
         "H",
         {},
         1,
         1},
        {"EscE",
         "\x1b[5;5H\x1b"
         "E",
         {},
         1,
         6},
        {"EscDDown",
         "\x1b[5;5H\x1b"
         "D",
         {},
         5,
         6},
        {"EscMUp", "\x1b[5;5H\x1bM", {}, 5, 4},
        {"UnknownSingleSequenceEnds",
         "\x1b"
         "cX",
         {{1, 1, 'X', 7}},
         2,
         1},
        {"SaveRestoreEsc78",
         "\x1b[1;31m\x1b[4;6H\x1b"
         "7\x1b[0m\x1b[1;1H\x1b"
         "8X",
         {{6, 4, 'X', 0x0C}},
         7,
         4},
        {"SaveRestoreCsiSU", "\x1b[7;8H\x1b[s\x1b[H\x1b[uX", {{8, 7, 'X', 7}}, 9, 7},
        {"AvatarGoto", S({22, 8, 5, 10}), {}, 10, 5},
        {"AvatarAttribute", S({22, 1, 0x1E}) + "X", {{1, 1, 'X', 0x1E}}, 2, 1},
        {"AvatarBlink", S({22, 1, 0x1E, 22, 2}) + "X", {{1, 1, 'X', 0x9E}}, 2, 1},
        {"AvatarMoves", S({22, 8, 5, 5, 22, 3, 22, 6, 22, 6, 22, 4, 22, 5}), {}, 6, 5},
        {"RepeatZeroDrawsNothing", S({25, '-', 0}) + "X", {{1, 1, 'X', 7}}, 2, 1},
        {"RepeatFillsRow", S({25, '-', 80}), {{1, 1, '-', 7}, {80, 1, '-', 7}, {1, 2, 0, 7}}, 1, 2},
        {"RepeatControlActs", S({25, 10, 3}), {}, 1, 4},
        {"ParamCommandsOffDrawsParameters", S({22, 28, 22, 1, 7}), {{1, 1, 7, 7}}, 2, 1},
        {"ParamCommandsOnAgain", S({22, 28, 22, 29, 22, 1, 0x1F}) + "X", {{1, 1, 'X', 0x1F}}, 2, 1},
        {"RightToLeft",
         "\x1b[1;10H" + S({22, 41}) + "ABC",
         {{8, 1, 'C', 7}, {9, 1, 'B', 7}, {10, 1, 'A', 7}},
         7,
         1},
        {"AvatarPutCellScreenCoordinates",
         S({22, 33, 'Q', 0x4F, 25, 80}),
         {{80, 25, 'Q', 0x4F}},
         1,
         1},
        {"AvatarPutCellOffScreenIgnored", S({22, 33, 'Q', 0x4F, 26, 81}), {}, 1, 1},
        {"NoAdvance",
         S({22, 47, '['}) + "AB" + S({22, 47, ']'}) + "C",
         {{1, 1, 'C', 7}, {2, 1, 0, 7}},
         2,
         1},
        {"UnknownAvatarCodeConsumesParameters", S({22, 17, 'x'}) + "Y", {{1, 1, 'Y', 7}}, 2, 1},
        {"AvatarCodeAbove63DoesNothing", S({22, 100}) + "Y", {{1, 1, 'Y', 7}}, 2, 1},
        {"VerticalWriting",
         "\x1b[2;3H" + S({22, 31}) + "AB\nC\r",
         {{3, 2, 'A', 7}, {3, 3, 'B', 7}, {4, 4, 'C', 7}},
         4,
         1},
        {"ReverseLineFeed", "\x1b[5;5H" + S({22, 37}) + "\n\n", {}, 5, 3},
        {"InsertModeLeftToRight",
         "ABC\r" + S({22, 9}) + "X",
         {{1, 1, 'X', 7}, {2, 1, 'A', 7}, {4, 1, 'C', 7}},
         2,
         1},
        {"FormFeedClearsAndTakesWindowAttr",
         "\x1b[44mAB\x0cX",
         {{1, 1, 'X', 7}, {2, 1, ' ', 0x17}, {80, 24, ' ', 0x17}, {1, 25, 0, 7}},
         2,
         1},
    };
    return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StreamCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

// ConsoleFixture is already a ::testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would add a second Test base and make the class ambiguous.
class StreamTest : public ConsoleFixture, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamTest, CellsAndCursor) {
    const StreamCase& c = GetParam();
    feed(c.bytes);
    for (const Cell& cell : c.cells) {
        // A negative value skips the check, so a case can look at the attribute alone or the
        // character alone.
        if (cell.ch >= 0) {
            EXPECT_EQ(video.charAt(cell.column, cell.row), cell.ch)
                << "char at " << cell.column << "," << cell.row;
        }
        if (cell.attr >= 0) {
            EXPECT_EQ(video.attrAt(cell.column, cell.row), cell.attr)
                << "attr at " << cell.column << "," << cell.row;
        }
    }
    EXPECT_EQ(video.cursorColumn(), c.cursorColumn);
    EXPECT_EQ(video.cursorRow(), c.cursorRow);
}

INSTANTIATE_TEST_SUITE_P(Console, StreamTest, ::testing::ValuesIn(streamCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// -------------------------------------------------------------- colours

struct SgrCase {
    // foreground carries more than the colour: bright adds 8 and blink adds 16. For 5;36;41 it is
    // 3 + 16 = 19. In textAttr blink moves to the top bit: 3, plus background 4 shifted left by
    // four (0x40), plus 0x80 gives 0xC3. For 1;5;33 foreground is 6 + 8 + 16 = 30 and the
    // attribute 0x8E.
    const char* bytes;
    int foreground, background, bright, blink, textAttr;
};

class SgrTest : public ConsoleFixture, public ::testing::WithParamInterface<SgrCase> {};

// The cases also fix the rules for combining values: a repeated 1 does not add brightness twice,
// 1;34 and 34;1 end the same, and a 0 in the middle drops what came before it, so 1;5;33;0;42
// leaves plain 7 on 2.
TEST_P(SgrTest, ColourState) {
    const SgrCase& c = GetParam();
    feed(c.bytes);
    EXPECT_EQ(state.foreground, c.foreground);
    EXPECT_EQ(state.background, c.background);
    EXPECT_EQ(state.bright, c.bright);
    EXPECT_EQ(state.blink, c.blink);
    EXPECT_EQ(state.textAttr, c.textAttr);
    // The attribute is held in two places, the state and the window, and a colour sequence has to
    // bring both up to date.
    EXPECT_EQ(window.attr, c.textAttr);
}

INSTANTIATE_TEST_SUITE_P(Console, SgrTest,
                         ::testing::Values(SgrCase{"\x1b[m", 7, 0, 0, 0, 0x07},
                                           SgrCase{"\x1b[31m", 4, 0, 0, 0, 0x04},
                                           SgrCase{"\x1b[1m", 15, 0, 1, 0, 0x0F},
                                           SgrCase{"\x1b[1;1m", 15, 0, 1, 0, 0x0F},
                                           SgrCase{"\x1b[1;34m", 9, 0, 1, 0, 0x09},
                                           SgrCase{"\x1b[34;1m", 9, 0, 1, 0, 0x09},
                                           SgrCase{"\x1b[5;36;41m", 19, 4, 0, 1, 0xC3},
                                           SgrCase{"\x1b[1;5;33m", 30, 0, 1, 1, 0x8E},
                                           SgrCase{"\x1b[1;5;33;0;42m", 7, 2, 0, 0, 0x27},
                                           SgrCase{"\x1b[47;30m", 0, 7, 0, 0, 0x70}));

// ------------------------------------------------------ erase and shifts

TEST_F(ConsoleFixture, EraseInLine) {
    // The cursor's own cell is erased in every form: from column 5, K leaves four letters and 1K
    // clears five cells. The cursor itself does not move.
    fillScreenWithLetters();
    feed("\x1b[2;5H\x1b[K");
    EXPECT_EQ(rowText(2, 1, 6), "BBBB  ");
    EXPECT_EQ(video.cursorColumn(), 5);
    feed("\x1b[3;5H\x1b[1K");
    EXPECT_EQ(rowText(3, 1, 6), "     C");
    feed("\x1b[4;5H\x1b[2K");
    EXPECT_EQ(rowText(4), std::string(80, ' '));
    EXPECT_EQ(video.cursorColumn(), 5);
    EXPECT_EQ(rowText(5, 1, 3), "EEE");
}

TEST_F(ConsoleFixture, EraseInDisplayRectangles) {
    // The partial erases here work on rectangles, not on the run of text before or after the
    // cursor. J takes the rows from the cursor down and the columns up to the cursor; 1J is the
    // opposite corner, rows up to the cursor and columns from it to the right edge.
    fillScreenWithLetters();
    feed("\x1b[44m\x1b[20;10H\x1b[J");
    // Rows 20..24, columns 1..10 are blank; column 11 and row 25 are kept.
    EXPECT_EQ(rowText(20, 1, 11), "          T");
    EXPECT_EQ(rowText(24, 1, 11), "          X");
    // 0x17 is foreground 7 on background 1: erased cells take the colour set by the 44m before the
    // erase.
    EXPECT_EQ(video.attrAt(1, 24), 0x17);
    EXPECT_EQ(rowText(19, 1, 2), "SS");
    EXPECT_EQ(rowText(25, 1, 2), "YY");
    // From row 3, column 70 this blanks rows 1 to 3, columns 70 to 80. Column 69 and row 4 keep
    // their letters.
    feed("\x1b[3;70H\x1b[1J");
    EXPECT_EQ(rowText(1, 69, 80), "A           ");
    EXPECT_EQ(rowText(3, 69, 80), "C           ");
    EXPECT_EQ(rowText(4, 69, 70), "DD");
    // Unlike the two partial forms, 2J also sends the cursor home.
    feed("\x1b[5;5H\x1b[2J");
    EXPECT_EQ(rowText(24), std::string(80, ' '));
    EXPECT_EQ(rowText(25, 1, 2), "YY"); // the status line is not the window's
    EXPECT_EQ(video.cursorColumn(), 1);
    EXPECT_EQ(video.cursorRow(), 1);
}

TEST_F(ConsoleFixture, InsertAndDeleteLinesInScrollingRegion) {
    fillScreenWithLetters();
    feed("\x1b[5;10r\x1b[6;1H\x1b[2L");
    EXPECT_EQ(rowText(5, 1, 1), "E");
    EXPECT_EQ(rowText(6, 1, 1), " ");
    EXPECT_EQ(rowText(7, 1, 1), " ");
    EXPECT_EQ(rowText(8, 1, 1), "F");
    EXPECT_EQ(rowText(10, 1, 1), "H");
    EXPECT_EQ(rowText(11, 1, 1), "K");
    // No parameter means one line. The blank row 6 goes, F to H move up one, and row 10 comes in
    // blank.
    feed("\x1b[M");
    EXPECT_EQ(rowText(6, 1, 1), " ");
    EXPECT_EQ(rowText(7, 1, 1), "F");
    EXPECT_EQ(rowText(9, 1, 1), "H");
    EXPECT_EQ(rowText(10, 1, 1), " ");
    EXPECT_EQ(rowText(11, 1, 1), "K");
    // Only five rows remain from the cursor to the bottom of the region, so a count of 99 blanks
    // those five and goes no further.
    feed("\x1b[6;1H\x1b[99M");
    EXPECT_EQ(rowText(6, 1, 1), " ");
    EXPECT_EQ(rowText(10, 1, 1), " ");
    EXPECT_EQ(rowText(11, 1, 1), "K");
}

TEST_F(ConsoleFixture, InsertAndDeleteCells) {
    // The two inserted blanks push B to F right while the cursor stays on column 2. The 3P that
    // follows therefore takes out both blanks and the B, leaving ACDEF.
    feed("ABCDEF\x1b[1;2H\x1b[2@");
    EXPECT_EQ(rowText(1, 1, 8), "A  BCDEF");
    feed("\x1b[3P");
    EXPECT_EQ(rowText(1, 1, 8), "ACDEF   ");
    // The count 5 exceeds the two cells left from column 79. Both turn blank, and the Z from
    // column 80 is pushed off the row rather than onto the next one.
    feed("\x1b[1;80HZ\x1b[1;79H\x1b[5@");
    EXPECT_EQ(rowText(1, 78, 80), "   ");
    // Avatar code 14 deletes the one cell under the cursor, here the A.
    feed(S({22, 8, 1, 1, 22, 14}));
    EXPECT_EQ(rowText(1, 1, 4), "CDEF");
}

TEST_F(ConsoleFixture, ScrollingRegionRules) {
    // A single parameter sets the top and keeps the bottom, so the new top is checked against the
    // bottom already in force.
    feed("\x1b[5;10r");
    EXPECT_EQ(state.scrollTop, 5);
    EXPECT_EQ(state.scrollBottom, 10);
    feed("\x1b[11r"); // above the bottom: refused
    EXPECT_EQ(state.scrollTop, 5);
    feed("\x1b[8r");
    EXPECT_EQ(state.scrollTop, 8);
    // One bottom is past row 24, the other above its own top. Both are refused whole: the valid
    // top 9 is not taken either.
    feed("\x1b[9;25r\x1b[9;3r");
    EXPECT_EQ(state.scrollTop, 8);
    EXPECT_EQ(state.scrollBottom, 10);
    feed("\x1b[r");
    EXPECT_EQ(state.scrollTop, 1);
    EXPECT_EQ(state.scrollBottom, 24);
}

TEST_F(ConsoleFixture, LineFeedScrollsRowsOneTo24) {
    // A line feed on row 24 moves rows 2 to 24 up by one: row 1 becomes B, row 23 becomes X, and
    // row 24 comes in blank. Row 25 takes no part.
    fillScreenWithLetters();
    feed("\x1b[24;1H\n");
    EXPECT_EQ(rowText(1, 1, 1), "B");
    EXPECT_EQ(rowText(23, 1, 1), "X");
    EXPECT_EQ(rowText(24, 1, 1), " ");
    EXPECT_EQ(rowText(25, 1, 1), "Y");
    feed("\x1b"
         "D"); // at row 24 the index scrolls too
    EXPECT_EQ(rowText(1, 1, 1), "C");
}

TEST_F(ConsoleFixture, ReverseIndexAtTopScrollsDown) {
    fillScreenWithLetters();
    feed("\x1b[1;1H\x1bM");
    // Read with charAt because rowText would also show a space here: the new row holds character
    // 0.
    EXPECT_EQ(video.charAt(1, 1), 0);
    EXPECT_EQ(rowText(2, 1, 1), "A");
    EXPECT_EQ(rowText(24, 1, 1), "W");
    EXPECT_EQ(rowText(25, 1, 1), "Y");
}

TEST_F(ConsoleFixture, ModesInsertReverseVideoOriginWrap) {
    // X goes in at column 1 and pushes AB right. Once insert mode is off, Y replaces the A that
    // now stands at column 2.
    feed("AB\r\x1b[4hX");
    EXPECT_EQ(rowText(1, 1, 3), "XAB");
    feed("\x1b[4lY");
    EXPECT_EQ(rowText(1, 1, 3), "XYB");
    // 112 is 0x70, the attribute 7 with foreground and background swapped. Checking row 25 shows
    // that the change covers the whole screen, not just the window's rows.
    feed("\x1b[5h");
    EXPECT_EQ(video.attrAt(40, 25), 112);
    EXPECT_EQ(state.textAttr, 112);
    feed("\x1b[5l");
    EXPECT_EQ(video.attrAt(40, 25), 7);
    // Origin mode takes the top of the scrolling region as the origin row, so the region has to be
    // set first.
    feed("\x1b[4;9r\x1b[6h");
    EXPECT_EQ(state.originRow, 4);
    feed("\x1b[6l");
    EXPECT_EQ(state.originRow, 1);
    feed("\x1b[7l");
    EXPECT_EQ(state.windows[0].wrap, 0);
    // The sequence with a question mark comes second to show that it leaves the wrap flag as 7h
    // set it.
    feed("\x1b[7h\x1b[?25h");
    EXPECT_EQ(state.windows[0].wrap, 1);
}

TEST_F(ConsoleFixture, KeyboardLamps) {
    // The lamps add up: 1 and 3 give 0x01 + 0x04, and 2 then adds 0x02. A sequence without a
    // parameter turns all of them off.
    feed("\x1b[1q\x1b[3q");
    EXPECT_EQ(video.keyboardLamps, 0x05);
    feed("\x1b[2q");
    EXPECT_EQ(video.keyboardLamps, 0x07);
    feed("\x1b[q");
    EXPECT_EQ(video.keyboardLamps, 0);
}

TEST_F(ConsoleFixture, WrapOffAfterAvatarResetOverwritesColumn80) {
    // Avatar code 18 turns wrap off. Eighty characters fill the row, the other five and the Z each
    // land on column 80, and the last one stays.
    feed(S({22, 18}) + std::string(85, 'x') + "Z");
    EXPECT_EQ(video.charAt(80, 1), 'Z');
    EXPECT_EQ(video.charAt(1, 2), 0);
    EXPECT_EQ(video.cursorColumn(), 80);
    EXPECT_EQ(video.cursorRow(), 1);
}

TEST_F(ConsoleFixture, WrapOnContinuesOnNextRow) {
    // The cursor has already gone to row 2, column 1 after the 80th character, so Z is drawn
    // there.
    feed(std::string(80, 'x') + "Z");
    EXPECT_EQ(video.charAt(1, 2), 'Z');
    EXPECT_EQ(video.cursorColumn(), 2);
}

// -------------------------------------------------------- Avatar areas

TEST_F(ConsoleFixture, AvatarAreaScrollsFourWays) {
    // The bytes after the scroll code are count, top row, left column, bottom row and right
    // column. Each check reads a little beyond the area to catch a scroll that spills over its
    // sides.
    fillScreenWithLetters();
    // Up by 1 in rows 2..4, columns 3..5.
    feed(S({22, 10, 1, 2, 3, 4, 5}));
    EXPECT_EQ(rowText(2, 2, 6), "BCCCB");
    EXPECT_EQ(rowText(3, 2, 6), "CDDDC");
    EXPECT_EQ(rowText(4, 2, 6), "D   D");
    // Down by 2 in rows 6..9, column 1.
    feed(S({22, 11, 2, 6, 1, 9, 1}));
    EXPECT_EQ(rowText(6, 1, 2), " F");
    EXPECT_EQ(rowText(7, 1, 2), " G");
    EXPECT_EQ(rowText(8, 1, 1), "F");
    EXPECT_EQ(rowText(9, 1, 1), "G");
    // Left and right by columns on row 12.
    for (int c = 1; c <= 80; ++c)
        video.put(c, 12, static_cast<uint8_t>('0' + c % 10), 7);
    // Columns 1 to 5 hold 12345. Two to the left gives 345 and two blanks, with the 6 in column 6
    // untouched; one to the right afterwards gives a blank, 345 and a blank.
    feed(S({22, 60, 2, 12, 1, 12, 5}));
    EXPECT_EQ(rowText(12, 1, 6), "345  6");
    feed(S({22, 62, 1, 12, 1, 12, 5}));
    EXPECT_EQ(rowText(12, 1, 6), " 345 6");
}

TEST_F(ConsoleFixture, AvatarAreaIsWindowRelativeAndClipped) {
    fillScreenWithLetters();
    // Window 1: rows 5..8, columns 11..20.
    feed(S({22, 22, 1, 0x1F, 5, 11, 8, 20, 22, 23, 1}));
    // Blank from the cursor (window 1/1) to window row 2, column 200.
    feed(S({22, 12, 0x2E, 2, 200}));
    // Window row 2 is screen row 6, and column 200 is cut off at the window's right edge, screen
    // column 20. The letters at columns 10 and 21 have to survive.
    EXPECT_EQ(rowText(5, 10, 21), "E          E");
    EXPECT_EQ(rowText(6, 10, 21), "F          F");
    EXPECT_EQ(rowText(7, 11, 11), "G");
    EXPECT_EQ(video.attrAt(11, 5), 0x2E);
    // The area command also makes its attribute the current one for later text.
    EXPECT_EQ(state.textAttr, 0x2E);
    // Fill with a character.
    feed(S({22, 13, 0x1A, 1, 2, '#'}));
    EXPECT_EQ(rowText(5, 11, 13), "## ");
    EXPECT_EQ(video.attrAt(12, 5), 0x1A);
}

TEST_F(ConsoleFixture, AvatarRowsAndColumnsInWindow) {
    // The six bytes after code 22 are window number, attribute, top, left, bottom and right.
    // Defining a window does not select it, which is what code 23 is for.
    fillScreenWithLetters();
    feed(S({22, 22, 1, 7, 3, 3, 6, 6, 22, 23, 1, 22, 8, 2, 2}));
    // Cursor at screen 4,4. Insert a row: rows 4..6 of columns 3..6 move down.
    feed(S({22, 43}));
    EXPECT_EQ(rowText(4, 2, 7), "D    D");
    EXPECT_EQ(rowText(5, 3, 3), "D");
    EXPECT_EQ(rowText(6, 3, 3), "E");
    EXPECT_EQ(rowText(7, 3, 3), "G");
    // Deleting the row brings D and E back up, but the F pushed out of the window by the insert is
    // gone, so row 6 stays blank.
    feed(S({22, 45}));
    EXPECT_EQ(rowText(4, 3, 3), "D");
    EXPECT_EQ(rowText(6, 3, 3), " ");
    // Columns on row 3: insert at column 4, then delete it again.
    for (int c = 1; c <= 8; ++c)
        video.put(c, 3, static_cast<uint8_t>('0' + c), 7);
    // Column commands act on every row of the window, not just from the cursor down: the cursor is
    // on row 4, yet row 3 changes. Columns 4 to 6 shift right, the 6 is lost, and 7 and 8 lie
    // outside the window.
    feed(S({22, 44}));
    EXPECT_EQ(rowText(3, 1, 8), "123 4578");
    feed(S({22, 46}));
    EXPECT_EQ(rowText(3, 1, 8), "12345 78");
}

TEST_F(ConsoleFixture, AvatarPaintAndHighlight) {
    // Code 20 recolours the cell under the cursor. The value 0x01 comes out with bit 3 added, as
    // 0x09, while 0x0C, which already has that bit, comes out with bit 7 added, as 0x8C.
    feed("ABCDEFGH");
    feed(S({22, 8, 1, 3, 22, 20, 0x01}));
    EXPECT_EQ(video.attrAt(3, 1), 0x09);
    feed(S({22, 20, 0x0C}));
    EXPECT_EQ(video.attrAt(3, 1), 0x8C);
    // Paint window 2 (rows 1..1, columns 5..6).
    feed(S({22, 22, 2, 7, 1, 5, 1, 6, 22, 21, 2, 0x70}));
    EXPECT_EQ(video.attrAt(4, 1), 7);
    EXPECT_EQ(video.attrAt(5, 1), 0x70);
    EXPECT_EQ(video.attrAt(6, 1), 0x70);
    EXPECT_EQ(video.charAt(6, 1), 'F');
    // An undefined window paints nothing.
    feed(S({22, 21, 77, 0x70}));
    EXPECT_EQ(video.attrAt(1, 1), 7);
    // Character fills right and left of the cursor, attributes kept.
    feed(S({22, 8, 1, 4, 22, 48, '*'}));
    EXPECT_EQ(rowText(1, 1, 8), "ABC*****");
    EXPECT_EQ(video.attrAt(5, 1), 0x70);
    // Both fills include the cursor's own cell, so column 4 turns from a star into a dash.
    feed(S({22, 49, '-'}));
    EXPECT_EQ(rowText(1, 1, 8), "----****");
}

TEST_F(ConsoleFixture, WindowsKeepTheirCursorsAndAttributes) {
    // Defining window 3 leaves window 0 current, so the cursor sequence after it still moves
    // window 0's cursor.
    feed(S({22, 22, 3, 0x1E, 10, 20, 12, 40}));
    EXPECT_EQ(state.windows[3].top, 10);
    EXPECT_EQ(state.windows[3].right, 40);
    feed("\x1b[2;5H");
    feed(S({22, 23, 3}));
    // Leaving a window stores its cursor; entering one loads that window's edges, cursor and
    // attribute.
    EXPECT_EQ(state.windows[0].cursorColumn, 5);
    EXPECT_EQ(state.windows[0].cursorRow, 2);
    EXPECT_EQ(window.left(), 20);
    EXPECT_EQ(window.top(), 10);
    EXPECT_EQ(state.textAttr, 0x1E);
    feed("Hi");
    EXPECT_EQ(video.charAt(20, 10), 'H');
    EXPECT_EQ(video.attrAt(20, 10), 0x1E);
    feed(S({22, 23, 0}));
    EXPECT_EQ(video.cursorColumn(), 5);
    EXPECT_EQ(video.cursorRow(), 2);
    EXPECT_EQ(state.textAttr, 7);
    feed(S({22, 23, 3}));
    // The window starts at column 20 and Hi took two cells, so its remembered cursor is at 22.
    EXPECT_EQ(video.cursorColumn(), 22);
    EXPECT_EQ(video.cursorRow(), 10);
}

TEST_F(ConsoleFixture, RedefiningCurrentWindowKeepsCursorInside) {
    // Redefining the window in use takes effect at once: its attribute becomes current, and the
    // cursor at 70,20 is pulled back to the new corner at 40,10.
    feed("\x1b[20;70H");
    feed(S({22, 22, 0, 0x2F, 1, 1, 10, 40}));
    EXPECT_EQ(window.right(), 40);
    EXPECT_EQ(window.bottom(), 10);
    EXPECT_EQ(video.cursorColumn(), 40);
    EXPECT_EQ(video.cursorRow(), 10);
    EXPECT_EQ(state.textAttr, 0x2F);
}

TEST_F(ConsoleFixture, GarbageWindowIsHarmless) {
    // The edges are reversed and off the screen: top 200, left 250, bottom 3, right 1. The feeds
    // that follow run text and the area, row, column, paint and fill commands against that window.
    // No result is compared, so passing means just that the calls return.
    feed(S({22, 22, 9, 0x1F, 200, 250, 3, 1, 22, 23, 9}));
    feed("text\r\n");
    feed(S({22, 10, 3, 1, 1, 255, 255, 22, 43, 22, 44, 22, 45, 22, 46, 22, 21, 9, 0x70}));
    feed(S({22, 12, 7, 255, 255, 22, 13, 7, 255, 255, '*', 22, 48, 'x', 22, 49, 'y'}));
    SUCCEED();
}

TEST_F(ConsoleFixture, AvatarResetRestoresWindowsAndModes) {
    video.setCursorShape(6, 7);
    Console c2(state, video, window, clock);
    // Switches on everything the reset has to undo: a small selected window, insert, right to
    // left, reverse line feed, perimeter writing and a hidden cursor.
    feed(S({22, 22, 5, 0x1F, 2, 2, 5, 5, 22, 23, 5, 22, 9, 22, 41, 22, 37, 22, 15, 22, 39, 2}));
    EXPECT_TRUE(video.cursorHidden());
    feed(S({22, 18}));
    EXPECT_EQ(state.currentWindow, 0);
    EXPECT_EQ(state.insertMode + state.rightToLeft + state.reverseLineFeed + state.perimeterWrite,
              0);
    // The reset covers windows other than the current one, even number 200, which was not defined
    // here.
    EXPECT_EQ(state.windows[5].top, 1);
    EXPECT_EQ(state.windows[5].bottom, 24);
    EXPECT_EQ(state.windows[200].right, 80);
    // This differs from resetConsole, after which window 0 wraps.
    EXPECT_EQ(state.windows[0].wrap, 0);
    EXPECT_EQ(state.textAttr, 7);
    EXPECT_EQ(window.bottom(), 24);
    EXPECT_FALSE(video.cursorHidden());
}

TEST_F(ConsoleFixture, CursorShapes) {
    video.setCursorShape(6, 7);
    Console c2(state, video, window, clock);
    c2.consoleString(S({22, 39, 3}));
    EXPECT_EQ(video.cursorStart(), 31);
    EXPECT_EQ(video.cursorEnd(), 7);
    c2.consoleString(S({22, 39, 2}));
    EXPECT_TRUE(video.cursorHidden());
    c2.consoleString(S({22, 39, 1}));
    EXPECT_EQ(video.cursorStart(), 6);
    c2.consoleString(S({22, 39, 9}));
    EXPECT_EQ(video.cursorStart(), 6);
}

TEST_F(ConsoleFixture, PerimeterWriting) {
    // Window rows 2..4, columns 2..5; cursor at its bottom right.
    feed(S({22, 22, 1, 7, 2, 2, 4, 5, 22, 23, 1, 22, 8, 3, 4, 22, 15}));
    feed("abcdefgh");
    // Along the bottom to the left, then up the left edge.
    EXPECT_EQ(rowText(4, 2, 5), "dcba");
    EXPECT_EQ(rowText(3, 2, 2), "e");
    // After the left edge the writing turns right along the top, so the eight characters run
    // clockwise: four along the bottom, e in row 3, then f, g and h in row 2.
    EXPECT_EQ(rowText(2, 2, 4), "fgh");
    // A carriage return ends perimeter writing.
    feed("\r");
    EXPECT_EQ(state.perimeterWrite, 0);
}

TEST_F(ConsoleFixture, VerticalWrapGoesToNextColumn) {
    // Code 36 turns wrap on, which a newly defined window does not have, and 31 starts vertical
    // writing. The window is three rows high, so a, b and c fill column 1 and d starts column 2.
    feed(S({22, 22, 1, 7, 1, 1, 3, 10, 22, 23, 1, 22, 36, 22, 31}) + "abcd");
    EXPECT_EQ(rowText(1, 1, 2), "ad");
    EXPECT_EQ(rowText(3, 1, 1), "c");
    // Insert in vertical writing pushes the column down.
    feed(S({22, 8, 1, 2, 22, 9}) + "X");
    EXPECT_EQ(rowText(1, 2, 2), "X");
    EXPECT_EQ(rowText(2, 2, 2), "d");
}

TEST_F(ConsoleFixture, RightToLeftInsertAndWrap) {
    // The cursor moves left after each character, so a lands on column 5 and b on column 4.
    feed("\x1b[1;5H" + S({22, 41}) + "ab");
    EXPECT_EQ(rowText(1, 1, 5), "   ba");
    for (int c = 1; c <= 5; ++c)
        video.put(c, 1, static_cast<uint8_t>('0' + c), 7);
    feed("\x1b[1;3H" + S({22, 9}) + "c");
    // The cells from the left edge to the cursor moved left; "1" is lost.
    EXPECT_EQ(rowText(1, 1, 5), "23c45");
    EXPECT_EQ(video.cursorColumn(), 2);
    // Right to left is still on after window 0 is selected again, so z in column 1 wraps to the
    // right edge of the next row.
    feed("\x1b[2;1H" + S({22, 23, 0}) + "z");
    EXPECT_EQ(video.charAt(1, 2), 'z');
    EXPECT_EQ(video.cursorColumn(), 80);
    EXPECT_EQ(video.cursorRow(), 3);
}

TEST_F(ConsoleFixture, RepeatPatternWithControls) {
    // After code 25 come the pattern's length, the pattern and the count. The line feed keeps the
    // column, so the second ab starts in column 3 of row 2, and the second line feed ends on row
    // 3.
    feed(S({22, 25, 3, 'a', 'b', '\n', 2}));
    EXPECT_EQ(rowText(1, 1, 2), "ab");
    EXPECT_EQ(rowText(2, 3, 4), "ab");
    EXPECT_EQ(video.cursorRow(), 3);
    // Bytes left in the buffer would be read as parameters of the next command.
    EXPECT_TRUE(state.paramBuffer.empty());
}

TEST_F(ConsoleFixture, RepeatPatternMayCarryColours) {
    // The pattern goes through the parser again on each repetition, so the attribute command
    // inside it acts instead of being drawn.
    feed(S({22, 25, 5, 22, 1, 0x1C, 'o', '-', 3}));
    EXPECT_EQ(rowText(1, 1, 6), "o-o-o-");
    EXPECT_EQ(video.attrAt(5, 1), 0x1C);
}

TEST_F(ConsoleFixture, LongestRepeatPatternKeepsItsCount) {
    // 255 is the longest length one byte can give. The count comes after the whole pattern and
    // must still be read correctly.
    std::string s = S({22, 25, 255});
    s += std::string(255, 'x');
    s += static_cast<char>(2);
    feed(s);
    EXPECT_EQ(video.charAt(30, 7), 'x'); // 510 characters: 6 full rows and 30
    EXPECT_EQ(video.charAt(31, 7), 0);
}

TEST_F(ConsoleFixture, NestedRepeatsAreBounded) {
    // Each level repeats the one inside it 255 times: without a bound this
    // would run for ever.
    std::string inner = S({25, '.', 255});
    // Each level wraps the previous stream in four more bytes, so the lengths run 3, 7, 11 and so
    // on and fit in one byte. Played out in full, the result would draw 255 to the seventh power
    // dots, about 7 * 10^16.
    for (int level = 0; level < 6; ++level) {
        std::string outer = S({22, 25, static_cast<int>(inner.size())}) + inner + S({255});
        inner = outer;
    }
    feed(inner);
    // A further character shows that the parser is not left waiting in the middle of a command.
    feed("Z");
    EXPECT_EQ(state.parserState, PARSER_NORMAL);
}

TEST_F(ConsoleFixture, TimedPauseGoesThroughTheClock) {
    // The parameter counts in steps of 10 ms, so 25 advances the clock by 250. The callback runs
    // once for that pause, and a parameter of 0 adds no time.
    int shown = 0;
    console.setBeforePause([&] { ++shown; });
    const int64_t before = clock.monotonicMs();
    feed(S({22, 42, 25}));
    EXPECT_EQ(clock.monotonicMs() - before, 250);
    EXPECT_EQ(shown, 1);
    feed(S({22, 42, 0}));
    EXPECT_EQ(clock.monotonicMs() - before, 250);
}

TEST_F(ConsoleFixture, DiscardKeysEmptiesKeyboard) {
    // The console is given a plain pointer, so the keyboard has to live until the last feed that
    // may use it.
    FakeKeyboard keyboard(clock);
    console.setKeyboard(&keyboard);
    keyboard.type("abc");
    feed(S({22, 58, 0}));
    EXPECT_FALSE(keyboard.keyPressed());
}

TEST_F(ConsoleFixture, SplitSequencesSurviveBetweenCalls) {
    // Each byte arrives in a call of its own, so a half-read sequence has to be kept in the state
    // between calls. The result is red 4 plus bright 8, then a cursor at row 3, column 7.
    for (char c : std::string("\x1b[1;3") + "1mA" + S({22, 8, 3}) + S({7}))
        console.consoleChar(static_cast<uint8_t>(c));
    EXPECT_EQ(video.attrAt(1, 1), 0x0C);
    EXPECT_EQ(video.cursorRow(), 3);
    EXPECT_EQ(video.cursorColumn(), 7);
}

TEST_F(ConsoleFixture, LongSequencesStayBounded) {
    // 800 bytes of parameters go in before the 31. The surplus is dropped but the final m still
    // ends the sequence: X is drawn, and in bright white 0x0F, because the 31 was lost.
    std::string s = "\x1b[";
    for (int i = 0; i < 400; ++i)
        s += "1;";
    s += "31m";
    feed(s + "X");
    EXPECT_LE(state.paramBuffer.length, PARAM_BUFFER_SIZE);
    EXPECT_EQ(video.charAt(1, 1), 'X');
    EXPECT_EQ(video.attrAt(1, 1), 0x0F); // parameters past the 22nd are lost
}

TEST_F(ConsoleFixture, UnfinishedSingleSequenceWaitsForAFinal) {
    // ESC "(" is no sequence the terminal knows: it collects until "H".
    feed("\x1b(BxyH");
    EXPECT_EQ(video.charAt(1, 1), 0);
    EXPECT_EQ(state.parserState, PARSER_NORMAL);
}

TEST_F(ConsoleFixture, RepeatAfterEscapeSequenceUsesItsOwnBytes) {
    // The digits of the cursor sequence must be gone from the parameter buffer by now, or the
    // repeat would take one of them as its character.
    feed("\x1b[12;1H" + S({25, '=', 3}));
    EXPECT_EQ(rowText(12, 1, 4), "=== ");
}

TEST(ConsoleParams, Fields) {
    // Fills a parameter buffer by hand, so the field rules are tested without a console.
    auto parse = [](std::string_view s) {
        ParamBuffer b;
        for (char c : s)
            b.append(static_cast<uint8_t>(c));
        return parseCsiParams(b);
    };
    EXPECT_EQ(parse("").count, 0);
    EXPECT_EQ(parse("3;").count, 1);
    CsiParams p = parse(";5");
    ASSERT_EQ(p.count, 2);
    EXPECT_EQ(p.value[0], 0);
    EXPECT_EQ(p.value[1], 5);
    // A field that is not a whole number, or is too large for an int, reads as 0 instead of ending
    // the parse: x, 1a and 99999999999 do so here. The empty sixth field counts, but the last
    // semicolon opens no seventh.
    p = parse("x;-2;+7;1a;99999999999;;");
    ASSERT_EQ(p.count, 6);
    EXPECT_EQ(p.value[0], 0);
    EXPECT_EQ(p.value[1], -2);
    EXPECT_EQ(p.value[2], 7);
    EXPECT_EQ(p.value[3], 0);
    EXPECT_EQ(p.value[4], 0);
    EXPECT_EQ(p.value[5], 0);
    // Thirty fields go in and the surplus is dropped from the end: index 21 still holds 22, the
    // last value kept.
    std::string many;
    for (int i = 1; i <= 30; ++i)
        many += std::to_string(i) + ";";
    p = parse(many);
    EXPECT_EQ(p.count, MAX_CSI_PARAMS);
    EXPECT_EQ(p.value[21], 22);
}

TEST(ConsoleTables, ParamCountsAndFinals) {
    // Indexed by Avatar code. Code 22 takes six bytes: window, attribute and four edges. The -1
    // marks code 25, whose length depends on the pattern length it carries.
    EXPECT_EQ(PARAM_COUNT[22], 6);
    EXPECT_EQ(PARAM_COUNT[25], -1);
    EXPECT_EQ(PARAM_COUNT[2], 0);
    EXPECT_EQ(CSI_FINALS.size(), 26u);
    EXPECT_EQ(ESC_FINALS.size(), 12u);
}

} // namespace
} // namespace zk

namespace zk {
namespace {

TEST_F(ConsoleFixture, RepeatThatStartsRepeatsFromItsOwnBytesEnds) {
    // Found by the fuzzer: each repetition starts a new repeat command whose
    // pattern is made of the following repetitions, nesting without end.
    const std::string s = S({0xea, 0xf9, 0xff, 0x0f, 0x1e, 0x05, 0x16, 0x19, 0x0a, 0x58, 0x2d, 0x92,
                             0x08, 0x0f, 0x1e, 0x05, 0x16, 0x19, 0x0a, 0x58, 0x2d, 0x58, 0x16, 0x08,
                             0x5a, 0x92, 0x05, 0x0a, 0x19, 0x00, 0x00, 0x00, 0x21, 0x43});
    // The first repeat, 0x16 0x19 0x0a, takes a pattern of ten bytes and a count of 0x58, or 88.
    // That pattern itself ends in 0x16 0x19 0x0a, a new repeat wanting ten bytes, which the next
    // repetition supplies exactly. The test passes by returning.
    feed(s);
    SUCCEED();
}

} // namespace
} // namespace zk
