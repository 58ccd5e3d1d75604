/*
 * Holds a text screen whose first 24 rows are stored as a ring. Scrolling exactly those rows only
 * advances ringOrigin_; the copying is put off until putRingInOrder, which rotates the storage so
 * that stored row 0 is screen row 1 again.
 */
#include "platform/video_memory.h"

namespace zk {

void VideoMemory::clear() {
    ringOrigin_ = 0;
    fillCellBytes(bytes_.data(), CELLS, 0, 7);
    ++generation_;
}

void VideoMemory::putRingInOrder() const {
    constexpr size_t ROW_BYTES = COLUMNS * 2;
    std::array<uint8_t, RING_ROWS * ROW_BYTES> ordered;
    // With ringOrigin_ 3, stored rows 3..23 go to the front and rows 0..2 behind them; row 25 lies
    // past the ring and stays where it is.
    const size_t first = static_cast<size_t>(ringOrigin_) * ROW_BYTES;
    const size_t ring = ordered.size();
    std::memcpy(ordered.data(), bytes_.data() + first, ring - first);
    std::memcpy(ordered.data() + (ring - first), bytes_.data(), first);
    std::memcpy(bytes_.data(), ordered.data(), ring);
    ringOrigin_ = 0;
}

void VideoMemory::scrollRowsUp(int top, int bottom, uint8_t ch, uint8_t attr) {
    if (top < 1 || bottom > ROWS || top > bottom) return;
    if (top == 1 && bottom == RING_ROWS) {
        // The old row 1 is the new row 24.
        ringOrigin_ = ringOrigin_ + 1 == RING_ROWS ? 0 : ringOrigin_ + 1;
    } else {
        // Runs downward because each row must be read before it is overwritten.
        for (int r = top; r < bottom; ++r)
            std::memcpy(bytes_.data() + rowStart(r), bytes_.data() + rowStart(r + 1), COLUMNS * 2);
    }
    // rowStart is taken after the turn, so this blanks what was row 1.
    fillCellBytes(bytes_.data() + rowStart(bottom), COLUMNS, ch, attr);
    ++generation_;
}

std::array<VideoMemory::Rgb, 16> VideoMemory::defaultPalette() {
    return {{{0, 0, 0},
             {0, 0, 42},
             {0, 42, 0},
             {0, 42, 42},
             {42, 0, 0},
             {42, 0, 42},
             {42, 21, 0},
             {42, 42, 42},
             {21, 21, 21},
             {21, 21, 63},
             {21, 63, 21},
             {21, 63, 63},
             {63, 21, 21},
             {63, 21, 63},
             {63, 63, 21},
             {63, 63, 63}}};
}

} // namespace zk
