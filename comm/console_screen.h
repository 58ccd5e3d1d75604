#pragma once

// Cell operations of the console on video memory: blanking, filling,
// painting and shifting rectangles. Every rectangle is in screen coordinates
// and is cut to the screen first, so any window record or parameter byte is
// safe. Each operation is one sweep over the cells it changes.

#include <algorithm>
#include <cstdint>

#include "platform/video_memory.h"

namespace zk {

struct CellRect {
    int left = 1, top = 1, right = 0, bottom = 0;

    bool empty() const { return left > right || top > bottom; }
    bool contains(int column, int row) const {
        return column >= left && column <= right && row >= top && row <= bottom;
    }
    CellRect intersect(const CellRect& o) const {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                std::min(bottom, o.bottom)};
    }
};

constexpr CellRect WHOLE_SCREEN{1, 1, VideoMemory::COLUMNS, VideoMemory::ROWS};

// Every cell of the rectangle gets ch in attr.
void fillCells(VideoMemory& video, CellRect r, uint8_t ch, uint8_t attr);
// Only the attribute bytes, or only the character bytes, change.
void paintAttributes(VideoMemory& video, CellRect r, uint8_t attr);
void fillCharacters(VideoMemory& video, CellRect r, uint8_t ch);

// Rows of the rectangle move up (down) by n: each row takes the row n below
// (above) it when that row is inside the rectangle, otherwise it becomes
// character 0 in attr.
void scrollCellsUp(VideoMemory& video, CellRect r, int n, uint8_t attr);
void scrollCellsDown(VideoMemory& video, CellRect r, int n, uint8_t attr);
// Columns of the rectangle move left (right) by n in the same way.
void scrollCellsLeft(VideoMemory& video, CellRect r, int n, uint8_t attr);
void scrollCellsRight(VideoMemory& video, CellRect r, int n, uint8_t attr);

} // namespace zk
