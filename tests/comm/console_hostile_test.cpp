// Hostile counts and positions in the console's byte stream: huge, at the
// int limits, negative after a wrap, zero. The screen starts full of a
// marker pattern, so a cell that changed where it should not, or took a
// byte from outside the screen, shows. Meant to be run under UBSan too.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "comm/console.h"
#include "comm/console_screen.h"
#include "tests/support/fake_clock.h"

namespace zk {
namespace {

// The marker: every cell a letter of its row (row 25 included) in
// attribute 7.
uint8_t marker(int row) {
    return static_cast<uint8_t>('A' + (row - 1) % 26);
}

void plantMarker(VideoMemory& video) {
    for (int r = 1; r <= VideoMemory::ROWS; ++r)
        for (int c = 1; c <= VideoMemory::COLUMNS; ++c)
            video.put(c, r, marker(r), 7);
}

// "": every cell in blank is character 0 in attribute 7, every other one
// still holds the marker. Otherwise the first cell that does not.
std::string screenDifference(const VideoMemory& video, CellRect blank) {
    for (int r = 1; r <= VideoMemory::ROWS; ++r)
        for (int c = 1; c <= VideoMemory::COLUMNS; ++c) {
            const bool inBlank = blank.contains(c, r);
            const uint8_t want = inBlank ? 0 : marker(r);
            if (video.charAt(c, r) != want || video.attrAt(c, r) != 7)
                return "cell " + std::to_string(c) + "," + std::to_string(r) + " holds " +
                       std::to_string(video.charAt(c, r)) + "/" +
                       std::to_string(video.attrAt(c, r)) + ", expected " + std::to_string(want) +
                       "/7";
        }
    return "";
}

std::string S(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

constexpr CellRect NOTHING{1, 1, 0, 0};

struct HostileCase {
    const char* name;
    std::string stream;
    CellRect blank;              // cells that end up character 0
    int cursorColumn, cursorRow; // screen coordinates
};

// Window 1 at columns 10..20, rows 5..10, selected: its cursor is at 10,5.
const std::string WINDOW_1 = S({22, 22, 1, 7, 5, 10, 10, 20, 22, 23, 1});

const std::vector<HostileCase>& hostileCases() {
    static const std::vector<HostileCase> cases = {
        // Delete and insert lines.
        {"DeleteLinesHugeCount", "\x1b[8;1H\x1b[2147483640M", {1, 8, 80, 24}, 1, 8},
        {"DeleteLinesMaxInt", "\x1b[8;1H\x1b[2147483647M", {1, 8, 80, 24}, 1, 8},
        {"DeleteLinesJustPastTheRegion", "\x1b[8;1H\x1b[18M", {1, 8, 80, 24}, 1, 8},
        {"DeleteLinesNegativeAfterWrap", "\x1b[8;1H\x1b[-2147483647M", NOTHING, 1, 8},
        {"DeleteLinesZero", "\x1b[8;1H\x1b[0M", NOTHING, 1, 8},
        {"InsertLinesMaxInt", "\x1b[8;1H\x1b[2147483647L", {1, 8, 80, 24}, 1, 8},
        {"InsertLinesNegative", "\x1b[8;1H\x1b[-5L", NOTHING, 1, 8},
        // Insert and delete cells.
        {"InsertCellsMaxInt", "\x1b[5;5H\x1b[2147483647@", {5, 5, 80, 5}, 5, 5},
        {"DeleteCellsMaxInt", "\x1b[5;5H\x1b[2147483647P", {5, 5, 80, 5}, 5, 5},
        {"DeleteCellsNegative", "\x1b[5;5H\x1b[-2147483647P", NOTHING, 5, 5},
        // Moves: every one of these leaves the window, so none moves.
        {"UpMaxInt", "\x1b[5;5H\x1b[2147483647A", NOTHING, 5, 5},
        {"DownMaxInt", "\x1b[5;5H\x1b[2147483647B", NOTHING, 5, 5},
        {"RightMaxInt", "\x1b[5;5H\x1b[2147483647C", NOTHING, 5, 5},
        {"LeftMaxInt", "\x1b[5;5H\x1b[2147483647D", NOTHING, 5, 5},
        {"UpMinInt", "\x1b[5;5H\x1b[-2147483647A", NOTHING, 5, 5},
        {"RightMinInt", "\x1b[5;5H\x1b[-2147483647C", NOTHING, 5, 5},
        {"RightPastInt", "\x1b[5;5H\x1b[99999999999C", NOTHING, 5, 5},
        {"PositionMaxInt", "\x1b[5;5H\x1b[2147483647;2147483647H", NOTHING, 5, 5},
        {"PositionMinInt", "\x1b[5;5H\x1b[-2147483647;-2147483647H", NOTHING, 5, 5},
        // Positions in a window that does not start at the top left corner.
        {"WindowRowMaxInt", WINDOW_1 + "\x1b[2147483647;1H", NOTHING, 10, 5},
        {"WindowColumnMaxInt", WINDOW_1 + "\x1b[1;2147483647H", NOTHING, 10, 5},
        {"WindowDownMaxInt", WINDOW_1 + "\x1b[2147483647B", NOTHING, 10, 5},
        {"WindowRightMaxInt", WINDOW_1 + "\x1b[2147483647C", NOTHING, 10, 5},
        // Avatar area commands with every byte at its largest.
        {"AvatarScrollUpAllBytes255", S({22, 10, 255, 1, 1, 255, 255}), {1, 1, 80, 24}, 1, 1},
        {"AvatarScrollRightAllBytes255", S({22, 62, 255, 1, 1, 255, 255}), {1, 1, 80, 24}, 1, 1},
        {"AvatarGotoBytes255", S({22, 8, 255, 255}), NOTHING, 1, 1},
        {"AvatarWindowAt255", S({22, 22, 0, 7, 255, 255, 255, 255}) + "\x1b[2147483647;1H", NOTHING,
         1, 1},
    };
    return cases;
}

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

class HostileStreamTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileStreamTest, ChangesOnlyTheCellsItNames) {
    const HostileCase& c = GetParam();
    VideoMemory video;
    TextWindow window{video};
    FakeClock clock;
    ConsoleState state;
    Console console{state, video, window, clock};
    console.resetConsole();
    plantMarker(video);
    console.consoleString(c.stream);
    EXPECT_EQ(screenDifference(video, c.blank), "");
    EXPECT_EQ(video.cursorColumn(), c.cursorColumn);
    EXPECT_EQ(video.cursorRow(), c.cursorRow);
    EXPECT_EQ(state.parserState, PARSER_NORMAL);
}

INSTANTIATE_TEST_SUITE_P(Console, HostileStreamTest, ::testing::ValuesIn(hostileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The cell operations take any count: past the rectangle's size every
// cell blanks, at or below zero nothing moves.
TEST(CellScrolls, AnyCountStaysInsideTheRectangle) {
    using Scroll = void (*)(VideoMemory&, CellRect, int, uint8_t);
    const Scroll scrolls[] = {scrollCellsUp, scrollCellsDown, scrollCellsLeft, scrollCellsRight};
    const CellRect rect{5, 8, 30, 24};
    struct Count {
        int n;
        bool blanks;
    };
    const Count counts[] = {{INT_MAX, true}, {INT_MAX - 7, true}, {26, true},      {27, true},
                            {0, false},      {-1, false},         {INT_MIN, false}};
    for (int s = 0; s < 4; ++s)
        for (const Count& count : counts) {
            VideoMemory video;
            plantMarker(video);
            scrolls[s](video, rect, count.n, 7);
            EXPECT_EQ(screenDifference(video, count.blanks ? rect : NOTHING), "")
                << "scroll " << s << " by " << count.n;
        }
}

} // namespace
} // namespace zk
