/*
 * Checks the small helpers for text, bit sets and record fields. They are tested mostly at their
 * edges: negative widths, the smallest integer, bits beyond the set and length bytes larger than
 * the field.
 */
#include "common/strings.h"

#include <gtest/gtest.h>

#include "common/bits.h"
#include "common/codec.h"
#include "common/files.h"

namespace zk {
namespace {

TEST(Strings, NumbersAndAlignment) {
    EXPECT_EQ(hexStr(47104), "0B800h");
    EXPECT_EQ(hexStr(0), "00h");
    EXPECT_EQ(hexStr(255), "0FFh");
    EXPECT_EQ(hexStr(-1), "0FFFFFFFFh");
    EXPECT_EQ(hexDigit(11), 'B');
    // Written as a subtraction because 2147483648 does not fit an int, so the smallest value has
    // no literal of its own.
    EXPECT_EQ(intToStr(-2147483647 - 1), "-2147483648");
    // A text that is too long loses characters on the left: the last three of "12345" remain.
    EXPECT_EQ(padLeft("12345", 3, '0'), "345");
    EXPECT_EQ(padLeft("7", 3, '0'), "007");
    EXPECT_EQ(padLeft("7", 0, '0'), "");
    EXPECT_EQ(replicate(3, '-'), "---");
    EXPECT_EQ(replicate(-2, '-'), "");
}

// A value that is not negative gets a blank where the sign would be, and at least one decimal is
// shown even when 0 are asked for. -7.25 is an exact tie and goes to the even digit, -7.2.
TEST(Strings, RealToStr) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {3.14159, 2, " 3.14"}, {-0.5, 3, "-0.500"},          {2.0, 0, " 2.0"},
        {0.05, 2, " 0.05"},    {1234567.0, 1, " 1234567.0"}, {-7.25, 1, "-7.2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(realToStr(c.value, c.decimals), c.text) << c.value;
}

TEST(Strings, TrimCaseAndBackslashes) {
    // Only blanks are trimmed, so the tab ends the trimming and also keeps the blank before it.
    EXPECT_EQ(trimBlanks("  a b \t "), "a b \t");
    EXPECT_EQ(upperCase("abz\x84\xE4"), "ABZ\x84\xE4"); // only a..z change
    EXPECT_EQ(lowerCase("ABZ\x8E"), "abz\x8E");
    EXPECT_EQ(withBackslash(" C:\\BBS "), "C:\\BBS\\");
    EXPECT_EQ(withBackslash("C:\\BBS\\"), "C:\\BBS\\");
    EXPECT_EQ(withBackslash(""), "");
    EXPECT_EQ(withoutBackslash("C:\\BBS\\"), "C:\\BBS");
}

TEST(Strings, StoredTextDecodes) {
    std::vector<uint16_t> words = encodeStored("(c) Zelkor developers");
    EXPECT_NE(words[0], '(');
    EXPECT_EQ(decodeStored(words), "(c) Zelkor developers");
}

TEST(Bits, LeastSignificantFirst) {
    std::array<uint8_t, 2> set{0x01, 0x80};
    EXPECT_TRUE(testBit(set, 0));
    EXPECT_TRUE(testBit(set, 15));
    EXPECT_FALSE(testBit(set, 8));
    EXPECT_FALSE(testBit(set, 200)); // beyond the set
    setBit(set, 9, true);
    setBit(set, 0, false);
    EXPECT_EQ(set[0], 0);
    // Bit 9 is bit 1 of the second byte, so 0x80 becomes 0x82.
    EXPECT_EQ(set[1], 0x82);
}

TEST(Codec, StringsNeverReadPastTheirField) {
    std::array<uint8_t, 8> rec{200, 'a', 'b', 'c', 'X', 'Y', 'Z', 'W'};
    EXPECT_EQ(codec::getString(rec, 0, 3), "abc");
    // Writing the value it already holds leaves the bytes as they are.
    codec::putString(rec, 0, 3, "abc");
    // The length byte 200 is read as 3, so the field already holds "abc" and nothing is written.
    EXPECT_EQ(rec[0], 200);
    codec::putString(rec, 0, 3, "toolong");
    EXPECT_EQ(rec[0], 3);
    EXPECT_EQ(codec::getString(rec, 0, 3), "too");
    EXPECT_EQ(rec[4], 'X');
    codec::putI32(rec, 4, -2);
    EXPECT_EQ(codec::getI32(rec, 4), -2);
    // -2 is stored as FE FF FF FF, low byte first, so its first two bytes read as 0xFFFE.
    EXPECT_EQ(rec[4], 0xFE);
    EXPECT_EQ(codec::getU16(rec, 4), 0xFFFE);
}

} // namespace
} // namespace zk
