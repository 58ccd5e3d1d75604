// The console's rows scroll by turning a ring inside VideoMemory; every way
// of reading and writing the screen must still see the PC layout. Held
// against a plain 4000-byte model through random operations, reading cells
// while the ring is turned and the raw bytes only now and then (reading
// them puts the ring back in order).

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>

#include "platform/video_memory.h"

namespace zk {
namespace {

constexpr int COLS = VideoMemory::COLUMNS;
constexpr size_t ROW_BYTES = COLS * 2;

struct Model {
    std::array<uint8_t, VideoMemory::BYTES> b{};
    Model() {
        for (int i = 0; i < VideoMemory::CELLS; ++i) {
            b[static_cast<size_t>(2 * i)] = 0;
            b[static_cast<size_t>(2 * i + 1)] = 7;
        }
    }
    uint8_t* cell(int c, int r) { return &b[static_cast<size_t>(((r - 1) * COLS + c - 1) * 2)]; }
    void put(int c, int r, uint8_t ch, uint8_t attr) {
        cell(c, r)[0] = ch;
        cell(c, r)[1] = attr;
    }
    void scrollUp(int top, int bottom, uint8_t ch, uint8_t attr) {
        for (int r = top; r < bottom; ++r)
            std::memcpy(cell(1, r), cell(1, r + 1), ROW_BYTES);
        for (int c = 1; c <= COLS; ++c)
            put(c, bottom, ch, attr);
    }
};

// Every cell through charAt/attrAt, which leave the ring as it is.
::testing::AssertionResult cellsMatch(const VideoMemory& v, Model& m) {
    for (int r = 1; r <= VideoMemory::ROWS; ++r)
        for (int c = 1; c <= COLS; ++c)
            if (v.charAt(c, r) != m.cell(c, r)[0] || v.attrAt(c, r) != m.cell(c, r)[1])
                return ::testing::AssertionFailure()
                       << "cell " << c << "," << r << " is " << int{v.charAt(c, r)} << "/"
                       << int{v.attrAt(c, r)} << ", model " << int{m.cell(c, r)[0]} << "/"
                       << int{m.cell(c, r)[1]};
    return ::testing::AssertionSuccess();
}

TEST(VideoMemoryRing, EveryWayOfReadingAndWritingSeesThePcLayout) {
    VideoMemory v;
    Model m;
    std::mt19937 rng(5);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int step = 0; step < 20000; ++step) {
        const int op = pick(0, 9);
        const auto ch = static_cast<uint8_t>(pick(0, 255));
        const auto attr = static_cast<uint8_t>(pick(0, 255));
        const int row = pick(1, VideoMemory::ROWS);
        const int col = pick(1, COLS);
        const std::string what = "op " + std::to_string(op) + " at step " + std::to_string(step);
        switch (op) {
        case 0:
        case 1: // the console's own rows, several times, so the ring turns past its end
            for (int k = pick(1, 30); k > 0; --k) {
                v.scrollRowsUp(1, VideoMemory::RING_ROWS, ch, attr);
                m.scrollUp(1, VideoMemory::RING_ROWS, ch, attr);
            }
            break;
        case 2: { // other row ranges, the status line's included
            const int top = pick(1, VideoMemory::ROWS);
            const int bottom = pick(top, VideoMemory::ROWS);
            v.scrollRowsUp(top, bottom, ch, attr);
            m.scrollUp(top, bottom, ch, attr);
            break;
        }
        case 3:
            v.put(col, row, ch, attr);
            m.put(col, row, ch, attr);
            break;
        case 4: {
            std::array<uint8_t, COLS> text;
            for (auto& t : text)
                t = static_cast<uint8_t>(pick(32, 255));
            const int n = pick(0, COLS - col + 1);
            v.putRun(col, row, text.data(), static_cast<size_t>(n), attr);
            for (int k = 0; k < n; ++k)
                m.put(col + k, row, text[static_cast<size_t>(k)], attr);
            break;
        }
        case 5: {
            const int n = pick(0, COLS - col + 1);
            v.fillRun(col, row, n, ch, attr);
            for (int k = 0; k < n; ++k)
                m.put(col + k, row, ch, attr);
            break;
        }
        case 6: {
            const int n = pick(0, VideoMemory::CELLS - 1);
            v.putCell(n, ch, attr);
            m.put(n % COLS + 1, n / COLS + 1, ch, attr);
            break;
        }
        case 7: {
            const int other = pick(1, COLS);
            v.putChar(col, row, ch);
            v.putAttr(other, row, attr);
            m.cell(col, row)[0] = ch;
            m.cell(other, row)[1] = attr;
            break;
        }
        case 8: { // a write through the raw bytes
            auto bytes = v.bytes();
            const size_t at = static_cast<size_t>(pick(0, VideoMemory::BYTES - 1));
            bytes[at] = ch;
            m.b[at] = ch;
            v.touch();
            break;
        }
        case 9: // the raw bytes read whole
            ASSERT_TRUE(std::memcmp(v.bytes().data(), m.b.data(), m.b.size()) == 0) << what;
            break;
        }
        ASSERT_TRUE(cellsMatch(v, m)) << what;
    }
    // A const reader sees the same.
    const VideoMemory& reader = v;
    EXPECT_TRUE(std::memcmp(reader.bytes().data(), m.b.data(), m.b.size()) == 0);
}

TEST(VideoMemoryRing, ScrollingTheConsoleRowsLeavesTheStatusLineAndClearStartsAfresh) {
    VideoMemory v;
    for (int c = 1; c <= COLS; ++c) {
        v.put(c, 1, 'a', 1);
        v.put(c, 25, 's', 0x70);
    }
    const uint64_t generation = v.generation();
    v.scrollRowsUp(1, VideoMemory::RING_ROWS, ' ', 0x1F);
    EXPECT_NE(v.generation(), generation);
    EXPECT_EQ(v.charAt(1, 1), 0);
    EXPECT_EQ(v.charAt(80, 24), ' ');
    EXPECT_EQ(v.attrAt(80, 24), 0x1F);
    EXPECT_EQ(v.charAt(40, 25), 's');
    EXPECT_EQ(v.attrAt(40, 25), 0x70);
    v.clear();
    for (int r = 1; r <= VideoMemory::ROWS; ++r)
        EXPECT_EQ(v.charAt(1, r), 0) << r;
    // An inverted or off-screen range changes nothing.
    const uint64_t cleared = v.generation();
    v.scrollRowsUp(5, 4, 'x', 1);
    v.scrollRowsUp(0, 24, 'x', 1);
    v.scrollRowsUp(1, 26, 'x', 1);
    EXPECT_EQ(v.generation(), cleared);
    EXPECT_EQ(v.charAt(1, 4), 0);
}

} // namespace
} // namespace zk
