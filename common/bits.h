#pragma once

#include <cstdint>
#include <span>

namespace zk {

// Bit n of a bit set is bit n mod 8 of byte n div 8, least significant first.
inline bool testBit(std::span<const uint8_t> set, unsigned n) {
    return n / 8 < set.size() && ((set[n / 8] >> (n % 8)) & 1) != 0;
}

inline void setBit(std::span<uint8_t> set, unsigned n, bool value) {
    if (n / 8 >= set.size()) return;
    if (value)
        set[n / 8] = static_cast<uint8_t>(set[n / 8] | (1u << (n % 8)));
    else
        set[n / 8] = static_cast<uint8_t>(set[n / 8] & ~(1u << (n % 8)));
}

} // namespace zk
