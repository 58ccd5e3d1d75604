#pragma once

// The light bar of a menu: the cells under a rectangle are kept, redrawn in
// the bar's colours while it stands there, and drawn back in their own
// colours when it moves on. The local screen always shows what the caller
// sees, so it is where the cells are taken from.

#include <array>
#include <cstdint>

#include "platform/video_memory.h"

namespace zk {

struct OutputPath;

// A copy of screen cells, character and attribute, at their own places.
struct ScreenCopy {
    std::array<uint8_t, VideoMemory::BYTES> cells{};

    uint8_t charAt(int column, int row) const { return cells[index(column, row)]; }
    uint8_t attrAt(int column, int row) const { return cells[index(column, row) + 1]; }
    static size_t index(int column, int row) {
        return static_cast<size_t>(((row - 1) * VideoMemory::COLUMNS + (column - 1)) * 2);
    }
};

// A rectangle by its top left corner and size. Only the part that lies on
// the 80 x 25 screen is ever read or drawn.
struct ScreenRect {
    int column = 1;
    int row = 1;
    int width = 0;
    int height = 0;
};

// The rectangle cut to the screen; empty (width or height 0) when nothing
// of it is on the screen.
ScreenRect clipToScreen(const ScreenRect& rect);

void saveScreenRect(ScreenCopy& copy, const VideoMemory& screen, const ScreenRect& rect);
// The saved characters in the bar's colours, row by row.
void drawBar(OutputPath& out, const ScreenCopy& copy, const ScreenRect& rect, uint8_t fore,
             uint8_t back);
// The saved cells in their own colours; a colour is sent only where it
// changes from the cell before.
void restoreRect(OutputPath& out, const ScreenCopy& copy, const ScreenRect& rect);

} // namespace zk
