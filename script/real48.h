#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zk {

constexpr size_t REAL48_SIZE = 6;

// The 6-byte real of the data files: byte 0 the exponent biased by 129
// (0 means the value 0), bytes 1..5 a 39-bit fraction with a hidden leading
// 1, least significant byte first, and the sign in the top bit of byte 5.
// Every such value is exact in a double.
double decodeReal48(std::span<const uint8_t, REAL48_SIZE> bytes);

// The nearest 6-byte real (ties to even). Magnitudes below the smallest
// real become 0; magnitudes above the largest, infinities and NaN come back
// as the largest real with the value's sign (NaN as +), so a data file never
// gets a pattern the format cannot hold.
std::array<uint8_t, REAL48_SIZE> encodeReal48(double value);

} // namespace zk
