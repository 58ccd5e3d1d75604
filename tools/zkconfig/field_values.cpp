/*
 * Parses decimal field values and gives the range each kind can store, so callers can check a
 * number before narrowing it.
 */
#include "tools/zkconfig/field_values.h"

#include <limits>

namespace zk {

std::optional<int64_t> parseFieldNumber(std::string_view s) {
    if (s.empty()) return std::nullopt;
    bool neg = s[0] == '-';
    if (neg) s.remove_prefix(1);
    // Twelve digits cover any 32-bit value and cannot overflow int64_t.
    if (s.empty() || s.size() > 12) return std::nullopt;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return neg ? -v : v;
}

ValueRange kindRange(record::Kind kind, size_t capacity) {
    using record::Kind;
    switch (kind) {
    case Kind::Byte: return {0, 255};
    case Kind::Bool: return {0, 1};
    case Kind::Word: return {0, 65535};
    case Kind::Int32: return {INT32_MIN, INT32_MAX};
    // Capacity counts bytes: 2 gives 0 to 65535.
    case Kind::Bits: return {0, (int64_t{1} << (8 * capacity)) - 1};
    case Kind::Text:
    case Kind::Attributed: break;
    }
    return {0, 0};
}

} // namespace zk
