#pragma once

// The console's byte parser: a small state machine over ConsoleState that
// only decides what a byte means. It never touches the screen; the console
// (comm/console.h) carries out what it reports.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "comm/console_state.h"

namespace zk {

enum class ConsoleEvent : uint8_t {
    None,            // the byte was taken into a sequence, or dropped
    Glyph,           // draw the byte
    FormFeed,        // ^L
    LineFeed,        // LF
    CarriageReturn,  // CR
    ControlSequence, // ESC "[" params final; the byte is the final
    SingleSequence,  // ESC final; the byte is the final
    Avatar,          // run avatarCommand with paramBuffer; the byte is the last one
};

// Takes one byte. For ControlSequence the parameter characters (without the
// "[") are in paramBuffer; for Avatar the parameter bytes are, except that the
// count byte of a repeat pattern (code 25) is not stored: it is the byte
// itself, so that a 255-byte pattern keeps its count.
ConsoleEvent parseConsoleByte(ConsoleState& state, uint8_t c);

// The console's inline path takes the commonest bytes of an escape sequence
// itself, exactly as parseConsoleByte would (which uses the same helpers).

// ESC in the normal state: a sequence starts.
inline void startEscape(ConsoleState& s) {
    s.escapeKind = ESCAPE_UNDECIDED;
    s.paramBuffer.clear();
    s.parserState = PARSER_ESCAPE;
}

// Inside an escape sequence: the "[" that makes it a control sequence, and a
// digit or ";" of its parameters (neither is a final or ends the sequence).
// False: not such a byte, nothing was done.
inline bool takeCsiByte(ConsoleState& s, uint8_t c) {
    if (s.parserState != PARSER_ESCAPE) return false;
    if (s.escapeKind == ESCAPE_CONTROL) {
        if ((c < '0' || c > '9') && c != ';') return false;
        s.paramBuffer.append(c);
        return true;
    }
    if (s.escapeKind != ESCAPE_UNDECIDED || c != '[') return false;
    // The "[" only decides the kind; it is not a parameter.
    s.escapeKind = ESCAPE_CONTROL;
    return true;
}

// Control-sequence parameters: paramBuffer split at ";", each field a signed
// decimal number (empty or not a number: 0). A ";" at the very end opens no
// further field. Fields past MAX_CSI_PARAMS are ignored.
struct CsiParams {
    std::array<int32_t, MAX_CSI_PARAMS> value{};
    int count = 0;

    // p1 as a count: 1 when there is no parameter.
    int32_t countOr1() const { return count > 0 ? value[0] : 1; }
    // p1, or 0 when absent.
    int32_t first() const { return count > 0 ? value[0] : 0; }
    // Fresh again, touching only the fields that were set.
    void reset() {
        std::fill_n(value.begin(), std::min(count, MAX_CSI_PARAMS), 0);
        count = 0;
    }
};
CsiParams parseCsiParams(const ParamBuffer& buffer);

// A whole control sequence at the start of `bytes`, in the normal state:
// ESC "[" digits and ";" then a final, all inside the span and the
// parameters short enough to be kept whole. Leaves the state as
// parseConsoleByte would after the final (the parameter bytes in
// paramBuffer), puts what parseCsiParams would make of them into `params`
// (a fresh one)
// and gives the sequence's length; 0: not such a sequence here, and nothing
// the byte-by-byte path would not write the same.
size_t takeWholeCsi(ConsoleState& s, std::span<const uint8_t> bytes, CsiParams& params);

// Counts and positions of a control sequence are clamped to this, once,
// before any arithmetic: nothing on the 80 x 25 screen needs more (a longer
// move leaves the screen, a longer scroll blanks it, a byte sent to an
// Avatar caller holds no more), while sums of the raw values overflow.
constexpr int32_t MAX_SEQUENCE_NUMBER = 255;
constexpr int32_t clampSequenceNumber(int32_t v) {
    return std::clamp(v, -MAX_SEQUENCE_NUMBER, MAX_SEQUENCE_NUMBER);
}

} // namespace zk
