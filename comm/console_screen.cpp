/*
 * Fills, paints and shifts rectangles of two-byte cells, character then attribute, directly in
 * video memory. Each operation cuts its rectangle to the screen, returns without writing or
 * calling touch() when nothing is left, and otherwise sweeps the rows and calls touch() once after
 * the last write. The scrolls read and write the same buffer, so the order of rows and of copy and
 * blank decides whether a cell is read before it is overwritten.
 */
#include "comm/console_screen.h"

#include <algorithm>
#include <cstring>

namespace zk {

namespace {

constexpr int COLS = VideoMemory::COLUMNS;

// Columns and rows count from 1. On 80 columns, column 3 of row 2 is (80 + 2) * 2 = byte 164.
size_t offsetOf(int column, int row) {
    return static_cast<size_t>(((row - 1) * COLS + (column - 1)) * 2);
}

void blankRun(uint8_t* p, int cells, uint8_t ch, uint8_t attr) {
    fillCellBytes(p, cells, ch, attr);
}

} // namespace

void fillCells(VideoMemory& video, CellRect r, uint8_t ch, uint8_t attr) {
    r = r.intersect(WHOLE_SCREEN);
    if (r.empty()) return;
    auto bytes = video.bytes();
    for (int row = r.top; row <= r.bottom; ++row)
        blankRun(&bytes[offsetOf(r.left, row)], r.right - r.left + 1, ch, attr);
    video.touch();
}

void paintAttributes(VideoMemory& video, CellRect r, uint8_t attr) {
    r = r.intersect(WHOLE_SCREEN);
    if (r.empty()) return;
    auto bytes = video.bytes();
    for (int row = r.top; row <= r.bottom; ++row) {
        uint8_t* p = &bytes[offsetOf(r.left, row)];
        // Attributes sit at the odd offsets, so the characters between them keep their values.
        for (int i = 0; i <= r.right - r.left; ++i)
            p[2 * i + 1] = attr;
    }
    video.touch();
}

void fillCharacters(VideoMemory& video, CellRect r, uint8_t ch) {
    r = r.intersect(WHOLE_SCREEN);
    if (r.empty()) return;
    auto bytes = video.bytes();
    for (int row = r.top; row <= r.bottom; ++row) {
        uint8_t* p = &bytes[offsetOf(r.left, row)];
        for (int i = 0; i <= r.right - r.left; ++i)
            p[2 * i] = ch;
    }
    video.touch();
}

void scrollCellsUp(VideoMemory& video, CellRect r, int n, uint8_t attr) {
    r = r.intersect(WHOLE_SCREEN);
    if (r.empty() || n <= 0) return;
    n = std::min(n, r.bottom - r.top + 1); // past the height every row blanks; no overflow
    auto bytes = video.bytes();
    const int width = r.right - r.left + 1;
    // Top to bottom, so a source row below is read before its own turn to be overwritten. With
    // rows 1 to 5 and n = 2, rows 1, 2 and 3 take 3, 4 and 5, then 4 and 5 are blanked.
    for (int row = r.top; row <= r.bottom; ++row) {
        uint8_t* dst = &bytes[offsetOf(r.left, row)];
        if (row + n <= r.bottom)
            std::memcpy(dst, &bytes[offsetOf(r.left, row + n)], static_cast<size_t>(width) * 2);
        else
            blankRun(dst, width, 0, attr);
    }
    video.touch();
}

void scrollCellsDown(VideoMemory& video, CellRect r, int n, uint8_t attr) {
    r = r.intersect(WHOLE_SCREEN);
    if (r.empty() || n <= 0) return;
    n = std::min(n, r.bottom - r.top + 1);
    auto bytes = video.bytes();
    const int width = r.right - r.left + 1;
    // Bottom to top, the reverse of scrolling up: from the top, a row would be overwritten before
    // the row below it had copied it.
    for (int row = r.bottom; row >= r.top; --row) {
        uint8_t* dst = &bytes[offsetOf(r.left, row)];
        if (row - n >= r.top)
            std::memcpy(dst, &bytes[offsetOf(r.left, row - n)], static_cast<size_t>(width) * 2);
        else
            blankRun(dst, width, 0, attr);
    }
    video.touch();
}

void scrollCellsLeft(VideoMemory& video, CellRect r, int n, uint8_t attr) {
    r = r.intersect(WHOLE_SCREEN);
    if (r.empty() || n <= 0) return;
    auto bytes = video.bytes();
    const int width = r.right - r.left + 1;
    n = std::min(n, width);
    // Width 10 and n = 3 keep 7 cells: bytes 6 to 19 move to 0 to 13 and blanking starts at byte
    // 14. With n at the full width nothing is kept and the whole row is blanked.
    const int kept = width - n;
    for (int row = r.top; row <= r.bottom; ++row) {
        uint8_t* p = &bytes[offsetOf(r.left, row)];
        if (kept > 0) std::memmove(p, p + 2 * n, static_cast<size_t>(kept) * 2);
        blankRun(p + 2 * kept, width - kept, 0, attr);
    }
    video.touch();
}

void scrollCellsRight(VideoMemory& video, CellRect r, int n, uint8_t attr) {
    r = r.intersect(WHOLE_SCREEN);
    if (r.empty() || n <= 0) return;
    auto bytes = video.bytes();
    const int width = r.right - r.left + 1;
    n = std::min(n, width);
    const int kept = width - n;
    for (int row = r.top; row <= r.bottom; ++row) {
        uint8_t* p = &bytes[offsetOf(r.left, row)];
        // Move first, blank second: the blanked cells on the left are part of the source. Source
        // and target can overlap within the row, hence memmove.
        if (kept > 0) std::memmove(p + 2 * (width - kept), p, static_cast<size_t>(kept) * 2);
        blankRun(p, width - kept, 0, attr);
    }
    video.touch();
}

} // namespace zk
