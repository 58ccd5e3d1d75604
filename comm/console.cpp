/*
 * Turns the output stream into changes on an 80-column, 24-row console held in video memory. A
 * byte goes through the parser in slowPath, which hands the result to the glyph, line, escape
 * sequence or Avatar handlers; plainRun does the same work for whole runs of ordinary text. The
 * handlers share one ConsoleState: its paramBuffer holds the parameters until a handler has read
 * them, and its modes steer how the next glyph is drawn and where the cursor goes. Two
 * descriptions of the window exist side by side, the console's own record and the text window's
 * bounds, and code that uses both must allow for them to differ. Window-relative positions go to
 * gotoXY, screen positions to the video memory.
 */
#include "comm/console.h"

#include <algorithm>
#include <array>

#include "platform/host_keyboard.h"

namespace zk {

namespace {

// PC colour of an ANSI colour number 0..7.
constexpr uint8_t PC_COLOUR_OF_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Bits of VideoMemory::keyboardLamps.
constexpr uint8_t LAMP_SCROLL = 0x01;
constexpr uint8_t LAMP_NUM = 0x02;
constexpr uint8_t LAMP_CAPS = 0x04;
// No lamp number switches this one on in the q sequence; number 0 clears it with the other three.
constexpr uint8_t LAMP_INSERT = 0x08;

constexpr int SCREEN_COLUMNS = VideoMemory::COLUMNS;
constexpr int CONSOLE_ROWS = 24; // row 25 is the sysop's status line

} // namespace

// The cursor shape found here is remembered as the startup shape. avatarReset and cursor shape 1
// go back to it, so the video memory must already have its normal shape when the console is built.
Console::Console(ConsoleState& state, VideoMemory& video, TextWindow& window, Clock& clock)
    : state_(state), video_(video), window_(window), clock_(clock),
      startCursorStart_(video.cursorStart()), startCursorEnd_(video.cursorEnd()) {}

// This goes further than avatarReset: the parser, the colour flags, the scrolling region and both
// saved slots start afresh too. Only window 0 is given the full console area; the others return to
// their default record. The cursor shape and the cells on the screen are not reset here.
void Console::resetConsole() {
    ConsoleState& s = state_;
    s.parserState = PARSER_NORMAL;
    s.escapeKind = ESCAPE_UNDECIDED;
    s.paramBuffer.clear();
    s.avatarCommand = 0;
    s.avatarRemaining = 0;
    s.insertMode = s.reverseLineFeed = s.rightToLeft = 0;
    s.noAdvance = s.perimeterWrite = s.paramCommandsOff = 0;
    s.currentWindow = 0;
    s.foreground = 7;
    s.background = 0;
    s.bright = s.blink = 0;
    s.originColumn = s.originRow = 1;
    s.scrollTop = 1;
    s.scrollBottom = CONSOLE_ROWS;
    s.savedCursor = SavedCursor{};
    s.savedPosition = SavedPosition{};
    s.windows.fill(ConsoleWindow{});
    s.windows[0] = ConsoleWindow{1, 1, CONSOLE_ROWS, SCREEN_COLUMNS, 1, 1, 7, 1, 0};
    window_.define(1, 1, SCREEN_COLUMNS, CONSOLE_ROWS);
    setTextAttr(7);
}

// The handlers for sequences and Avatar commands read their parameters from paramBuffer, so it is
// cleared only after they return. Clearing it earlier would take the parameters away, and not
// clearing it would put them in front of those of the next command.
void Console::slowPath(uint8_t c) {
    switch (parseConsoleByte(state_, c)) {
    case ConsoleEvent::None: break;
    case ConsoleEvent::Glyph: glyph(c); break;
    case ConsoleEvent::FormFeed: formFeed(); break;
    case ConsoleEvent::LineFeed: lineFeed(); break;
    case ConsoleEvent::CarriageReturn: carriageReturn(); break;
    case ConsoleEvent::ControlSequence:
        controlSequence(c);
        state_.paramBuffer.clear();
        break;
    case ConsoleEvent::SingleSequence:
        singleSequence(c);
        state_.paramBuffer.clear();
        break;
    case ConsoleEvent::Avatar:
        avatarCommand(c);
        state_.paramBuffer.clear();
        break;
    }
}

// ---------------------------------------------------------------- writing

namespace {

// The bytes below 32 that are not drawn as glyphs in the normal state.
constexpr std::array<bool, 32> NORMAL_CONTROL = [] {
    std::array<bool, 32> t{};
    // Of these, plainRun deals with 10, 13 and 27 itself and stops at 12, 22 and 25.
    for (uint8_t c : {10, 12, 13, 22, 25, 27})
        t[c] = true;
    return t;
}();

} // namespace

// Returns how many bytes from the start were handled, and 0 when the current modes or windows need
// the general path. The cursor lives in col and row during the loop and must be written back
// before any exit that follows a change. stopped is set only at the bottom exit; the other returns
// leave the caller's value as it was.
size_t Console::plainRun(std::span<const uint8_t> bytes, bool& stopped) {
    ConsoleState& s = state_;
    // With reverseLineFeed on, a line feed moves up, which the local lineFeed below does not do.
    if (s.anyGlyphMode() || s.reverseLineFeed) return 0;
    const ConsoleWindow& w = current();
    const int left = window_.left();
    const int top = window_.top();
    const int right = window_.right();
    const int bottom = window_.bottom();
    // glyph wraps at the edges in the console's record, while this loop uses the text window's
    // bounds for everything. The two give the same result only when all four edges agree and the
    // text runs horizontally.
    if (w.vertical || w.left != left || w.top != top || w.right != right || w.bottom != bottom)
        return 0;
    int col = video_.cursorColumn();
    int row = video_.cursorRow();
    // A cursor beyond the right edge would make the room computed below negative, and the cast to
    // size_t would turn that into a huge length.
    if (col < left || col > right || row < top || row > bottom) return 0;
    const bool wrap = w.wrap != 0;
    uint8_t attr = s.textAttr;
    const uint8_t* b = bytes.data();
    const size_t size = bytes.size();
    size_t i = 0;
    // A text window line feed: the window scrolls up at its bottom.
    auto lineFeed = [&] {
        if (row < bottom) {
            ++row;
            return;
        }
        // The text window has an attribute of its own, so the one in force is handed over before
        // it scrolls.
        window_.attr = attr;
        window_.scrollUp();
    };
    while (i < size) {
        const uint8_t c = b[i];
        if (c >= 32 || !NORMAL_CONTROL[c]) {
            // Text up to the next control byte or the right edge; a control
            // byte drawn as a glyph goes alone.
            const size_t room = std::min(static_cast<size_t>(right - col + 1), size - i);
            size_t n = textBytes(b + i, room, size - i);
            // Zero means that b[i] is itself a control byte drawn as a glyph. Taking one byte
            // keeps the loop moving.
            if (n == 0) n = 1;
            video_.putRun(col, row, b + i, n, attr);
            i += n;
            col += static_cast<int>(n);
            if (col > right) {
                // The last column was written: without wrap the cursor stays
                // there, and what follows overwrites it on the general path.
                col = right;
                if (!wrap) break;
                // The wrap happens as soon as the last column is written, not at the next
                // character. With an 80-column window, three bytes written from column 78 make col
                // 81, so the cursor goes to column 1 of the next row; a CR LF that follows then
                // leaves an empty row.
                col = left;
                lineFeed();
            }
            continue;
        }
        if (c == 13) {
            col = left;
            ++i;
            continue;
        }
        if (c == 10) {
            lineFeed();
            ++i;
            continue;
        }
        if (c != 27) break;
        // When both calls return 0 the ESC stays unread at i, so the general path sees the
        // sequence from its first byte.
        size_t n = takeShortCsi(s, bytes.subspan(i), csiParams_);
        if (n == 0) n = takeWholeCsi(s, bytes.subspan(i), csiParams_);
        const CsiParams& p = csiParams_;
        if (n == 0) {
            csiParams_.reset();
            break;
        }
        i += n;
        s.paramBuffer.clear();
        const uint8_t final = b[i - 1];
        if (final == 'm') {
            // selectGraphics changes s.textAttr, so the local copy must be read again or the
            // following text would keep the old colours.
            selectGraphics(p);
            attr = s.textAttr;
            csiParams_.reset();
            continue;
        }
        // Window-relative targets outside the window are ignored, as
        // gotoXY ignores them.
        int x = col - left + 1;
        int y = row - top + 1;
        const int count = clampSequenceNumber(p.countOr1());
        switch (final) {
        case 'H':
        case 'f':
            // The row comes first in the sequence: ESC[5;10H gives y = 5 and x = 10, and ESC[5H
            // gives y = 5 and x = 1. No parameters, or more than two, give the top left corner, as
            // in controlSequence.
            x = p.count == 2 ? clampSequenceNumber(p.value[1]) : 1;
            y = p.count == 1 || p.count == 2 ? clampSequenceNumber(p.value[0]) : 1;
            break;
        case 'A': y -= count; break;
        case 'B': y += count; break;
        case 'C': x += count; break;
        case 'D': x -= count; break;
        default:
            // Anything else may change what this path relies on.
            video_.setCursor(col, row);
            // The handler starts from the stored cursor, hence the write just before. The loop
            // ends here because its copies of the bounds, the wrap flag and the attribute may no
            // longer hold.
            controlSequence(final, p);
            csiParams_.reset();
            return i;
        }
        csiParams_.reset();
        // A move past an edge is dropped whole, not cut short: from column 78 of 80, ESC[5C asks
        // for column 83 and the cursor stays at 78.
        if (x >= 1 && y >= 1 && x <= right - left + 1 && y <= bottom - top + 1) {
            col = left + x - 1;
            row = top + y - 1;
        }
    }
    video_.setCursor(col, row);
    stopped = i < size;
    return i;
}

// The modes are tried in a fixed order and the first one wins: perimeter, right to left, vertical,
// then plain. Column and row are read before anything is drawn, so the edge tests concern the cell
// the glyph goes into, not the cursor afterwards.
void Console::glyph(uint8_t c) {
    ConsoleState& s = state_;
    const ConsoleWindow& w = current();
    const int col = screenColumn();
    const int row = screenRow();

    // The path is clockwise: up the left edge, down the right edge, leftwards along the bottom,
    // and along the top through the text window's own advance. Each corner belongs to the edge
    // that leaves it, so the bottom right cell continues to the left. Insert mode and noAdvance
    // have no effect here.
    if (s.perimeterWrite) {
        // The text runs along the edges of the window.
        if (col == w.left && row > w.top) {
            put(c);
            moveBy(0, -1);
        } else if (col == w.right && row < w.bottom) {
            put(c);
            moveBy(0, 1);
        } else if (row == w.bottom && col > w.left) {
            put(c);
            moveBy(-1, 0);
        } else {
            textWindow().putChar(c);
        }
        return;
    }

    if (s.rightToLeft) {
        // The cells from the window's left edge to the cursor move left, which opens the cursor's
        // cell for the new glyph.
        if (s.insertMode) scrollCellsLeft(video_, CellRect{w.left, row, col, row}, 1, s.textAttr);
        put(c);
        if (s.noAdvance) return;
        // Wrapping goes to the right end of the row below. On the window's last row that target is
        // outside, gotoXY ignores it, and nothing scrolls.
        if (w.wrap && col == w.left)
            window_.gotoXY(w.right - w.left + 1, window_.whereY() + 1);
        else if (col > w.left)
            moveBy(-1, 0);
        return;
    }

    if (w.vertical) {
        if (s.insertMode) scrollCellsDown(video_, CellRect{col, row, col, w.bottom}, 1, s.textAttr);
        put(c);
        if (s.noAdvance) return;
        // The text continues at the top of the column to the right; from the window's last column
        // the target is outside and the cursor stays.
        if (w.wrap && row == w.bottom)
            window_.gotoXY(window_.whereX() + 1, 1);
        else if (row < w.bottom)
            moveBy(0, 1);
        return;
    }

    if (s.insertMode) scrollCellsRight(video_, CellRect{col, row, w.right, row}, 1, s.textAttr);
    put(c);
    if (s.noAdvance) return;
    if (col < w.right) {
        // Right by one, as a move through the text window would: never out of it.
        if (col < window_.right()) video_.setCursor(col + 1, row);
    } else if (col == w.right && w.wrap) {
        // Unlike the two modes above, this wrap goes through a real line feed, so text can go on
        // past the window's last row.
        TextWindow& tw = textWindow();
        tw.carriageReturn();
        tw.lineFeed();
    }
}

// The clear comes first, so the window's own attribute applies to what is written afterwards.
// ESC[2J clears in the same way but keeps the colours in force.
void Console::formFeed() {
    textWindow().clear();
    setTextAttr(current().attr);
}

// In a vertical window a line is a column, so the next line is one column to the right. Reverse
// line feed is tested first and moves up even there.
void Console::lineFeed() {
    if (state_.reverseLineFeed)
        moveBy(0, -1);
    else if (current().vertical)
        moveBy(1, 0);
    else
        textWindow().lineFeed();
}

// Apart from the two resets, this is what ends perimeter writing. In a vertical window the start
// of the line is the top of the column.
void Console::carriageReturn() {
    state_.perimeterWrite = 0;
    if (current().vertical)
        window_.gotoXY(window_.whereX(), 1);
    else
        window_.carriageReturn();
}

// ------------------------------------------------------ escape sequences

void Console::singleSequence(uint8_t final) {
    ConsoleState& s = state_;
    switch (final) {
    case '7': // save cursor, attribute and origin
        s.savedCursor.column = static_cast<uint16_t>(window_.whereX());
        s.savedCursor.row = static_cast<uint16_t>(window_.whereY());
        s.savedCursor.attr = s.textAttr;
        s.savedCursor.originColumn = s.originColumn;
        s.savedCursor.originRow = s.originRow;
        break;
    case '8': // restore them
        window_.gotoXY(s.savedCursor.column, s.savedCursor.row);
        setTextAttr(static_cast<uint8_t>(s.savedCursor.attr));
        s.originColumn = s.savedCursor.originColumn;
        s.originRow = s.savedCursor.originRow;
        break;
    case 'D': // index
        if (window_.whereY() >= CONSOLE_ROWS)
            textWindow().lineFeed();
        else
            moveBy(0, 1);
        break;
    case 'E': { // next line
        TextWindow& tw = textWindow();
        tw.carriageReturn();
        tw.lineFeed();
        break;
    }
    case 'H': window_.gotoXY(1, 1); break;
    case 'M': // reverse index
        if (window_.whereY() > 1)
            moveBy(0, -1);
        else
            scrollCellsDown(video_, CellRect{1, 1, SCREEN_COLUMNS, CONSOLE_ROWS}, 1, s.textAttr);
        break;
    default: break; // "2".."6" and "c" only end the sequence
    }
}

// The foreground runs from 0 to 31: the low four bits are the colour with its bright bit, and 16
// or more means blinking, which is bit 7 of the attribute. Foreground 12 on background 1 gives
// 0x1C; foreground 28 on the same background gives 0x9C.
void Console::applyColours() {
    ConsoleState& s = state_;
    uint8_t a = static_cast<uint8_t>((s.foreground & 0x0F) | ((s.background & 0x07) << 4));
    if (s.foreground >= 16) a |= 0x80;
    setTextAttr(a);
}

// Parameters apply from left to right, and none at all counts as 0. From the reset colours,
// ESC[1;31;44m sets bright, then takes 4 for red and adds 8 to make 12, then takes 1 for blue,
// which gives attribute 0x1C.
void Console::selectGraphics(const CsiParams& p) {
    ConsoleState& s = state_;
    const int n = p.count == 0 ? 1 : p.count;
    bool changed = false;
    for (int i = 0; i < n; ++i) {
        const int32_t v = p.count == 0 ? 0 : p.value[static_cast<size_t>(i)];
        if (v == 0) {
            s.foreground = 7;
            s.background = 0;
            s.bright = s.blink = 0;
        } else if (v == 1) {
            s.bright = 1;
            s.foreground |= 8;
        } else if (v == 5) {
            s.blink = 1;
            s.foreground |= 16;
        } else if (v >= 30 && v <= 37) {
            s.foreground = PC_COLOUR_OF_ANSI[v - 30];
            // The table only gives colours 0 to 7, so bright and blink, which outlast a colour
            // change, are added again. With both on, 31 gives 4 + 8 + 16 = 28.
            if (s.bright) s.foreground += 8;
            if (s.blink) s.foreground += 16;
        } else if (v >= 40 && v <= 47) {
            s.background = PC_COLOUR_OF_ANSI[v - 40];
        } else {
            // A sequence made only of unknown numbers does not rebuild the attribute from the ANSI
            // colours.
            continue;
        }
        changed = true;
    }
    // Each change sets the attribute from the colours; the last one counts.
    if (changed) applyColours();
}

void Console::setMode(int32_t mode, bool on) {
    ConsoleState& s = state_;
    switch (mode) {
    case 4: s.insertMode = on; break;
    case 5: { // reverse video over the whole screen
        const uint8_t a = on ? 112 : 7;
        paintAttributes(video_, WHOLE_SCREEN, a);
        setTextAttr(a);
        break;
    }
    case 6: // origin mode
        s.originColumn = 1;
        s.originRow = on ? s.scrollTop : 1;
        break;
    // Wrap is kept in the current window's record, so selecting another window brings that
    // window's setting.
    case 7: current().wrap = on; break;
    default: break;
    }
}

void Console::controlSequence(uint8_t final, const CsiParams& p) {
    ConsoleState& s = state_;
    // Counts and positions, clamped before any arithmetic.
    const int n = clampSequenceNumber(p.countOr1());
    const int p1 = clampSequenceNumber(p.value[0]);
    const int p2 = clampSequenceNumber(p.value[1]);
    // These are screen coordinates for the rectangles below, while gotoXY and whereX count from
    // the window's corner.
    const int col = screenColumn();
    const int row = screenRow();
    switch (final) {
    case 'm': selectGraphics(p); break;
    case 'H':
    case 'f': // cursor position
        if (p.count == 2)
            window_.gotoXY(p2, p1);
        else if (p.count == 1)
            window_.gotoXY(1, p1);
        else
            window_.gotoXY(1, 1);
        break;
    case 'A': moveBy(0, -n); break;
    case 'B': moveBy(0, n); break;
    case 'C': moveBy(n, 0); break;
    case 'D': moveBy(-n, 0); break;
    case 's':
        s.savedPosition.column = static_cast<uint16_t>(window_.whereX());
        s.savedPosition.row = static_cast<uint16_t>(window_.whereY());
        break;
    case 'u': window_.gotoXY(s.savedPosition.column, s.savedPosition.row); break;
    case 'J': // erase in display, by the console's own rectangles
        switch (p1) {
        // The rectangles are given as left, top, right, bottom. With the cursor at column 10, row
        // 5, case 0 blanks columns 1 to 10 of rows 5 to 24, and case 1 columns 10 to 80 of rows 1
        // to 5. The Avatar translation of J builds the same areas for the caller, so a change here
        // must be made there too.
        case 0: fillCells(video_, CellRect{1, row, col, CONSOLE_ROWS}, 0, s.textAttr); break;
        case 1: fillCells(video_, CellRect{col, 1, SCREEN_COLUMNS, row}, 0, s.textAttr); break;
        case 2: textWindow().clear(); break;
        default: break;
        }
        break;
    case 'K': // erase in line; the cursor stays
        switch (p1) {
        case 0: textWindow().clearToEndOfLine(); break;
        case 1: fillCells(video_, CellRect{1, row, col, row}, 0, s.textAttr); break;
        case 2: fillCells(video_, CellRect{1, row, SCREEN_COLUMNS, row}, 0, s.textAttr); break;
        default: break;
        }
        break;
    case 'L': // insert lines down to the scrolling region's bottom
        scrollCellsDown(video_, CellRect{1, row, SCREEN_COLUMNS, s.scrollBottom}, n, s.textAttr);
        break;
    case 'M': // delete lines
        scrollCellsUp(video_, CellRect{1, row, SCREEN_COLUMNS, s.scrollBottom}, n, s.textAttr);
        break;
    case '@': // insert blank cells
        scrollCellsRight(video_, CellRect{col, row, SCREEN_COLUMNS, row}, n, s.textAttr);
        break;
    case 'P': // delete cells
        scrollCellsLeft(video_, CellRect{col, row, SCREEN_COLUMNS, row}, n, s.textAttr);
        break;
    case 'r': { // scrolling region
        // A request that does not fit leaves the region as it was. After ESC[5;20r the region is
        // rows 5 to 20, and ESC[22r is then ignored because 22 lies below the bottom.
        auto inRange = [](int v) { return v >= 1 && v <= CONSOLE_ROWS; };
        if (p.count == 0) {
            s.scrollTop = 1;
            s.scrollBottom = CONSOLE_ROWS;
        } else if (p.count == 1) {
            if (inRange(p1) && p1 <= s.scrollBottom) s.scrollTop = static_cast<uint16_t>(p1);
        } else if (p.count == 2) {
            if (inRange(p1) && inRange(p2) && p1 <= p2) {
                s.scrollTop = static_cast<uint16_t>(p1);
                s.scrollBottom = static_cast<uint16_t>(p2);
            }
        }
        break;
    }
    case 'h': setMode(p1, true); break;
    case 'l': setMode(p1, false); break;
    case 'q': // keyboard lamps
        switch (p1) {
        case 0:
            video_.keyboardLamps &=
                static_cast<uint8_t>(~(LAMP_SCROLL | LAMP_NUM | LAMP_CAPS | LAMP_INSERT));
            break;
        case 1: video_.keyboardLamps |= LAMP_SCROLL; break;
        case 2: video_.keyboardLamps |= LAMP_NUM; break;
        case 3: video_.keyboardLamps |= LAMP_CAPS; break;
        default: break;
        }
        video_.touch();
        break;
    default: break; // "R", "g", "i", "n", "p", "x", "y"
    }
}

// --------------------------------------------------------- Avatar commands

CellRect Console::windowArea(int top, int left, int bottom, int right) {
    // Avatar areas name the row before the column, and a CellRect the other way round. In a window
    // whose corner is column 10, row 5, the area 2, 3, 4, 6 becomes columns 12 to 15 of rows 6 to
    // 8. The intersection cuts off whatever reaches outside.
    const ConsoleWindow& w = current();
    return CellRect{w.left + left - 1, w.top + top - 1, w.left + right - 1, w.top + bottom - 1}
        .intersect(currentRect());
}

void Console::avatarReset() {
    ConsoleState& s = state_;
    video_.setCursorShape(startCursorStart_, startCursorEnd_);
    s.currentWindow = 0;
    s.insertMode = s.reverseLineFeed = s.rightToLeft = 0;
    s.noAdvance = s.perimeterWrite = s.paramCommandsOff = 0;
    // Every window, not only the first, gets the full console area, so selecting one that was
    // never defined still works. The scrolling region, the saved positions and the ANSI colours
    // are left alone.
    s.windows.fill(ConsoleWindow{1, 1, CONSOLE_ROWS, SCREEN_COLUMNS, 1, 1, 7, 0, 0});
    window_.define(1, 1, SCREEN_COLUMNS, CONSOLE_ROWS);
    setTextAttr(7);
}

void Console::defineWindow(const ParamBuffer& b) {
    ConsoleState& s = state_;
    // The parameters are the number, attribute, top, left, bottom and right. Wrap and vertical are
    // not among them and keep their values.
    ConsoleWindow& w = s.windows[b[0]];
    w.attr = b[1];
    w.top = b[2];
    w.left = b[3];
    w.bottom = b[4];
    w.right = b[5];
    w.cursorRow = 1;
    w.cursorColumn = 1;
    // Another window's definition is only stored; selectWindow applies it later.
    if (b[0] != s.currentWindow) return;
    setTextAttr(w.attr);
    // Read before the new bounds are set, so the old position can be restored below. A cursor at
    // column 70 ends at column 40 in a window of columns 10 to 40.
    const int col = screenColumn();
    const int row = screenRow();
    window_.define(w.left, w.top, w.right, w.bottom);
    // The cursor keeps its screen position, kept inside the text window.
    video_.setCursor(std::clamp(col, window_.left(), window_.right()),
                     std::clamp(row, window_.top(), window_.bottom()));
}

void Console::selectWindow(uint8_t number) {
    ConsoleState& s = state_;
    // The cursor must be saved before currentWindow changes, as current() then means the new
    // window. The attribute is not saved: coming back to a window brings the one in its record,
    // not the last one used in it.
    ConsoleWindow& old = current();
    old.cursorColumn = static_cast<uint16_t>(window_.whereX());
    old.cursorRow = static_cast<uint16_t>(window_.whereY());
    s.currentWindow = number;
    const ConsoleWindow& w = current();
    window_.define(w.left, w.top, w.right, w.bottom);
    window_.gotoXY(w.cursorColumn, w.cursorRow);
    setTextAttr(w.attr);
}

void Console::repeatPattern(uint8_t count) {
    // The pattern's bytes go through consoleChar, which reuses paramBuffer.
    std::array<uint8_t, PARAM_BUFFER_SIZE> pattern;
    const int length = state_.paramBuffer.length;
    std::copy_n(state_.paramBuffer.bytes.begin(), length, pattern.begin());
    state_.paramBuffer.clear();
    // A pattern may start another repeat from its own bytes, so nesting has
    // no natural end; past the limit a repeat is dropped.
    if (repeatDepth_ >= MAX_REPEAT_DEPTH) return;
    // Only the outermost repeat fills the budget, and nested ones draw on the same amount. Each
    // byte played costs one, so three bytes repeated 100 times use 300, and a repeat inside a
    // repeat cannot multiply the work.
    if (repeatDepth_ == 0) repeatBudget_ = repeatWork_;
    ++repeatDepth_;
    for (int k = 0; k < count && repeatBudget_ > 0; ++k) {
        for (int i = 0; i < length && repeatBudget_ > 0; ++i) {
            --repeatBudget_;
            consoleChar(pattern[static_cast<size_t>(i)]);
        }
    }
    --repeatDepth_;
    if (repeatDepth_ == 0 && repeatBudget_ <= 0) {
        // A pattern cut short must not leave a half command swallowing
        // the bytes after it.
        state_.parserState = PARSER_NORMAL;
        state_.paramBuffer.clear();
    }
}

// Every parameter is a byte and every window field was set from one, so no
// sum here comes near overflowing; areas are cut to the window (or the
// screen) before a cell is touched, and repeats to MAX_REPEAT_WORK.
void Console::avatarCommand(uint8_t lastByte) {
    ConsoleState& s = state_;
    const ParamBuffer& b = s.paramBuffer;
    const ConsoleWindow& w = current();
    const int col = screenColumn();
    const int row = screenRow();
    switch (s.avatarCommand) {
    case 1: setTextAttr(b[0]); break;
    case 2: setTextAttr(static_cast<uint8_t>(s.textAttr | 0x80)); break;
    case 3: moveBy(0, -1); break;
    case 4: moveBy(0, 1); break;
    case 5: moveBy(-1, 0); break;
    case 6: moveBy(1, 0); break;
    case 7: textWindow().clearToEndOfLine(); break;
    case 8: window_.gotoXY(b[1], b[0]); break;
    case 9: s.insertMode = 1; break;
    case 10: scrollCellsUp(video_, windowArea(b[1], b[2], b[3], b[4]), b[0], s.textAttr); break;
    case 11: scrollCellsDown(video_, windowArea(b[1], b[2], b[3], b[4]), b[0], s.textAttr); break;
    case 12: // blank from the cursor to a corner
        setTextAttr(b[0]);
        fillCells(video_, windowArea(window_.whereY(), window_.whereX(), b[1], b[2]), 0, b[0]);
        break;
    case 13: // fill from the cursor to a corner
        setTextAttr(b[0]);
        fillCells(video_, windowArea(window_.whereY(), window_.whereX(), b[1], b[2]), b[3], b[0]);
        break;
    case 14: // delete the character at the cursor
        scrollCellsLeft(video_, CellRect{col, row, SCREEN_COLUMNS, row}, 1, s.textAttr);
        break;
    case 15: s.perimeterWrite = 1; break;
    case 18: avatarReset(); break;
    case 20: // highlight the cell at the cursor
        // The result comes from the parameter, not from the cell's present colour: 0x07 becomes
        // 0x0F, and 0x0F, already bright, becomes 0x8F and blinks.
        video_.putAttr(col, row, static_cast<uint8_t>(b[0] | ((b[0] & 0x08) ? 0x80 : 0x08)));
        break;
    case 21: { // paint a window's rectangle
        const ConsoleWindow& t = s.windows[b[0]];
        paintAttributes(video_, CellRect{t.left, t.top, t.right, t.bottom}, b[1]);
        break;
    }
    case 22: defineWindow(b); break;
    case 23: selectWindow(b[0]); break;
    case 25: repeatPattern(lastByte); break;
    case 28:
    case 29: break; // the parser switched paramCommandsOff
    case 31: current().vertical = 1; break;
    case 32: current().vertical = 0; break;
    case 33: // one cell in screen coordinates
        // The limit is the video memory, not CONSOLE_ROWS, so this command can also write on the
        // status row.
        if (b[3] >= 1 && b[3] <= SCREEN_COLUMNS && b[2] >= 1 && b[2] <= VideoMemory::ROWS)
            video_.put(b[3], b[2], b[0], b[1]);
        break;
    case 34: current().wrap = 0; break;
    case 36: current().wrap = 1; break;
    case 37: s.reverseLineFeed = 1; break;
    case 38: s.reverseLineFeed = 0; break;
    case 39: // cursor shape
        // Shape 2 sets bit 5 of the start line, which switches the cursor off on PC display
        // hardware, and keeps the end line.
        if (b[0] == 1)
            video_.setCursorShape(startCursorStart_, startCursorEnd_);
        else if (b[0] == 2)
            video_.setCursorShape(static_cast<uint8_t>(video_.cursorStart() | 0x20),
                                  video_.cursorEnd());
        else if (b[0] == 3)
            video_.setCursorShape(31, 7);
        break;
    case 40: s.rightToLeft = 0; break;
    case 41: s.rightToLeft = 1; break;
    case 42: // timed pause
        // The parameter counts hundredths of a second: 50 waits 500 ms, and 255, the most a byte
        // holds, 2550 ms. Zero skips the hook as well as the wait.
        if (b[0] > 0) {
            if (beforePause_) beforePause_();
            clock_.pauseMs(int64_t{b[0]} * 10);
        }
        break;
    case 43: // insert a row in the window
        scrollCellsDown(video_, CellRect{w.left, row, w.right, w.bottom}.intersect(currentRect()),
                        1, s.textAttr);
        break;
    case 44: // insert a column in the window
        scrollCellsRight(video_, CellRect{col, w.top, w.right, w.bottom}.intersect(currentRect()),
                         1, s.textAttr);
        break;
    case 45: // delete the row at the cursor
        scrollCellsUp(video_, CellRect{w.left, row, w.right, w.bottom}.intersect(currentRect()), 1,
                      s.textAttr);
        break;
    case 46: // delete the column at the cursor
        scrollCellsLeft(video_, CellRect{col, w.top, w.right, w.bottom}.intersect(currentRect()), 1,
                        s.textAttr);
        break;
    case 47:
        if (b[0] == '[') s.noAdvance = 1;
        if (b[0] == ']') s.noAdvance = 0;
        break;
    // Both this fill and the next include the cursor's own cell; one runs to the window's right
    // edge, the other starts at its left.
    case 48: fillCharacters(video_, CellRect{col, row, w.right, row}, b[0]); break;
    case 49: fillCharacters(video_, CellRect{w.left, row, col, row}, b[0]); break;
    case 58:
        if (keyboard_) keyboard_->discardKeys();
        break;
    case 60: scrollCellsLeft(video_, windowArea(b[1], b[2], b[3], b[4]), b[0], s.textAttr); break;
    case 62: scrollCellsRight(video_, windowArea(b[1], b[2], b[3], b[4]), b[0], s.textAttr); break;
    case AVATAR_REPEAT_CHAR: { // ^Y: a character through the text window
        TextWindow& tw = textWindow();
        int count = b[1];
        // Inside a pattern the characters are charged to the same budget as the pattern's bytes:
        // with 10 left, a count of 200 writes 10. Outside one, the byte itself limits the count to
        // 255.
        if (repeatDepth_ > 0) {
            count = std::min(count, std::max(repeatBudget_, 0));
            repeatBudget_ -= count;
        }
        for (int k = 0; k < count; ++k)
            tw.write(b[0]);
        break;
    }
    default: break; // codes that only consume their parameters
    }
}

} // namespace zk
