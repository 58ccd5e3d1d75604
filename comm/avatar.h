#pragma once

// The remote sink for Avatar callers: every ANSI escape sequence in the
// output is rewritten, byte by byte, into Avatar control codes; everything
// else (Avatar codes from display files included) goes out unchanged.
// Relative ANSI moves become absolute Avatar positions, taken from the
// local console, which shows the same stream and is fed each byte after
// this sink, so its cursor is where the caller's is before the sequence.

#include <cstdint>
#include <string>
#include <string_view>

#include "comm/console_state.h"
#include "comm/port.h"

namespace zk {

class Console;

constexpr uint8_t FILTER_TRANSPARENT = 1;
constexpr uint8_t FILTER_COLLECTING = 2;
// filterKind values.
constexpr uint8_t FILTER_UNDECIDED = 0;
constexpr uint8_t FILTER_CONTROL = 1; // ESC "["
constexpr uint8_t FILTER_SINGLE = 2;  // ESC and one final

struct AvatarState {
    uint8_t avatarOn = 0;
    uint8_t filterState = FILTER_TRANSPARENT;
    uint8_t filterKind = FILTER_UNDECIDED;
    ParamBuffer filterBuffer;
    // The colours the caller's terminal has, as far as we set them. They
    // start as a terminal starts, light grey on black, so that a first
    // colour change without a reset gives what an ANSI caller sees.
    uint16_t avatarForeground = 7; // 0..31
    uint16_t avatarBackground = 0; // 0..7

    uint8_t avatarAttr() const;
};

void resetAvatarFilter(AvatarState& a);
void setAvatarOn(AvatarState& a, bool on);

// Where the console's cursor is (window-relative column X and row Y).
struct AvatarCursor {
    int x = 1;
    int y = 1;
};

// One byte through the filter: appends to out what must be sent for it.
// console is the local console's state: its bright and blink flags and the
// saved cursor slots are shared with the translation.
void filterAvatarByte(AvatarState& a, ConsoleState& console, AvatarCursor cursor, uint8_t c,
                      std::string& out);

// The Avatar bytes for a collected sequence: its parameters followed by
// the final (kind FILTER_CONTROL, without the "["), or the characters after
// ESC (kind FILTER_SINGLE, the last one the final).
std::string translateSequence(AvatarState& a, ConsoleState& console, AvatarCursor cursor,
                              std::string_view sequence, uint8_t kind);

// The remote sink of outChar: c through the filter to the FOSSIL transmit.
// Inline for the bytes the filter passes as they are.
inline void remoteChar(AvatarState& a, Console& console, FossilLink& link, uint8_t c);
// The rest: a byte of an escape sequence.
void remoteSequenceChar(AvatarState& a, Console& console, FossilLink& link, uint8_t c);

inline void remoteChar(AvatarState& a, Console& console, FossilLink& link, uint8_t c) {
    if (a.filterState == FILTER_TRANSPARENT && !(a.avatarOn && c == 27)) {
        fossilTransmit(link, c);
        return;
    }
    remoteSequenceChar(a, console, link, c);
}

} // namespace zk
