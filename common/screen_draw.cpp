/*
 * Draws text, boxes and filled areas straight into the character cells of video_. Callers count
 * columns and rows from 1, while the text routines turn them into a cell index counted from 0.
 * Colours become one attribute byte per cell, taken either from the arguments or from the current
 * text colours, which drawBox also changes for whatever is written after it.
 */
#include "common/screen_draw.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace zk {

// Foreground fills bits 0 to 3 and background bits 4 to 6; foreground bit 16 moves to bit 7.
// Foreground 30 on background 1 gives 14 + 16 + 128 = 158.
uint8_t attributeOf(int foreground, int background) {
    int a = (foreground & 0x0F) + 16 * (background & 0x07);
    if (foreground & 0x10) a |= 0x80;
    return static_cast<uint8_t>(a);
}

void copyScreen(std::span<const uint8_t> source, std::span<uint8_t> destination, size_t length) {
    // The length is cut to the shorter buffer, and memmove allows the two to overlap.
    length = std::min({length, source.size(), destination.size()});
    std::memmove(destination.data(), source.data(), length);
}

void ScreenDraw::initScreenUnit() {
    startCursorStart = video_.cursorStart();
    startCursorEnd = video_.cursorEnd();
}

void ScreenDraw::setTextColours(int foreground, int background) {
    // Foreground bit 16 is carried as 8 on the background: 30 on 1 is kept as 14 and 9.
    textFg = foreground % 16;
    textBg = (foreground & 0x10) ? background + 8 : background;
}

void ScreenDraw::putLinear(int column, int row, uint8_t ch, uint8_t attr) {
    // Only the cell index is checked, so a column past the right edge lands in the next row.
    int n = (row - 1) * VideoMemory::COLUMNS + (column - 1);
    if (n < 0 || n >= VideoMemory::CELLS) return;
    video_.putCell(n, ch, attr);
}

void ScreenDraw::writeAt(int column, int row, std::string_view text) {
    uint8_t attr = textAttribute();
    int n = (row - 1) * VideoMemory::COLUMNS + (column - 1);
    for (char c : text) {
        // The index advances even for cells off the screen, which keeps the visible rest of the
        // text in place.
        if (n >= 0 && n < VideoMemory::CELLS) video_.putCell(n, static_cast<uint8_t>(c), attr);
        ++n;
    }
}

void ScreenDraw::writeHotText(int column, int row, int foreground, int background,
                              int hotForeground, std::string_view text) {
    bool hot = false;
    int n = (row - 1) * VideoMemory::COLUMNS + (column - 1);
    for (char c : text) {
        // A slash switches colours and takes up no column: "/Q/uit" draws "Quit" with a hot Q. The
        // slash itself can't be shown.
        if (c == '/') {
            hot = !hot;
            continue;
        }
        uint8_t attr = attributeOf(hot ? hotForeground : foreground, background);
        if (n >= 0 && n < VideoMemory::CELLS) video_.putCell(n, static_cast<uint8_t>(c), attr);
        ++n;
    }
}

// The far edges lie at x + w and y + h, so the box covers w + 1 columns and h + 1 rows.
void ScreenDraw::drawBox(int x, int y, int w, int h, int foreground, int background, int style,
                         std::string_view title, bool shadow) {
    setTextColours(foreground, background);
    lastBox = {x, y, x + w, y + h};
    const uint8_t attr = textAttribute();
    const uint8_t* f = FRAME_CHARS[style == 2 ? 1 : 0];
    putLinear(x, y, f[0], attr);
    putLinear(x + w, y, f[1], attr);
    putLinear(x, y + h, f[2], attr);
    putLinear(x + w, y + h, f[3], attr);
    for (int c = x + 1; c <= x + w - 1; ++c) {
        putLinear(c, y, f[4], attr);
        putLinear(c, y + h, f[4], attr);
    }
    for (int r = y + 1; r <= y + h - 1; ++r) {
        putLinear(x, r, f[5], attr);
        putLinear(x + w, r, f[5], attr);
        for (int c = x + 1; c <= x + w - 1; ++c)
            putLinear(c, r, ' ', attr);
    }
    if (!title.empty()) {
        // Centres the title with its two spaces: for x 10, w 20 and 5 letters it starts at column
        // 17, leaving 7 frame cells on either side.
        int start = x + (w - static_cast<int>(title.size()) - 1) / 2;
        // Appended, not "lit" + string: gcc 12 at -O3 sees a false overlap
        // in operator+(const char*, string&&) and warns under -Wrestrict.
        std::string t;
        t.reserve(title.size() + 2);
        t += ' ';
        t += title;
        t += ' ';
        writeAt(start, y, t);
    }
    if (shadow) {
        auto shade = [&](int c, int r) {
            if (c < 1 || c > VideoMemory::COLUMNS || r < 1 || r > VideoMemory::ROWS) return;
            // The shadow keeps each cell's character and bit 7 and replaces its colours with 8 on
            // 0.
            uint8_t old = video_.attrAt(c, r);
            video_.putAttr(c, r, static_cast<uint8_t>(8 | (old & 0x80)));
        };
        for (int r = y + 1; r <= y + h + 1; ++r) {
            shade(x + w + 1, r);
            shade(x + w + 2, r);
        }
        for (int c = x + 2; c <= x + w + 1; ++c)
            shade(c, y + h + 1);
    }
}

void ScreenDraw::fillArea(int left, int top, int right, int bottom, int foreground, int background,
                          uint8_t ch) {
    uint8_t attr = attributeOf(foreground, background);
    // Clipping each side separately keeps the fill from wrapping into the next row; reversed edges
    // draw nothing.
    for (int r = std::max(1, top); r <= std::min(bottom, VideoMemory::ROWS); ++r)
        for (int c = std::max(1, left); c <= std::min(right, VideoMemory::COLUMNS); ++c)
            video_.put(c, r, ch, attr);
}

void ScreenDraw::clearScreenDirect() {
    video_.clear();
}

} // namespace zk
