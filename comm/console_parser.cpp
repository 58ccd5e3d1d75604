#include "comm/console_parser.h"

namespace zk {

namespace {

constexpr auto IS_ESC_FINAL = finalByteTable(ESC_FINALS);

// takeCsiByte (console_parser.h) takes digits and ";" without asking.
static_assert([] {
    for (char c : std::string_view("0123456789;"))
        if (CSI_FINAL_BYTE[static_cast<uint8_t>(c)]) return false;
    return true;
}());

constexpr uint8_t CAN = 24;
constexpr uint8_t SUB = 26;
constexpr uint8_t ESC = 27;

bool endsSequence(uint8_t c) {
    return c == CAN || c == SUB || c == ESC;
}

ConsoleEvent normalByte(ConsoleState& s, uint8_t c) {
    switch (c) {
    case ESC: startEscape(s); return ConsoleEvent::None;
    case 22: // ^V
        s.avatarCommand = 0;
        s.paramBuffer.clear();
        s.parserState = PARSER_AVATAR;
        return ConsoleEvent::None;
    case 12: return ConsoleEvent::FormFeed;
    case 25: // ^Y: repeat a character
        s.avatarCommand = AVATAR_REPEAT_CHAR;
        s.avatarRemaining = 2;
        // Whatever an earlier sequence left must not become b1 and b2.
        s.paramBuffer.clear();
        s.parserState = PARSER_AVATAR;
        return ConsoleEvent::None;
    case 10: return ConsoleEvent::LineFeed;
    case 13: return ConsoleEvent::CarriageReturn;
    default: return ConsoleEvent::Glyph;
    }
}

ConsoleEvent escapeByte(ConsoleState& s, uint8_t c) {
    if (takeCsiByte(s, c)) return ConsoleEvent::None;
    if (s.escapeKind == ESCAPE_UNDECIDED) s.escapeKind = ESCAPE_SINGLE;
    const bool isFinal = s.escapeKind == ESCAPE_CONTROL ? CSI_FINAL_BYTE[c] : IS_ESC_FINAL[c];
    if (isFinal) {
        s.parserState = PARSER_NORMAL;
        return s.escapeKind == ESCAPE_CONTROL ? ConsoleEvent::ControlSequence
                                              : ConsoleEvent::SingleSequence;
    }
    if (endsSequence(c)) {
        s.parserState = PARSER_NORMAL;
        s.paramBuffer.clear();
        return ConsoleEvent::None;
    }
    s.paramBuffer.append(c);
    return ConsoleEvent::None;
}

ConsoleEvent avatarByte(ConsoleState& s, uint8_t c) {
    if (s.avatarCommand == 0) {
        s.avatarCommand = c;
        const bool known = c >= 1 && c <= 63;
        s.avatarRemaining = known ? PARAM_COUNT[c] : 0;
        if (c == 28) s.paramCommandsOff = 1;
        if (c == 29) s.paramCommandsOff = 0;
        if (!known || s.paramCommandsOff) s.parserState = PARSER_NORMAL;
        if (s.avatarRemaining == 0) {
            s.parserState = PARSER_NORMAL;
            return known ? ConsoleEvent::Avatar : ConsoleEvent::None;
        }
        return ConsoleEvent::None;
    }
    if (s.avatarRemaining == -1) {
        s.avatarRemaining = static_cast<int16_t>(c + 1);
        return ConsoleEvent::None;
    }
    --s.avatarRemaining;
    if (s.avatarRemaining == 0) {
        s.parserState = PARSER_NORMAL;
        if (s.avatarCommand != 25) s.paramBuffer.append(c);
        return ConsoleEvent::Avatar;
    }
    s.paramBuffer.append(c);
    return ConsoleEvent::None;
}

} // namespace

ConsoleEvent parseConsoleByte(ConsoleState& state, uint8_t c) {
    switch (state.parserState) {
    case PARSER_ESCAPE: return escapeByte(state, c);
    case PARSER_AVATAR: return avatarByte(state, c);
    default: return normalByte(state, c);
    }
}

CsiParams parseCsiParams(const ParamBuffer& buffer) {
    CsiParams p;
    const uint8_t* b = buffer.bytes.data();
    const int n = buffer.length;
    int i = 0;
    while (i < n) {
        // One field, up to the next ";", in one pass.
        bool negative = false;
        if (b[i] == '-' || b[i] == '+') {
            negative = b[i] == '-';
            ++i;
        }
        bool ok = i < n && b[i] != ';'; // a sign alone is no number
        uint32_t v = 0;
        for (; i < n && b[i] != ';'; ++i) {
            const uint32_t d = static_cast<uint32_t>(b[i]) - '0';
            // Below the limit, v * 10 + 9 still fits; past it the field is 0.
            if (d > 9 || v > 214748364) ok = false;
            if (ok) v = v * 10 + d;
        }
        int32_t value = 0;
        if (ok && v <= static_cast<uint32_t>(INT32_MAX))
            value = negative ? -static_cast<int32_t>(v) : static_cast<int32_t>(v);
        if (p.count < MAX_CSI_PARAMS) p.value[static_cast<size_t>(p.count++)] = value;
        if (i < n) ++i; // past the ";"
    }
    return p;
}

// One pass: the bytes go where the byte path would append them (the same
// cells, so a sequence that turns out not whole leaves nothing different),
// and the fields are read as parseCsiParams reads digits-only fields.
size_t takeWholeCsi(ConsoleState& s, std::span<const uint8_t> bytes, CsiParams& params) {
    const size_t size = bytes.size();
    if (size < 3 || bytes[0] != ESC || bytes[1] != '[') return 0;
    uint8_t* kept = s.paramBuffer.bytes.data();
    CsiParams& p = params; // fresh from the caller
    if (const size_t taken = takeShortCsi(s, bytes, p)) return taken;
    uint32_t v = 0;
    bool ok = false; // the field so far is a number that fits
    auto endField = [&] {
        if (p.count < MAX_CSI_PARAMS)
            p.value[static_cast<size_t>(p.count++)] =
                ok && v <= static_cast<uint32_t>(INT32_MAX) ? static_cast<int32_t>(v) : 0;
    };
    size_t k = 2;
    for (; k < size; ++k) {
        const uint8_t c = bytes[k];
        const size_t at = k - 2;
        if (c == ';') {
            endField();
            v = 0;
            ok = false;
        } else if (c >= '0' && c <= '9') {
            if (at == 0 || bytes[k - 1] == ';') ok = true;
            if (v > 214748364) ok = false;
            if (ok) v = v * 10 + (c - '0');
        } else {
            break;
        }
        if (at < PARAM_BUFFER_SIZE) kept[at] = c;
    }
    const size_t length = k - 2;
    if (k == size || length > PARAM_BUFFER_SIZE || !CSI_FINAL_BYTE[bytes[k]]) return 0;
    // A ";" at the very end opens no further field.
    if (length > 0 && bytes[k - 1] != ';') endField();
    s.paramBuffer.length = static_cast<uint8_t>(length);
    s.escapeKind = ESCAPE_CONTROL;
    s.parserState = PARSER_NORMAL;
    return k + 1;
}

} // namespace zk
