/*
 * Checks the decimal number type under the expressions: parsing, formatting, arithmetic,
 * comparison, conversion to and from double, and the separate reader for 32-bit integers. Most
 * tests build values with num and compare either the numbers or their formatted text. Parsing and
 * arithmetic that can fail give back an empty optional, which is why many results are dereferenced
 * or tested with EXPECT_FALSE.
 */
#include "script/number.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

// Parses with signs allowed. A text that does not parse marks the test as failed and counts as
// zero, so the test runs on. ASSERT_TRUE cannot be used here, since it needs a function returning
// void.
Number num(std::string_view text) {
    auto n = parseDecimal(text, true);
    EXPECT_TRUE(n.has_value()) << text;
    return n.value_or(Number());
}

// "0.000001" parses to a value other than zero; formatting with five decimals cuts it to 0.00000.
TEST(ParseDecimal, AcceptsTheOperandForms) {
    struct Case {
        const char* text;
        const char* asFive; // formatted with 5 decimals
    } cases[] = {
        {"0", "0.00000"},
        {"7", "7.00000"},
        {"0.3", "0.30000"},
        {"12.5", "12.50000"},
        {"1e3", "1000.00000"},
        {"2.5E2", "250.00000"},
        {"000123.4500", "123.45000"},
        {"0.000001", "0.00000"},
    };
    for (const Case& c : cases) {
        auto n = parseDecimal(c.text);
        ASSERT_TRUE(n) << c.text;
        EXPECT_EQ(formatNumber(*n, 5), c.asFive) << c.text;
    }
}

// An operand needs digits on both sides of its point and after its e, and may hold no blanks.
// Signs are refused by default, even in the exponent.
TEST(ParseDecimal, RefusesWhatIsNoOperand) {
    for (const char* text :
         {"", " 1", "1 ", "1e", "1e-3", "-1", "+1", ".5", "5.", "1.2.3", "abc", "1x", "e5", "1e+3"})
        EXPECT_FALSE(parseDecimal(text)) << text;
}

TEST(ParseDecimal, SignsOnlyWhereAllowed) {
    EXPECT_EQ(formatNumber(*parseDecimal("-2.5", true), 2), "-2.50");
    EXPECT_EQ(formatNumber(*parseDecimal("1e-3", true), 4), "0.0010");
    EXPECT_EQ(formatNumber(*parseDecimal("+4E+1", true), 0), "40");
}

// The upper limit lies between 1.7e38 and 1.8e38, and exceeding it is a failure. A value too small
// for the format becomes zero instead. Zero digits stay zero even with an exponent that would be
// out of range for other digits.
TEST(ParseDecimal, RangeOfTheRealFormat) {
    EXPECT_TRUE(parseDecimal("1.7e38"));
    EXPECT_FALSE(parseDecimal("1.8e38"));
    EXPECT_FALSE(parseDecimal("1e99999999999"));
    EXPECT_TRUE(num("1e-40").isZero());
    EXPECT_TRUE(parseDecimal("0e99999999999")->isZero());
}

// The first 18 digits end in 678 and the next digit is 9, so the last one kept rounds up to 679.
// The remaining three of the 20 decimals are filled with zeros.
TEST(ParseDecimal, LongDigitStringsRoundAtEighteenDigits) {
    Number n = num("1.23456789012345678949");
    EXPECT_EQ(formatNumber(n, 20), "1.23456789012345679000");
    EXPECT_EQ(formatNumber(num("99999999999999999999"), 0), "100000000000000000000");
}

// Decimals are cut, not rounded: 7.9 gives 7 and 123.456 gives 123.45. A negative value loses its
// sign when it is cut to 0 without decimals, but keeps it in "-0.00".
TEST(FormatNumber, Table) {
    struct Case {
        const char* value;
        int decimals;
        const char* text;
    } cases[] = {
        {"7.9", 0, "7"},
        {"-7.9", 0, "-7"},
        {"2.5", 3, "2.500"},
        {"-0.25", 2, "-0.25"},
        {"-0.5", 2, "-0.50"},
        {"3", 1, "3.0"},
        {"3.99", 0, "3"},
        {"-0.5", 0, "0"},
        {"0", 2, "0.00"},
        {"123.456", 2, "123.45"},
        {"1e20", 0, "100000000000000000000"},
        {"0.001", 9, "0.001000000"},
        {"-0.001", 2, "-0.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatNumber(num(c.value), c.decimals), c.text) << c.value;
    EXPECT_EQ(formatNumber(num("1.5"), -3), "1");
    // "1." and 60 decimals make 62 characters, so 500 is lowered to 60. The negative count above
    // is raised to 0.
    EXPECT_EQ(formatNumber(num("1.5"), 500).size(), 62u);
}

TEST(NumberArithmetic, ExactDecimalsStayExact) {
    // Binary doubles miss this equality, which decimal digits keep.
    EXPECT_EQ(*add(num("0.1"), num("0.2")), num("0.3"));
    EXPECT_EQ(*multiply(num("0.3"), num("3")), num("0.9"));
    EXPECT_EQ(*subtract(num("1"), num("0.7")), num("0.3"));
    EXPECT_EQ(formatNumber(*divide(num("1"), num("3")), 20), "0.33333333333333333300");
    EXPECT_EQ(formatNumber(*divide(num("2"), num("3")), 18), "0.666666666666666667");
    EXPECT_FALSE(divide(num("1"), Number()));
    EXPECT_FALSE(multiply(num("1e30"), num("1e30")));
    EXPECT_EQ(*add(num("1e30"), num("1")), num("1e30")); // below its 18 digits
    // This sum needs exactly 18 digits, so the small part survives, unlike the 1 added to 1e30.
    EXPECT_EQ(*add(num("1"), num("1e-17")), num("1.00000000000000001"));
}

TEST(NumberArithmetic, TruncateRoundAndCompare) {
    EXPECT_EQ(num("0.666669").truncated(5), num("0.66666"));
    EXPECT_EQ(num("-0.666669").truncated(5), num("-0.66666"));
    // Halves round away from zero in both directions, while truncated and toInt32Saturated cut
    // towards zero.
    EXPECT_EQ(num("2.5").rounded(), num("3"));
    EXPECT_EQ(num("-2.5").rounded(), num("-3"));
    EXPECT_EQ(num("2.4999").rounded(), num("2"));
    EXPECT_EQ(num("0.4").rounded(), Number());
    EXPECT_EQ(num("1e30").toInt32Saturated(), 2147483647);
    // The lowest int32_t is written as a subtraction because 2147483648 does not fit an int
    // literal.
    EXPECT_EQ(num("-1e30").toInt32Saturated(), -2147483647 - 1);
    EXPECT_EQ(num("-7.9").toInt32Saturated(), -7);
    EXPECT_LT(num("-3"), num("2"));
    EXPECT_LT(num("0.99999"), num("1"));
    EXPECT_GT(num("10"), num("9.99"));
    EXPECT_LT(num("-10"), num("-9.99"));
    EXPECT_EQ(num("1.50"), num("1.5"));
}

TEST(NumberDouble, ConversionsBothWays) {
    // The double nearest to 0.3 differs from it at the seventeenth decimal, so a conversion that
    // kept 18 digits would not equal 0.3.
    EXPECT_EQ(*Number::fromDouble(0.3), num("0.3"));
    EXPECT_EQ(*Number::fromDouble(-12.5), num("-12.5"));
    EXPECT_FALSE(Number::fromDouble(1.0 / 0.0));
    EXPECT_DOUBLE_EQ(num("0.1").toDouble(), 0.1);
    EXPECT_DOUBLE_EQ(num("-1e30").toDouble(), -1e30);
}

// Blanks may lead but not follow, and $ marks hexadecimal digits, with a sign in front if there is
// one. $FFFFFFFF is taken as a 32-bit pattern and gives -1, whereas decimal 2147483648 is refused
// as too large.
TEST(ReadInt32, Table) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    } cases[] = {
        {"42", 42},
        {"  42", 42},
        {"-17", -17},
        {"+5", 5},
        {"$1F", 31},
        {"$ff", 255},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"12 ", std::nullopt},
        {"1.5", std::nullopt},
        {"$", std::nullopt},
        {"$123456789", std::nullopt},
        {"x1", std::nullopt},
        {"-", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readInt32(c.text), c.value) << c.text;
}

} // namespace
} // namespace zk
