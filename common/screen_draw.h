#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/video_memory.h"

namespace zk {

constexpr uint8_t FRAME_CHARS[2][6] = {
    {218, 191, 192, 217, 196, 179}, // single line
    {201, 187, 200, 188, 205, 186}, // double line
};

struct BoxRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Direct drawing on the text screen: frames, texts, areas and cursor shapes.
// Positions are column, row from 1; a foreground of 16..31 blinks.
class ScreenDraw {
  public:
    explicit ScreenDraw(VideoMemory& video) : video_(video) {}

    // Remembers the cursor shape the program started with.
    void initScreenUnit();

    void cursorInsertShape() { video_.setCursorShape(31, 7); }
    void cursorRestore() { video_.setCursorShape(startCursorStart, startCursorEnd); }
    void cursorHide() {
        video_.setCursorShape(static_cast<uint8_t>(video_.cursorStart() | 0x20),
                              video_.cursorEnd());
    }

    void setTextColours(int foreground, int background);
    uint8_t textAttribute() const { return static_cast<uint8_t>((textFg + 16 * textBg) & 0xFF); }

    // No clipping: a text past column 80 goes on at the next row; past the
    // last cell it stops.
    void writeAt(int column, int row, std::string_view text);
    // Every "/" switches between the normal and the hot foreground.
    void writeHotText(int column, int row, int foreground, int background, int hotForeground,
                      std::string_view text);
    void drawBox(int left, int top, int width, int height, int foreground, int background,
                 int style, std::string_view title, bool shadow);
    void fillArea(int left, int top, int right, int bottom, int foreground, int background,
                  uint8_t ch);
    void clearScreenDirect();

    int textFg = 7;
    int textBg = 0;
    BoxRect lastBox;
    uint8_t startCursorStart = 6;
    uint8_t startCursorEnd = 7;

    VideoMemory& video() { return video_; }

  private:
    void putLinear(int column, int row, uint8_t ch, uint8_t attr);
    VideoMemory& video_;
};

// The attribute of a foreground (16..31 blinking) and a background.
uint8_t attributeOf(int foreground, int background);

// A byte copy, used with 4000 bytes to save and restore the whole screen.
void copyScreen(std::span<const uint8_t> source, std::span<uint8_t> destination, size_t length);

} // namespace zk
