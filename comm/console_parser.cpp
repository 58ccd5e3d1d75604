#include "comm/console_parser.h"

namespace zk {

namespace {

constexpr std::array<bool, 256> finalTable(std::string_view finals) {
    std::array<bool, 256> t{};
    for (char c : finals)
        t[static_cast<uint8_t>(c)] = true;
    return t;
}

constexpr auto IS_CSI_FINAL = finalTable(CSI_FINALS);
constexpr auto IS_ESC_FINAL = finalTable(ESC_FINALS);

constexpr uint8_t CAN = 24;
constexpr uint8_t SUB = 26;
constexpr uint8_t ESC = 27;

bool endsSequence(uint8_t c) {
    return c == CAN || c == SUB || c == ESC;
}

ConsoleEvent normalByte(ConsoleState& s, uint8_t c) {
    switch (c) {
    case ESC:
        s.escapeKind = ESCAPE_UNDECIDED;
        s.paramBuffer.clear();
        s.parserState = PARSER_ESCAPE;
        return ConsoleEvent::None;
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
    if (s.escapeKind == ESCAPE_UNDECIDED) {
        if (c == '[') {
            // The "[" only decides the kind; it is not a parameter.
            s.escapeKind = ESCAPE_CONTROL;
            return ConsoleEvent::None;
        }
        s.escapeKind = ESCAPE_SINGLE;
    }
    const bool isFinal = s.escapeKind == ESCAPE_CONTROL ? IS_CSI_FINAL[c] : IS_ESC_FINAL[c];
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
    const int n = buffer.length;
    int i = 0;
    while (i < n) {
        int start = i;
        while (i < n && buffer[i] != ';')
            ++i;
        // One field: [start, i).
        int32_t value = 0;
        int j = start;
        bool negative = false;
        if (j < i && (buffer[j] == '-' || buffer[j] == '+')) {
            negative = buffer[j] == '-';
            ++j;
        }
        bool ok = j < i;
        int64_t v = 0;
        for (; ok && j < i; ++j) {
            uint8_t d = buffer[j];
            if (d < '0' || d > '9' || v > 214748364) {
                ok = false;
                break;
            }
            v = v * 10 + (d - '0');
        }
        if (ok && v <= INT32_MAX) value = static_cast<int32_t>(negative ? -v : v);
        if (p.count < MAX_CSI_PARAMS) p.value[static_cast<size_t>(p.count++)] = value;
        if (i < n) ++i; // past the ";"
    }
    return p;
}

} // namespace zk
