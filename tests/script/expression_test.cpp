/*
 * Checks the evaluator for arithmetic texts, which gives back a number and clears a flag when the
 * text has a fault. One parameterized test runs over three groups of cases: ordinary examples,
 * rules of precision and order, and faulty texts that still yield a value. The plain tests at the
 * end cover the flag and the 255 character limit.
 */
#include "script/expression.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

struct Case {
    const char* text;
    const char* value; // formatted with 7 decimals
    bool ok;
};

class EvaluateNumber : public ::testing::TestWithParam<Case> {};

TEST_P(EvaluateNumber, GivesTheValueAndFlag) {
    const Case& c = GetParam();
    // The flag has to be set before the call, since the evaluator clears it on a fault but does
    // not set it on success.
    bool flag = true;
    Number n = evaluateNumber(c.text, flag);
    EXPECT_EQ(formatNumber(n, 7), c.value) << '"' << c.text << '"';
    EXPECT_EQ(flag, c.ok) << '"' << c.text << '"';
}

// A number standing alone keeps its seven decimals, but 1/3 is cut to 0.33333 before the
// multiplication makes it 0.99999. A missing operand counts as zero without a fault, so 2*-3 is
// 2*0-3, which is -3.
INSTANTIATE_TEST_SUITE_P(
    Examples, EvaluateNumber,
    ::testing::Values(Case{"2+3*4", "14.0000000", true}, Case{"(1+2)*(3+4)", "21.0000000", true},
                      Case{"((2))", "2.0000000", true}, Case{"2*(0-5)", "-10.0000000", true},
                      Case{"-5+3", "-2.0000000", true}, Case{"2*-3", "-3.0000000", true},
                      Case{"5+", "5.0000000", true}, Case{"", "0.0000000", true},
                      Case{"1/3*3", "0.9999900", true}, Case{"7/2", "3.5000000", true},
                      Case{"0.1234567", "0.1234567", true}, Case{"1+ 2", "3.0000000", true},
                      Case{"1e3", "1000.0000000", true}, Case{"2/3+0", "0.6666600", true},
                      Case{"0.3", "0.3000000", true}));

// Operators of equal rank work from the left: 2-3-4 is -5, and 8/2/2 is 2.
INSTANTIATE_TEST_SUITE_P(
    Rules, EvaluateNumber,
    ::testing::Values(
        // every operator result and every group is cut to five places
        Case{"0.1234567+0", "0.1234500", true}, Case{"(0.1234567)", "0.1234500", true},
        Case{"0.3*1", "0.3000000", true}, Case{"10-0.7", "9.3000000", true},
        Case{"1/3+1/3+1/3", "0.9999900", true}, Case{"2-3-4", "-5.0000000", true},
        Case{"8/2/2", "2.0000000", true}, Case{"2*3+4*5", "26.0000000", true},
        Case{"-(2+3)", "-5.0000000", true}, Case{"0-(0-2)*3", "6.0000000", true},
        Case{" 5", "5.0000000", true}, Case{"((1+2)*(3-1))/4", "1.5000000", true},
        Case{"-7/2", "-3.5000000", true}, Case{"0-1/3", "-0.3333300", true},
        Case{"1/0.5", "2.0000000", true}, Case{"1e2*0.01", "1.0000000", true},
        Case{"   ", "0.0000000", true}, Case{"+", "0.0000000", true}));

// A faulty operand counts as zero and the rest is still worked out. In "1 + 2" the blank after the
// 1 spoils that operand, while the one before the 2 is accepted, so the value is 2. In "1e-3" the
// minus ends the operand "1e", which is faulty, and 0-3 remains.
INSTANTIATE_TEST_SUITE_P(
    Faults, EvaluateNumber,
    ::testing::Values(Case{"1 + 2", "2.0000000", false}, Case{"abc", "0.0000000", false},
                      Case{"(1+2", "3.0000000", false}, Case{"5/0", "0.0000000", false},
                      Case{"5/0+1", "1.0000000", false}, Case{"1e-3", "-3.0000000", false},
                      Case{"5)+2", "2.0000000", false}, Case{"2(3)", "0.0000000", false},
                      Case{"(3)2", "0.0000000", false}, Case{"(3) +1", "1.0000000", false},
                      Case{" (3)+1", "4.0000000", true}, Case{"1e39", "0.0000000", false},
                      Case{"1e38*10", "0.0000000", false}, Case{"x+4", "4.0000000", false},
                      Case{"((((", "0.0000000", false}, Case{"))))", "0.0000000", false},
                      Case{"1.", "0.0000000", false}));

// This needs a suite name of its own, because GoogleTest does not let TEST share a suite with the
// fixture class EvaluateNumber.
TEST(EvaluateNumberLimits, FlagIsOnlyEverCleared) {
    bool flag = false;
    evaluateNumber("1+1", flag);
    EXPECT_FALSE(flag);
}

TEST(EvaluateNumberLimits, DeepNestingAndLongTextsEnd) {
    // The first 255 of these 401 characters hold 200 opening brackets, the 1 and 54 closing
    // brackets, which leaves 146 groups open.
    std::string deep = std::string(200, '(') + "1" + std::string(200, ')');
    bool flag = true;
    Number n = evaluateNumber(deep, flag);
    EXPECT_FALSE(flag); // only 255 characters count, so the groups stay open
    EXPECT_EQ(formatNumber(n, 0), "1");

    // 254 characters fit the limit, and an empty group counts as zero without a fault.
    std::string nested = std::string(127, '(') + std::string(127, ')');
    flag = true;
    EXPECT_TRUE(evaluateNumber(nested, flag).isZero());
    EXPECT_TRUE(flag);

    std::string sum;
    for (int i = 0; i < 200; ++i)
        sum += "1+";
    flag = true;
    EXPECT_EQ(formatNumber(evaluateNumber(sum, flag), 0), "128"); // cut at 255 characters: 128 ones
    EXPECT_TRUE(flag);
}

} // namespace
} // namespace zk
