/*
 * Checks the conversion between double and the six-byte real format, in both directions, against
 * known byte patterns, by round trips and at the ends of its range.
 */
#include "script/real48.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zk {
namespace {

using Bytes = std::array<uint8_t, REAL48_SIZE>;

// Byte 0 is the exponent, with 0x81 for values from 1 up to 2. The top bit of byte 5 is the sign,
// and the fraction follows without its leading 1. 12.5 is 1.5625 times 8, so the exponent is 0x84,
// and the fraction .5625 gives 0x48.
TEST(Real48, KnownPatterns) {
    struct Case {
        double value;
        Bytes bytes;
    } cases[] = {
        {0.0, {0, 0, 0, 0, 0, 0}},          {1.0, {0x81, 0, 0, 0, 0, 0}},
        {-1.0, {0x81, 0, 0, 0, 0, 0x80}},   {0.5, {0x80, 0, 0, 0, 0, 0}},
        {2.0, {0x82, 0, 0, 0, 0, 0}},       {3.0, {0x82, 0, 0, 0, 0, 0x40}},
        {10.0, {0x84, 0, 0, 0, 0, 0x20}},   {12.5, {0x84, 0, 0, 0, 0, 0x48}},
        {-100.0, {0x87, 0, 0, 0, 0, 0xC8}}, {0.1, {0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encodeReal48(c.value), c.bytes) << c.value;
        // 0.1 has no exact binary form and loses bits in the shorter fraction, so it is compared
        // with a tolerance below.
        if (c.value != 0.1) {
            EXPECT_EQ(decodeReal48(c.bytes), c.value) << c.value;
        }
    }
    EXPECT_NEAR(decodeReal48(Bytes{0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C}), 0.1, 1e-12);
}

TEST(Real48, ExponentZeroIsZeroWhateverTheFraction) {
    EXPECT_EQ(decodeReal48(Bytes{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 0.0);
}

TEST(Real48, RoundTripsEveryPatternItMakes) {
    for (double v : {1.0 / 3.0, 123456.789, -0.000123, 1e30, -2.9e-39 * 2, 65535.0}) {
        Bytes b = encodeReal48(v);
        double back = decodeReal48(b);
        EXPECT_NEAR(back, v, std::fabs(v) * 1e-11) << v;
        // Encoding the decoded value again must give the same bytes, so repeated loading and
        // saving does not drift.
        EXPECT_EQ(encodeReal48(back), b) << v;
    }
}

TEST(Real48, OutOfRangeSaturatesOrVanishes) {
    Bytes max = encodeReal48(1e300);
    EXPECT_EQ(max[0], 0xFF);
    // The largest value is just under 2 to the power 127.
    EXPECT_NEAR(decodeReal48(max), 1.7014118346e38, 1e28);
    EXPECT_EQ(encodeReal48(-std::numeric_limits<double>::infinity())[5] & 0x80, 0x80);
    EXPECT_EQ(encodeReal48(std::numeric_limits<double>::quiet_NaN())[0], 0xFF);
    EXPECT_EQ(encodeReal48(1e-45), Bytes{});
    // Rounding up past the last fraction bit moves to the next exponent.
    EXPECT_EQ(encodeReal48(std::nextafter(2.0, 0.0)), (Bytes{0x82, 0, 0, 0, 0, 0}));
}

} // namespace
} // namespace zk
