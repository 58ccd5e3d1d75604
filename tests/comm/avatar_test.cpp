/*
 * Checks the translation of ANSI sequences into Avatar commands, byte by byte, against expected
 * output written out as numbers. A helper feeds a string through the filter with a fixed cursor;
 * the filter's own state and the console state carry over from one call to the next, so a sequence
 * may be split between calls. The table tests start each row with fresh states, while the others
 * reuse them on purpose to check saved cursors, unfinished sequences and switching off.
 */
#include "comm/avatar.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

// The cursor stays at the given place for the whole input, even when the translated commands would
// move it. A test of movement therefore passes one sequence per call.
std::string translate(AvatarState& a, ConsoleState& cs, AvatarCursor at, std::string_view in) {
    std::string out;
    for (char c : in)
        filterAvatarByte(a, cs, at, static_cast<uint8_t>(c), out);
    return out;
}

// Takes numbers so that expected output can hold zeros, which would end a string literal early,
// and values above 127.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s.push_back(static_cast<char>(b));
    return s;
}

struct Row {
    const char* in;
    std::string out;
};

// Cursor at column 10, row 5; scrolling region 3..20; colours light grey
// on black (attribute 7).
TEST(AvatarTranslation, EveryRowOfTheTables) {
    // 22 is the byte that begins an Avatar command.
    const int V = 22;
    // Positions are sent row first: ESC[2A from row 5, column 10 gives row 3, column 10. Colours
    // are packed into one attribute: 1;33;44 is 8 for bright, 6 for yellow's base colour and 16
    // for a blue background, together 30. Line inserts and deletes run from the cursor's row to
    // the region's bottom, so ESC[2L sends count 2, then row 5, column 1 to row 20, column 80.
    const Row rows[] = {
        // single-character sequences
        {"\x1b"
         "7",
         ""},
        {"\x1b"
         "D",
         bytes({V, 4})},
        {"\x1b"
         "E",
         "\r\n"},
        {"\x1b"
         "H",
         bytes({V, 8, 1, 1})},
        {"\x1b"
         "M",
         bytes({V, 3})},
        {"\x1b"
         "2",
         ""},
        {"\x1b"
         "6",
         ""},
        {"\x1b"
         "c",
         ""},
        // control sequences
        {"\x1b[3@", bytes({V, '>', 3, 5, 10, 5, 80})},
        {"\x1b[@", bytes({V, '>', 1, 5, 10, 5, 80})},
        {"\x1b[2A", bytes({V, 8, 3, 10})},
        {"\x1b[A", bytes({V, 3})},
        {"\x1b[2B", bytes({V, 8, 7, 10})},
        {"\x1b[B", bytes({V, 4})},
        {"\x1b[3C", bytes({V, 8, 5, 13})},
        {"\x1b[C", bytes({V, 6})},
        {"\x1b[4D", bytes({V, 8, 5, 6})},
        {"\x1b[D", bytes({V, 5})},
        {"\x1b[0C", bytes({V, 8, 5, 10})},
        {"\x1b[12;40H", bytes({V, 8, 12, 40})},
        {"\x1b[12H", bytes({V, 8, 12, 1})},
        {"\x1b[H", bytes({V, 8, 1, 1})},
        {"\x1b[1;2;3H", bytes({V, 8, 1, 1})},
        {"\x1b[7;8f", bytes({V, 8, 7, 8})},
        {"\x1b[;5H", bytes({V, 8, 0, 5})},
        {"\x1b[J", bytes({V, 8, 5, 1, V, 12, 7, 20, 10, V, 8, 5, 10})},
        {"\x1b[1J", bytes({V, 8, 1, 10, V, 12, 7, 5, 71, V, 8, 5, 10})},
        {"\x1b[2J", bytes({12, V, 1, 7})},
        {"\x1b[3J", ""},
        {"\x1b[K", bytes({V, 7})},
        {"\x1b[1K", bytes({V, 8, 5, 1, V, 25, 1, ' ', 10, V, 8, 5, 10})},
        {"\x1b[2K", bytes({'\r', V, 7, V, 8, 5, 10})},
        {"\x1b[5K", ""},
        {"\x1b[2L", bytes({V, 11, 2, 5, 1, 20, 80})},
        {"\x1b[M", bytes({V, 10, 1, 5, 1, 20, 80})},
        {"\x1b[4P", bytes({V, '<', 4, 5, 10, 5, 80})},
        {"\x1b[4h", bytes({V, 9})},
        {"\x1b[7h", bytes({V, '$'})},
        {"\x1b[1h", ""},
        {"\x1b[4l", bytes({V, 1, 7})},
        {"\x1b[7l", bytes({V, 34})},
        {"\x1b[2l", ""},
        {"\x1b[s", ""},
        {"\x1b[6n", ""},
        {"\x1b[3;20r", ""},
        {"\x1b[R", ""},
        {"\x1b[g", ""},
        {"\x1b[i", ""},
        {"\x1b[p", ""},
        {"\x1b[q", ""},
        {"\x1b[x", ""},
        {"\x1b[y", ""},
        // colours
        {"\x1b[1;33;44m", bytes({V, 1, 30})},
        {"\x1b[m", bytes({V, 1, 7})},
        {"\x1b[0;5;31m", bytes({V, 1, 0x84})},
        {"\x1b[0;1;5;37;41m", bytes({V, 1, 0xcf})},
        {"\x1b[0;36;4;7m", bytes({V, 1, 3})},
    };
    // New states for each row keep colours and saved cursors from leaking into the next.
    for (const Row& r : rows) {
        AvatarState a;
        setAvatarOn(a, true);
        ConsoleState cs;
        cs.scrollTop = 3;
        cs.scrollBottom = 20;
        // Skips the ESC byte, which would not be readable in a failure message.
        EXPECT_EQ(translate(a, cs, {10, 5}, r.in), r.out) << "sequence ESC" << (r.in + 1);
    }
}

TEST(AvatarTranslation, CursorDependentRows) {
    AvatarState a;
    setAvatarOn(a, true);
    ConsoleState cs;
    cs.scrollTop = 3;
    cs.scrollBottom = 20;
    // Index at the bottom is a line feed; reverse index at the top scrolls
    // the region down.
    EXPECT_EQ(translate(a, cs, {1, 24},
                        "\x1b"
                        "D"),
              "\n");
    // Row 23 lies below the region's bottom, 20, and still gets a plain move down: it is the
    // screen's last row, 24, that turns an index into a line feed.
    EXPECT_EQ(translate(a, cs, {1, 23},
                        "\x1b"
                        "D"),
              bytes({22, 4}));
    // The cursor is on the screen's top row, above the region, yet the scroll covers the region:
    // one line, rows 3 to 20, columns 1 to 80.
    EXPECT_EQ(translate(a, cs, {5, 1},
                        "\x1b"
                        "M"),
              bytes({22, 11, 1, 3, 1, 20, 80}));
    // Movement past the edges is passed on modulo 256, like the original.
    EXPECT_EQ(translate(a, cs, {1, 1}, "\x1b[3A"), bytes({22, 8, 254, 1}));
}

// Huge, negative and wrapped counts and positions: clamped before any sum,
// a move that leaves the screen still sends a position off it, and a scroll
// by less than one line or cell sends a count of 0, as the console does
// nothing for it. Cursor at column 10, row 5; scrolling region 3..20.
TEST(AvatarTranslation, HostileCountsAndPositions) {
    const int V = 22;
    // Positions stop at 255 upwards and at -128 downwards, which is sent as 128. Cutting 257 to a
    // byte would give row 1, back on the screen, where 255 stays off it. Scroll counts stop at 0
    // and 255: 256 cut to a byte would be 0 and scroll nothing, so it is sent as 255.
    const Row rows[] = {
        {"\x1b[2147483647C", bytes({V, 8, 5, 255})},
        {"\x1b[-2147483647C", bytes({V, 8, 5, 128})},
        {"\x1b[2147483647D", bytes({V, 8, 5, 128})},
        {"\x1b[2147483647A", bytes({V, 8, 128, 10})},
        {"\x1b[-2147483647A", bytes({V, 8, 255, 10})},
        {"\x1b[2147483647B", bytes({V, 8, 255, 10})},
        {"\x1b[99999999999B", bytes({V, 8, 5, 10})}, // past int: the field is 0
        {"\x1b[257;1H", bytes({V, 8, 255, 1})},
        {"\x1b[1;-250H", bytes({V, 8, 1, 128})},
        {"\x1b[2147483647;2147483647H", bytes({V, 8, 255, 255})},
        {"\x1b[-2147483647;-2147483647f", bytes({V, 8, 128, 128})},
        {"\x1b[2147483640M", bytes({V, 10, 255, 5, 1, 20, 80})},
        {"\x1b[256M", bytes({V, 10, 255, 5, 1, 20, 80})},
        {"\x1b[-2147483647M", bytes({V, 10, 0, 5, 1, 20, 80})},
        {"\x1b[2147483647L", bytes({V, 11, 255, 5, 1, 20, 80})},
        {"\x1b[-1L", bytes({V, 11, 0, 5, 1, 20, 80})},
        {"\x1b[2147483647@", bytes({V, '>', 255, 5, 10, 5, 80})},
        {"\x1b[-1@", bytes({V, '>', 0, 5, 10, 5, 80})},
        {"\x1b[2147483647P", bytes({V, '<', 255, 5, 10, 5, 80})},
        {"\x1b[-2147483647P", bytes({V, '<', 0, 5, 10, 5, 80})},
        {"\x1b[2147483647J", ""},
        {"\x1b[-2147483647K", ""},
    };
    for (const Row& r : rows) {
        AvatarState a;
        setAvatarOn(a, true);
        ConsoleState cs;
        cs.scrollTop = 3;
        cs.scrollBottom = 20;
        EXPECT_EQ(translate(a, cs, {10, 5}, r.in), r.out) << "sequence ESC" << (r.in + 1);
    }
}

TEST(AvatarTranslation, SavedCursorsAreSharedWithTheConsole) {
    AvatarState a;
    setAvatarOn(a, true);
    ConsoleState cs;
    // Sets the colours that ESC 7 saves next: 8 for bright, 2 for green and 16 for a blue
    // background make 0x1a.
    translate(a, cs, {1, 1}, "\x1b[1;32;44m");
    EXPECT_EQ(translate(a, cs, {12, 7},
                        "\x1b"
                        "7"),
              "");
    EXPECT_EQ(cs.savedCursor.column, 12);
    EXPECT_EQ(cs.savedCursor.row, 7);
    EXPECT_EQ(cs.savedCursor.attr, 0x1a);
    // The cursor has been moved to 1,1, so the output must come from what was saved: row 7, column
    // 12, then the colour command.
    EXPECT_EQ(translate(a, cs, {1, 1},
                        "\x1b"
                        "8"),
              bytes({22, 8, 7, 12, 22, 1, 0x1a}));
    EXPECT_EQ(translate(a, cs, {33, 9}, "\x1b[s"), "");
    EXPECT_EQ(cs.savedPosition.column, 33);
    // ESC[s and ESC[u have a saved position of their own and restore no colour, so no colour
    // command follows the move.
    EXPECT_EQ(translate(a, cs, {1, 1}, "\x1b[u"), bytes({22, 8, 9, 33}));
    EXPECT_TRUE(cs.bright);
}

TEST(AvatarFilter, EdgeCases) {
    ConsoleState cs;
    AvatarState off;
    // With the filter off the sequence passes through unchanged.
    EXPECT_EQ(translate(off, cs, {1, 1}, "\x1b[2J"), "\x1b[2J");

    AvatarState a;
    setAvatarOn(a, true);
    EXPECT_EQ(translate(a, cs, {1, 1}, "\x1b[2J"), bytes({12, 22, 1, 7}));
    EXPECT_EQ(translate(a, cs, {1, 1}, "\x1b[K"), bytes({22, 7}));
    // A second ESC abandons the sequence and is dropped with it.
    EXPECT_EQ(translate(a, cs, {1, 1}, "\x1b\x1b[m"), "[m");
    // CAN and SUB abandon a sequence silently.
    EXPECT_EQ(translate(a, cs, {1, 1}, "\x1b[12\x18xy"), "xy");
    // The literal is split because a \x escape takes in each hex digit that follows: a and b would
    // become part of it.
    EXPECT_EQ(translate(a, cs, {1, 1},
                        "\x1b(\x1a"
                        "ab"),
              "ab");
    // A single-character sequence with an unknown final swallows the text
    // until a final of its own kind.
    EXPECT_EQ(translate(a, cs, {1, 1}, "\x1b(Bhello"), "");
    // None of the letters in "Bhello" ends this kind of sequence, so the filter is still
    // collecting when the next call supplies the c that does.
    EXPECT_EQ(a.filterState, FILTER_COLLECTING);
    EXPECT_EQ(translate(a, cs, {1, 1}, "c!"), "!");
    // Avatar codes in the stream pass unchanged.
    EXPECT_EQ(translate(a, cs, {1, 1}, bytes({22, 1, 30, 25, 'x', 3, 12})),
              bytes({22, 1, 30, 25, 'x', 3, 12}));
    // Switching off mid-sequence still finishes the sequence.
    translate(a, cs, {1, 1}, "\x1b[2");
    // ESC[2 is already held back at this point. Its J must still complete the clear screen, and
    // just the x after it passes as plain text.
    setAvatarOn(a, false);
    EXPECT_EQ(translate(a, cs, {1, 1}, "Jx"), bytes({12, 22, 1, 7, 'x'}));
}

TEST(AvatarFilter, OverlongSequenceStaysBounded) {
    ConsoleState cs;
    AvatarState a;
    setAvatarOn(a, true);
    // Far more digits than the parameter buffer holds: the surplus must not be stored, and the
    // final C must still end the sequence.
    std::string in = "\x1b[" + std::string(100000, '1') + "C";
    std::string out = translate(a, cs, {10, 5}, in);
    EXPECT_LE(a.filterBuffer.length, PARAM_BUFFER_SIZE);
    EXPECT_EQ(a.filterState, FILTER_TRANSPARENT);
    // Four bytes is the length of a move to a position: 22, 8, row and column. The column is left
    // unchecked.
    EXPECT_EQ(out.size(), 4u);
}

} // namespace
} // namespace zk
