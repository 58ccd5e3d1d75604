/*
 * Keeps the cells under a menu bar, draws their characters in the bar's colours and later paints
 * them back. A rectangle must be saved before it is drawn or restored, because both take their
 * cells from the copy and not from the screen. Every step clips the rectangle the same way, so the
 * same rectangle always means the same cells.
 */
#include "engine/light_bar.h"

#include <algorithm>

#include "comm/console.h"
#include "comm/output.h"

namespace zk {

ScreenRect clipToScreen(const ScreenRect& rect) {
    int left = std::max(rect.column, 1);
    int top = std::max(rect.row, 1);
    // Columns and rows count from 1 and the edges are inclusive: column 75 with width 10 ends at
    // 80, not 84, which leaves a width of 6.
    int right = std::min(rect.column + rect.width - 1, VideoMemory::COLUMNS);
    int bottom = std::min(rect.row + rect.height - 1, VideoMemory::ROWS);
    // Both sizes become 0 together, so callers need to test only the width.
    if (right < left || bottom < top) return ScreenRect{left, top, 0, 0};
    return ScreenRect{left, top, right - left + 1, bottom - top + 1};
}

void saveScreenRect(ScreenCopy& copy, const VideoMemory& screen, const ScreenRect& rect) {
    ScreenRect r = clipToScreen(rect);
    for (int y = r.row; y < r.row + r.height; ++y)
        for (int x = r.column; x < r.column + r.width; ++x) {
            size_t i = ScreenCopy::index(x, y);
            copy.cells[i] = screen.charAt(x, y);
            copy.cells[i + 1] = screen.attrAt(x, y);
        }
}

void drawBar(OutputPath& out, const ScreenCopy& copy, const ScreenRect& rect, uint8_t fore,
             uint8_t back) {
    ScreenRect r = clipToScreen(rect);
    if (r.width == 0) return;
    outGotoXY(out, static_cast<int16_t>(r.column), static_cast<int16_t>(r.row));
    outForeground(out, fore);
    // Only the low three bits are kept, so a background of 12 is drawn as 4.
    outBackground(out, static_cast<uint8_t>(back & 7));
    for (int y = r.row; y < r.row + r.height; ++y) {
        outGotoXY(out, static_cast<int16_t>(r.column), static_cast<int16_t>(y));
        for (int x = r.column; x < r.column + r.width; ++x)
            outChar(out, copy.charAt(x, y));
    }
}

void restoreRect(OutputPath& out, const ScreenCopy& copy, const ScreenRect& rect) {
    ScreenRect r = clipToScreen(rect);
    if (r.width == 0) return;
    outGotoXY(out, static_cast<int16_t>(r.column), static_cast<int16_t>(r.row));
    // Carried from row to row, so a new row does not start by sending colours again.
    CellColours now; // as outAttributed colours its texts
    for (int y = r.row; y < r.row + r.height; ++y) {
        outGotoXY(out, static_cast<int16_t>(r.column), static_cast<int16_t>(y));
        for (int x = r.column; x < r.column + r.width; ++x) {
            outCellColours(out, now, copy.attrAt(x, y));
            outChar(out, copy.charAt(x, y));
        }
    }
}

} // namespace zk
