/*
 * Converts between double and the 6-byte real of the data files. encodeReal48 takes the value
 * apart with frexp, rounds the mantissa to 40 bits and leaves the byte layout to pack;
 * decodeReal48 rebuilds the value with the same bias.
 */
#include "script/real48.h"

#include <cmath>

namespace zk {

namespace {

constexpr int BIAS = 129;
constexpr int FRACTION_BITS = 39;
constexpr uint64_t FRACTION_MASK = (uint64_t{1} << FRACTION_BITS) - 1;

std::array<uint8_t, REAL48_SIZE> pack(int exponent, uint64_t fraction, bool negative) {
    std::array<uint8_t, REAL48_SIZE> out{};
    out[0] = static_cast<uint8_t>(exponent);
    for (int i = 0; i < 5; ++i)
        out[1 + i] = static_cast<uint8_t>(fraction >> (8 * i));
    if (negative) out[5] = static_cast<uint8_t>(out[5] | 0x80);
    return out;
}

} // namespace

double decodeReal48(std::span<const uint8_t, REAL48_SIZE> b) {
    if (b[0] == 0) return 0.0;
    uint64_t fraction = 0;
    for (int i = 0; i < 5; ++i)
        fraction |= static_cast<uint64_t>(b[1 + i]) << (8 * i);
    bool negative = (fraction >> FRACTION_BITS) & 1;
    fraction &= FRACTION_MASK;
    double mantissa = 1.0 + std::ldexp(static_cast<double>(fraction), -FRACTION_BITS);
    double v = std::ldexp(mantissa, b[0] - BIAS);
    return negative ? -v : v;
}

std::array<uint8_t, REAL48_SIZE> encodeReal48(double value) {
    bool negative = std::signbit(value) && !std::isnan(value);
    double a = std::fabs(value);
    if (a == 0.0) return {};
    if (std::isnan(a) || std::isinf(a)) return pack(255, FRACTION_MASK, negative);
    int e2;
    double m = std::frexp(a, &e2); // a = m * 2^e2, 0.5 <= m < 1
    int exponent = e2 - 1 + BIAS;  // a = 1.f * 2^(e2 - 1)
    // 1.f scaled to 40 bits, rounded to nearest with ties to even.
    double scaled = std::ldexp(m, FRACTION_BITS + 1);
    double whole = std::nearbyint(scaled);
    uint64_t mant = static_cast<uint64_t>(whole);
    // The largest double below 2 rounds up to 2^40 here; halving the mantissa and raising the
    // exponent gives exactly 2.0.
    if (mant >> (FRACTION_BITS + 1)) { // rounding carried into a new bit
        mant >>= 1;
        ++exponent;
    }
    // Exponent byte 0 stands for the value zero, so no smaller exponent can be stored.
    if (exponent < 1) return {};
    if (exponent > 255) return pack(255, FRACTION_MASK, negative);
    // The mask removes the hidden 1, which leaves bit 39 free for the sign. 1.0 gives exponent 129
    // and fraction 0.
    return pack(exponent, mant & FRACTION_MASK, negative);
}

} // namespace zk
