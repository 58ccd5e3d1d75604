#pragma once

// The console's byte parser: a small state machine over ConsoleState that
// only decides what a byte means. It never touches the screen; the console
// (comm/console.h) carries out what it reports.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
        // The usual few fields without a call.
        if (count <= 4) {
            value[0] = value[1] = value[2] = value[3] = 0;
        } else {
            std::fill_n(value.begin(), std::min(count, MAX_CSI_PARAMS), 0);
        }
        count = 0;
    }
};
CsiParams parseCsiParams(const ParamBuffer& buffer);

// Which bytes are in a set of finals, by byte value.
constexpr std::array<bool, 256> finalByteTable(std::string_view finals) {
    std::array<bool, 256> t{};
    for (char c : finals)
        t[static_cast<uint8_t>(c)] = true;
    return t;
}
inline constexpr auto CSI_FINAL_BYTE = finalByteTable(CSI_FINALS);

// takeWholeCsi's usual case, inline for the console's plain path: a few
// short fields, found in one compare and read without a branch per byte (no
// field can pass nine digits, so none overflows, and there are fewer fields
// than MAX_CSI_PARAMS). 0: not that case; takeWholeCsi then decides.
inline size_t takeShortCsi(ConsoleState& s, std::span<const uint8_t> bytes, CsiParams& p) {
#if defined(__SSE2__)
    if (bytes.size() < 2 + 16 || bytes[0] != 27 || bytes[1] != '[') return 0;
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + 2));
    const __m128i t = _mm_sub_epi8(x, _mm_set1_epi8('0')); // ";" is 11, ":" 10
    const __m128i upTo11 = _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(11)), t);
    const __m128i colon = _mm_cmpeq_epi8(t, _mm_set1_epi8(10));
    const unsigned other =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(colon, upTo11))) & 0xFFFFu;
    const size_t length = static_cast<size_t>(std::countr_zero(other | 0x10000u));
    const uint8_t* b = bytes.data() + 2;
    if (length >= 10 || !CSI_FINAL_BYTE[b[length]]) return 0;
    static_assert(PARAM_BUFFER_SIZE >= 16 && MAX_CSI_PARAMS > 10);
    // The parameter bytes where the byte path puts them; past the length
    // the buffer's bytes mean nothing.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s.paramBuffer.bytes.data()), x);
    uint32_t v = 0;
    int count = 0;
    for (size_t k = 0; k < length; ++k) {
        const bool semicolon = b[k] == ';';
        p.value[static_cast<size_t>(count)] = static_cast<int32_t>(v);
        count += semicolon;
        v = semicolon ? 0 : v * 10 + static_cast<uint32_t>(b[k] - '0');
    }
    // A ";" at the very end opens no further field.
    if (length > 0 && b[length - 1] != ';')
        p.value[static_cast<size_t>(count++)] = static_cast<int32_t>(v);
    p.count = count;
    s.paramBuffer.length = static_cast<uint8_t>(length);
    s.escapeKind = ESCAPE_CONTROL;
    s.parserState = PARSER_NORMAL;
    return length + 3;
#else
    (void)s;
    (void)bytes;
    (void)p;
    return 0;
#endif
}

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
