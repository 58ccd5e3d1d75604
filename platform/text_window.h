#pragma once

#include <cstdint>
#include <string_view>

#include "platform/video_memory.h"

namespace zk {

// The text-window facility on VideoMemory: a window in screen coordinates,
// a current attribute, and writing with wrap and scroll. Cursor positions
// given to and reported by gotoXY/whereX/whereY are window-relative; the
// cursor itself is the hardware cursor of the video memory.
class TextWindow {
  public:
    explicit TextWindow(VideoMemory& video) : video_(video) {}

    // A window outside the screen or inverted is ignored; a valid one puts
    // the cursor at its top left.
    void define(int left, int top, int right, int bottom);
    void wholeScreen() { define(1, 1, VideoMemory::COLUMNS, VideoMemory::ROWS); }
    int left() const { return left_; }
    int top() const { return top_; }
    int right() const { return right_; }
    int bottom() const { return bottom_; }
    int width() const { return right_ - left_ + 1; }
    int height() const { return bottom_ - top_ + 1; }

    uint8_t attr = 7;
    void setColours(int foreground, int background);

    // Stores ch at the cursor with the current attribute and advances,
    // wrapping at the right edge and scrolling at the bottom. No control
    // characters are interpreted.
    void putChar(uint8_t ch);
    // As putChar, but CR, LF, BS and BEL act as on a DOS console.
    void write(uint8_t ch);
    void write(std::string_view text);
    void writeLine(std::string_view text);

    void carriageReturn();
    void lineFeed();
    void clear();
    void clearToEndOfLine();
    // Scrolls the window up one row, blank row at the bottom in attr.
    void scrollUp();
    void scrollDown();

    int whereX() const { return video_.cursorColumn() - left_ + 1; }
    int whereY() const { return video_.cursorRow() - top_ + 1; }
    // A target outside the window is ignored.
    void gotoXY(int x, int y);

    VideoMemory& video() { return video_; }

  private:
    VideoMemory& video_;
    int left_ = 1, top_ = 1, right_ = VideoMemory::COLUMNS, bottom_ = VideoMemory::ROWS;
};

} // namespace zk
