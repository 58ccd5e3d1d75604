#pragma once

// The local console terminal's state: parser, colours, modes, scrolling
// region, saved cursors and the table of 256 Avatar windows. The output path
// and the Avatar translation read it; the console (comm/console.h) changes it.
//
// The cursor itself is not kept here: it is the text window's cursor
// (TextWindow::whereX / whereY, window-relative; VideoMemory::cursorColumn /
// cursorRow in screen coordinates).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zk {

// parserState values.
constexpr uint8_t PARSER_NORMAL = 1;
constexpr uint8_t PARSER_ESCAPE = 2;
constexpr uint8_t PARSER_AVATAR = 3;

// escapeKind values.
constexpr uint8_t ESCAPE_UNDECIDED = 0;
constexpr uint8_t ESCAPE_CONTROL = 1; // ESC "["
constexpr uint8_t ESCAPE_SINGLE = 2;  // ESC and one final

// ^Y is run as this Avatar command.
constexpr uint8_t AVATAR_REPEAT_CHAR = 100;

constexpr int CONSOLE_WINDOWS = 256;
constexpr int MAX_CSI_PARAMS = 22;
constexpr int PARAM_BUFFER_SIZE = 255;

// A string of at most 255 bytes with no allocation: an escape sequence's
// characters or an Avatar command's parameter bytes.
struct ParamBuffer {
    std::array<uint8_t, PARAM_BUFFER_SIZE> bytes{};
    uint8_t length = 0;

    void clear() { length = 0; }
    bool empty() const { return length == 0; }
    // Bytes past the 255th are lost.
    void append(uint8_t c) {
        if (length < PARAM_BUFFER_SIZE) bytes[length++] = c;
    }
    uint8_t operator[](int i) const { return bytes[static_cast<size_t>(i)]; }
    std::string_view view() const { return {reinterpret_cast<const char*>(bytes.data()), length}; }
};

// One Avatar window, in screen coordinates (15 bytes in the original layout:
// six 16-bit fields, then attr, wrap and vertical).
struct ConsoleWindow {
    uint16_t top = 0;
    uint16_t left = 0;
    uint16_t bottom = 0;
    uint16_t right = 0;
    uint16_t cursorRow = 0;    // kept while another window is current
    uint16_t cursorColumn = 0; // kept while another window is current
    uint8_t attr = 0;
    uint8_t wrap = 0;
    uint8_t vertical = 0;
};

// The cursor saved by ESC "7": window-relative position, attribute, origin.
struct SavedCursor {
    uint16_t column = 1;
    uint16_t row = 1;
    uint16_t attr = 7;
    uint16_t originColumn = 1;
    uint16_t originRow = 1;
};

// The cursor saved by CSI "s": window-relative position only.
struct SavedPosition {
    uint16_t column = 1;
    uint16_t row = 1;
};

struct ConsoleState {
    uint8_t parserState = PARSER_NORMAL;
    uint8_t escapeKind = ESCAPE_UNDECIDED;
    ParamBuffer paramBuffer;
    uint8_t avatarCommand = 0;   // 0 while the command byte is still awaited
    int16_t avatarRemaining = 0; // -1: the next byte is a length

    // Colour state the output path works from.
    uint16_t foreground = 7; // 0..31: bits 0..2 colour, 8 bright, 16 blink
    uint16_t background = 0; // 0..7
    uint8_t bright = 0;
    uint8_t blink = 0;
    uint8_t textAttr = 7; // every character written and every cell cleared

    // Mode flags. The first four take a glyph off the console's plain path;
    // they sit side by side so that it tests them as one word.
    uint8_t insertMode = 0;
    uint8_t rightToLeft = 0;
    uint8_t noAdvance = 0;
    uint8_t perimeterWrite = 0;
    uint8_t reverseLineFeed = 0;
    uint8_t paramCommandsOff = 0;

    // The ANSI scrolling region (screen rows).
    uint16_t scrollTop = 1;
    uint16_t scrollBottom = 24;

    SavedCursor savedCursor;     // ESC "7" / ESC "8"
    SavedPosition savedPosition; // CSI "s" / CSI "u"

    // Set by the origin mode; saved and restored with ESC "7"/"8" only.
    uint16_t originColumn = 1;
    uint16_t originRow = 1;

    uint16_t currentWindow = 0;
    std::array<ConsoleWindow, CONSOLE_WINDOWS> windows{};

    // Insert, right-to-left, no-advance or perimeter writing is on.
    bool anyGlyphMode() const;
};

inline bool ConsoleState::anyGlyphMode() const {
    static_assert(offsetof(ConsoleState, rightToLeft) == offsetof(ConsoleState, insertMode) + 1 &&
                  offsetof(ConsoleState, noAdvance) == offsetof(ConsoleState, insertMode) + 2 &&
                  offsetof(ConsoleState, perimeterWrite) == offsetof(ConsoleState, insertMode) + 3);
    uint32_t modes;
    std::memcpy(&modes,
                reinterpret_cast<const unsigned char*>(this) + offsetof(ConsoleState, insertMode),
                sizeof modes);
    return modes != 0;
}

// Parameter bytes of each Avatar command code 1..63 (index = code, 0..63);
// -1: a length byte comes first. Every other code takes none.
constexpr std::array<int8_t, 64> PARAM_COUNT = [] {
    std::array<int8_t, 64> t{};
    t[1] = 1;
    t[8] = 2;
    t[10] = 5;
    t[11] = 5;
    t[12] = 3;
    t[13] = 4;
    t[17] = 1;
    t[19] = 3;
    t[20] = 1;
    t[21] = 2;
    t[22] = 6;
    t[23] = 1;
    t[25] = -1;
    t[33] = 4;
    t[39] = 1;
    t[42] = 1;
    t[47] = 1;
    t[48] = 1;
    t[49] = 1;
    t[58] = 1;
    t[60] = 5;
    t[61] = 1;
    t[62] = 5;
    t[63] = 2;
    return t;
}();

// The characters that end a control sequence (ESC "[" ...).
constexpr std::string_view CSI_FINALS = "@ABCDHJKLMPRfghilmnpqrsuxy";
// The characters that end a single-character sequence (ESC and one final).
constexpr std::string_view ESC_FINALS = "2345678DEHMc";

} // namespace zk
