#include "engine/light_bar.h"

#include <algorithm>

#include "comm/console.h"
#include "comm/output.h"

namespace zk {

ScreenRect clipToScreen(const ScreenRect& rect) {
    int left = std::max(rect.column, 1);
    int top = std::max(rect.row, 1);
    int right = std::min(rect.column + rect.width - 1, VideoMemory::COLUMNS);
    int bottom = std::min(rect.row + rect.height - 1, VideoMemory::ROWS);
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
    int fgBefore = -1;
    int bgBefore = -1;
    for (int y = r.row; y < r.row + r.height; ++y) {
        outGotoXY(out, static_cast<int16_t>(r.column), static_cast<int16_t>(y));
        for (int x = r.column; x < r.column + r.width; ++x) {
            const uint8_t attr = copy.attrAt(x, y);
            const int fg = (attr & 15) + ((attr & 0x80) ? COLOUR_BLINK : 0);
            const int bg = (attr >> 4) & 7;
            if (fg != fgBefore) {
                // As outAttributed: out of blinking first, so the new
                // foreground's own bright and blink state is what shows;
                // the reset clears the background too, so it is sent again.
                if (out.console.state().blink) {
                    outString(out, "\x1b[0;1m");
                    bgBefore = -1;
                }
                fgBefore = fg;
                outForeground(out, static_cast<uint8_t>(fg));
            }
            if (bg != bgBefore) {
                bgBefore = bg;
                outBackground(out, static_cast<uint8_t>(bg));
            }
            outChar(out, copy.charAt(x, y));
        }
    }
}

} // namespace zk
