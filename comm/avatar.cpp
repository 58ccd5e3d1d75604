#include "comm/avatar.h"

#include <algorithm>

#include "comm/console.h"
#include "comm/console_parser.h"
#include "comm/output_colours.h"
#include "comm/port.h"

namespace zk {

namespace {

constexpr char AVT = 22; // ^V
constexpr uint8_t CAN = 24;
constexpr uint8_t SUB = 26;
constexpr uint8_t ESC = 27;

constexpr std::array<bool, 256> finalTable(std::string_view finals) {
    std::array<bool, 256> t{};
    for (char c : finals)
        t[static_cast<uint8_t>(c)] = true;
    return t;
}
constexpr auto IS_CSI_FINAL = finalTable(CSI_FINALS);
constexpr auto IS_ESC_FINAL = finalTable(ESC_FINALS);

// chr(v): the byte of v modulo 256.
char chr(int v) {
    return static_cast<char>(static_cast<uint8_t>(v & 255));
}

// A position is sent modulo 256 (two rows above the top is row 254), but
// only within this range: every value in it that is off the 80 x 25 screen
// stays off it modulo 256, as the console ignores such a move; one further
// out would wrap back onto the screen.
constexpr int MIN_SENT_POSITION = -128;
constexpr int MAX_SENT_POSITION = 255;

int sentPosition(int v) {
    return std::clamp(v, MIN_SENT_POSITION, MAX_SENT_POSITION);
}

// ^V ^H row column
void gotoRowColumn(std::string& out, int row, int column) {
    out += AVT;
    out += '\x08';
    out += chr(sentPosition(row));
    out += chr(sentPosition(column));
}

void setAttribute(std::string& out, uint8_t attr) {
    out += AVT;
    out += '\x01';
    out += chr(attr);
}

void updateColours(AvatarState& a, ConsoleState& console, const CsiParams& p) {
    const int n = p.count == 0 ? 1 : p.count;
    for (int i = 0; i < n; ++i) {
        const int32_t v = p.count == 0 ? 0 : p.value[static_cast<size_t>(i)];
        if (v == 0) {
            a.avatarForeground = 7;
            a.avatarBackground = 0;
            console.bright = 0;
            console.blink = 0;
        } else if (v == 1) {
            console.bright = 1;
        } else if (v == 5) {
            console.blink = 1;
        } else if (v >= 30 && v <= 37) {
            a.avatarForeground = ANSI_COLOUR_ORDER[static_cast<size_t>(v - 30)];
        } else if (v >= 40 && v <= 47) {
            a.avatarBackground = ANSI_COLOUR_ORDER[static_cast<size_t>(v - 40)];
        }
    }
    if (console.bright) a.avatarForeground |= COLOUR_BRIGHT;
    if (console.blink) a.avatarForeground |= COLOUR_BLINK;
}

std::string singleSequence(AvatarState& a, ConsoleState& console, AvatarCursor cur, char final) {
    std::string out;
    const int X = cur.x, Y = cur.y;
    switch (final) {
    case '7': // save cursor and colours
        console.savedCursor.column = static_cast<uint16_t>(X);
        console.savedCursor.row = static_cast<uint16_t>(Y);
        console.savedCursor.attr = a.avatarAttr();
        break;
    case '8': { // restore them
        const uint8_t attr = static_cast<uint8_t>(console.savedCursor.attr);
        gotoRowColumn(out, console.savedCursor.row, console.savedCursor.column);
        setAttribute(out, attr);
        break;
    }
    case 'D': // index
        if (Y > 23)
            out += '\n';
        else
            out += {AVT, '\x04'};
        break;
    case 'E': out += "\r\n"; break; // next line
    case 'H': gotoRowColumn(out, 1, 1); break;
    case 'M': // reverse index: at the top the region scrolls down
        if (Y <= 1)
            out +=
                {AVT,    '\x0B', chr(1), chr(console.scrollTop), chr(1), chr(console.scrollBottom),
                 chr(80)};
        else
            out += {AVT, '\x03'};
        break;
    default: break; // "2".."6", "c"
    }
    return out;
}

std::string controlSequence(AvatarState& a, ConsoleState& console, AvatarCursor cur,
                            std::string_view params, char final) {
    ParamBuffer buffer;
    for (char c : params)
        buffer.append(static_cast<uint8_t>(c));
    const CsiParams p = parseCsiParams(buffer);
    const bool any = p.count > 0;
    // Counts and positions, clamped before any arithmetic. A scroll or shift
    // by a count below 1 does nothing on the console, and so for the caller.
    const int n = clampSequenceNumber((final == 'J' || final == 'K') ? p.first() : p.countOr1());
    const int shift = std::max(n, 0);
    const int p1 = clampSequenceNumber(p.value[0]);
    const int p2 = clampSequenceNumber(p.value[1]);
    const int X = cur.x, Y = cur.y;
    const uint8_t attr = a.avatarAttr();
    std::string out;
    switch (final) {
    case '@': // insert cells: scroll the rest of the row right
        out += {AVT, '>', chr(shift), chr(Y), chr(X), chr(Y), chr(80)};
        break;
    case 'A': // cursor up
        if (any)
            gotoRowColumn(out, Y - n, X);
        else
            out += {AVT, '\x03'};
        break;
    case 'B': // cursor down
        if (any)
            gotoRowColumn(out, Y + n, X);
        else
            out += {AVT, '\x04'};
        break;
    case 'C': // cursor right
        if (any)
            gotoRowColumn(out, Y, X + n);
        else
            out += {AVT, '\x06'};
        break;
    case 'D': // cursor left
        if (any)
            gotoRowColumn(out, Y, X - n);
        else
            out += {AVT, '\x05'};
        break;
    case 'H':
    case 'f': // cursor position
        if (p.count == 2)
            gotoRowColumn(out, p1, p2);
        else if (p.count == 1)
            gotoRowColumn(out, p1, 1);
        else
            gotoRowColumn(out, 1, 1);
        break;
    case 'J': // erase in display
        if (n == 0) {
            gotoRowColumn(out, Y, 1);
            out += {AVT, '\x0C', chr(attr), chr(25 - Y), chr(X)};
            gotoRowColumn(out, Y, X);
        } else if (n == 1) {
            gotoRowColumn(out, 1, X);
            out += {AVT, '\x0C', chr(attr), chr(Y), chr(81 - X)};
            gotoRowColumn(out, Y, X);
        } else if (n == 2) {
            // A form feed also resets the terminal's attribute; the ANSI
            // caller keeps its colours (the local console's), so they are
            // set again.
            out += '\x0C';
            setAttribute(out, console.textAttr);
        }
        break;
    case 'K': // erase in line
        if (n == 0) {
            out += {AVT, '\x07'};
        } else if (n == 1) {
            gotoRowColumn(out, Y, 1);
            out += {AVT, '\x19', chr(1), ' ', chr(X)};
            gotoRowColumn(out, Y, X);
        } else if (n == 2) {
            out += {'\r', AVT, '\x07'};
            gotoRowColumn(out, Y, X);
        }
        break;
    case 'L': // insert lines: scroll down from the cursor row
        out += {AVT, '\x0B', chr(shift), chr(Y), chr(1), chr(console.scrollBottom), chr(80)};
        break;
    case 'M': // delete lines: scroll up from the cursor row
        out += {AVT, '\x0A', chr(shift), chr(Y), chr(1), chr(console.scrollBottom), chr(80)};
        break;
    case 'P': // delete cells: scroll the rest of the row left
        out += {AVT, '<', chr(shift), chr(Y), chr(X), chr(Y), chr(80)};
        break;
    case 'h': // set mode
        if (n == 4) out += {AVT, '\x09'};
        if (n == 7) out += {AVT, '$'};
        break;
    case 'l':                                // reset mode
        if (n == 4) setAttribute(out, attr); // any command ends insert mode
        if (n == 7) out += {AVT, '\x22'};
        break;
    case 'm': // colours
        updateColours(a, console, p);
        setAttribute(out, a.avatarAttr());
        break;
    case 's': // save position
        console.savedPosition.column = static_cast<uint16_t>(X);
        console.savedPosition.row = static_cast<uint16_t>(Y);
        break;
    case 'u': // back to it
        gotoRowColumn(out, console.savedPosition.row, console.savedPosition.column);
        break;
    default: break; // "R", "g", "i", "n", "p", "q", "r", "x", "y"
    }
    return out;
}

} // namespace

uint8_t AvatarState::avatarAttr() const {
    return textAttribute(avatarForeground, avatarBackground);
}

void resetAvatarFilter(AvatarState& a) {
    a.filterState = FILTER_TRANSPARENT;
    a.avatarOn = 0;
}

void setAvatarOn(AvatarState& a, bool on) {
    a.avatarOn = on ? 1 : 0;
}

std::string translateSequence(AvatarState& a, ConsoleState& console, AvatarCursor cursor,
                              std::string_view sequence, uint8_t kind) {
    if (sequence.empty()) return {};
    const char final = sequence.back();
    if (kind == FILTER_CONTROL)
        return controlSequence(a, console, cursor, sequence.substr(0, sequence.size() - 1), final);
    return singleSequence(a, console, cursor, final);
}

void filterAvatarByte(AvatarState& a, ConsoleState& console, AvatarCursor cursor, uint8_t c,
                      std::string& out) {
    if (a.avatarOn && c == ESC) {
        if (a.filterState == FILTER_COLLECTING) {
            // A second ESC abandons the sequence and is dropped with it.
            a.filterState = FILTER_TRANSPARENT;
        } else {
            a.filterState = FILTER_COLLECTING;
            a.filterKind = FILTER_UNDECIDED;
            a.filterBuffer.clear();
        }
        return;
    }
    if (a.filterState == FILTER_TRANSPARENT) {
        out += static_cast<char>(c);
        return;
    }
    if (a.filterKind == FILTER_UNDECIDED) a.filterKind = c == '[' ? FILTER_CONTROL : FILTER_SINGLE;
    const bool isFinal = a.filterKind == FILTER_CONTROL ? IS_CSI_FINAL[c] : IS_ESC_FINAL[c];
    if (isFinal) {
        a.filterState = FILTER_TRANSPARENT;
        std::string_view collected = a.filterBuffer.view();
        std::string sequence;
        if (a.filterKind == FILTER_CONTROL && !collected.empty() && collected.front() == '[')
            collected.remove_prefix(1);
        sequence.assign(collected);
        sequence += static_cast<char>(c);
        out += translateSequence(a, console, cursor, sequence, a.filterKind);
        return;
    }
    if (c == CAN || c == SUB || c == ESC) {
        a.filterState = FILTER_TRANSPARENT;
        return;
    }
    a.filterBuffer.append(c);
}

void remoteSequenceChar(AvatarState& a, Console& console, FossilLink& link, uint8_t c) {
    std::string out;
    filterAvatarByte(a, console.state(), {console.cursorColumn(), console.cursorRow()}, c, out);
    for (char b : out)
        fossilTransmit(link, static_cast<uint8_t>(b));
}

} // namespace zk
