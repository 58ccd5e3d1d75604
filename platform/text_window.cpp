#include "platform/text_window.h"

#include <cstring>

namespace zk {

void TextWindow::define(int left, int top, int right, int bottom) {
    if (left < 1 || top < 1 || right > VideoMemory::COLUMNS || bottom > VideoMemory::ROWS ||
        left > right || top > bottom)
        return;
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
    video_.setCursor(left_, top_);
}

void TextWindow::setColours(int foreground, int background) {
    uint8_t a = static_cast<uint8_t>((foreground & 0x0F) | ((background & 0x07) << 4));
    if (foreground & 0x10) a |= 0x80;
    attr = a;
}

void TextWindow::putChar(uint8_t ch) {
    int col = video_.cursorColumn();
    int row = video_.cursorRow();
    if (col < left_ || col > right_ || row < top_ || row > bottom_) {
        col = left_;
        row = top_;
    }
    video_.put(col, row, ch, attr);
    ++col;
    if (col > right_) {
        col = left_;
        if (row == bottom_)
            scrollUp();
        else
            ++row;
    }
    video_.setCursor(col, row);
}

void TextWindow::write(uint8_t ch) {
    switch (ch) {
    case 13: carriageReturn(); break;
    case 10: lineFeed(); break;
    case 8:
        if (video_.cursorColumn() > left_)
            video_.setCursor(video_.cursorColumn() - 1, video_.cursorRow());
        break;
    case 7: break; // the bell has no sound here
    default: putChar(ch); break;
    }
}

void TextWindow::write(std::string_view text) {
    for (char c : text)
        write(static_cast<uint8_t>(c));
}

void TextWindow::writeLine(std::string_view text) {
    write(text);
    write(13);
    write(10);
}

void TextWindow::carriageReturn() {
    video_.setCursor(left_, video_.cursorRow());
}

void TextWindow::lineFeed() {
    if (video_.cursorRow() >= bottom_)
        scrollUp();
    else
        video_.setCursor(video_.cursorColumn(), video_.cursorRow() + 1);
}

namespace {

// Cells [column, column + count) of a row become ch in attr; no generation step.
void blankCells(std::span<uint8_t, VideoMemory::BYTES> bytes, int column, int row, int count,
                uint8_t ch, uint8_t attr) {
    uint8_t* p = &bytes[static_cast<size_t>(((row - 1) * VideoMemory::COLUMNS + column - 1) * 2)];
    fillCellBytes(p, count, ch, attr);
}

} // namespace

void TextWindow::clear() {
    for (int r = top_; r <= bottom_; ++r)
        video_.fillRun(left_, r, width(), ' ', attr);
    video_.setCursor(left_, top_);
}

void TextWindow::clearToEndOfLine() {
    const int col = video_.cursorColumn();
    if (col > right_) return;
    video_.fillRun(col, video_.cursorRow(), right_ - col + 1, ' ', attr);
}

// Whole rows are the video memory's to move (the console's 24 without moving
// any); a narrower window moves its part of each row.
void TextWindow::scrollUp() {
    if (width() == VideoMemory::COLUMNS) {
        video_.scrollRowsUp(top_, bottom_, ' ', attr);
        return;
    }
    auto bytes = video_.bytes();
    const int rowBytes = width() * 2;
    for (int r = top_; r < bottom_; ++r) {
        std::memmove(&bytes[((r - 1) * VideoMemory::COLUMNS + left_ - 1) * 2],
                     &bytes[(r * VideoMemory::COLUMNS + left_ - 1) * 2], rowBytes);
    }
    blankCells(bytes, left_, bottom_, width(), ' ', attr);
    video_.touch();
}

// A window as wide as the screen has its rows next to each other: the whole
// shift is one move.

void TextWindow::scrollDown() {
    auto bytes = video_.bytes();
    const int rowBytes = width() * 2;
    if (width() == VideoMemory::COLUMNS) {
        std::memmove(&bytes[static_cast<size_t>(top_ * rowBytes)],
                     &bytes[static_cast<size_t>((top_ - 1) * rowBytes)],
                     static_cast<size_t>((bottom_ - top_) * rowBytes));
    } else {
        for (int r = bottom_; r > top_; --r) {
            std::memmove(&bytes[((r - 1) * VideoMemory::COLUMNS + left_ - 1) * 2],
                         &bytes[((r - 2) * VideoMemory::COLUMNS + left_ - 1) * 2], rowBytes);
        }
    }
    blankCells(bytes, left_, top_, width(), ' ', attr);
    video_.touch();
}

void TextWindow::gotoXY(int x, int y) {
    // Tested before any sum, so that no x or y can overflow one.
    if (x < 1 || y < 1 || x > width() || y > height()) return;
    video_.setCursor(left_ + x - 1, top_ + y - 1);
}

} // namespace zk
