/*
 * Checks conditions in their two stages. A condition is first split at its connectors and each
 * comparison becomes a letter, T or F, joined by "*" for AND, "+" for OR and preceded by "~" for
 * NOT. That string is then reduced to one result. The tests cover both stages together, then the
 * operator search and the reduction by themselves, so a failure points to the stage at fault.
 */
#include "icons/icon_branch.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

struct ConditionCase {
    const char* condition;
    uint8_t compareKind;
    bool caseSensitive;
    // The string between the two stages; checking it as well as the result catches two errors that
    // cancel out.
    const char* truth;
    bool result;
};

class ConditionTest : public ::testing::TestWithParam<ConditionCase> {};

// For "1=1[AND]2=3[OR]4=4" the string is "T*F+T": T*F is false, and the "+T" after it makes the
// whole true.
TEST_P(ConditionTest, TruthStringAndResult) {
    const ConditionCase& c = GetParam();
    std::optional<std::string> truth =
        conditionTruthString(c.condition, c.compareKind, c.caseSensitive);
    // Must be an ASSERT, since the lines below dereference the optional.
    ASSERT_TRUE(truth.has_value()) << c.condition;
    EXPECT_EQ(*truth, c.truth) << c.condition;
    EXPECT_EQ(evaluateTruthString(*truth), c.result) << c.condition;
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, ConditionTest,
    ::testing::Values(
        // AND binds before OR.
        ConditionCase{"1=1[AND]2=3[OR]4=4", COMPARE_NUMBERS, false, "T*F+T", true},
        ConditionCase{"[NOT]1=1[OR]1=2", COMPARE_NUMBERS, false, "~T+F", false},
        // Text: upper-cased unless case counts, then negated.
        ConditionCase{"[not]A=a", COMPARE_TEXT, false, "~T", false},
        ConditionCase{"[NOT]A=a", COMPARE_TEXT, true, "~F", true},
        // Every text operator but "<>" tests equality.
        ConditionCase{"ab<cd", COMPARE_TEXT, false, "F", false},
        ConditionCase{"ab<ab", COMPARE_TEXT, false, "T", true},
        ConditionCase{"ab>=ab", COMPARE_TEXT, false, "T", true},
        ConditionCase{"ab<>cd", COMPARE_TEXT, false, "T", true},
        ConditionCase{" John = JOHN ", COMPARE_TEXT, false, "T", true},
        // Numbers compare as numbers, not as text.
        ConditionCase{"10>9", COMPARE_NUMBERS, false, "T", true},
        ConditionCase{"2*3>=6", COMPARE_NUMBERS, false, "T", true},
        ConditionCase{"5<=4", COMPARE_NUMBERS, false, "F", false},
        ConditionCase{"3<>3", COMPARE_NUMBERS, false, "F", false},
        // A side that is no number makes the comparison false, whatever
        // the operator.
        ConditionCase{"abc<>1", COMPARE_NUMBERS, false, "F", false},
        ConditionCase{"1 = 1", COMPARE_NUMBERS, false, "F", false},
        // Connectors in any case; the last one without a part after it.
        ConditionCase{"1=1[and]2=2", COMPARE_NUMBERS, false, "T*T", true},
        ConditionCase{"1=1[Or]2=3", COMPARE_NUMBERS, false, "T+F", true},
        ConditionCase{"1=1[AND]", COMPARE_NUMBERS, false, "T*", false},
        ConditionCase{"1=2[OR]", COMPARE_NUMBERS, false, "F+", false},
        ConditionCase{"1=1[OR]", COMPARE_NUMBERS, false, "T+", true},
        // An unknown compare kind cannot test anything.
        ConditionCase{"1=1", 7, false, "F", false},
        ConditionCase{"", COMPARE_TEXT, false, "", false}));

// A part without an operator gives no string at all, which differs from a false comparison. A
// leading connector leaves an empty part before it and is refused too, while a wholly empty
// condition is accepted and gives an empty string.
TEST(Condition, PartWithoutOperatorIsRefused) {
    EXPECT_FALSE(conditionTruthString("5 + 5", COMPARE_NUMBERS, false));
    EXPECT_FALSE(conditionTruthString("1=1[AND]5 + 5", COMPARE_NUMBERS, false));
    EXPECT_FALSE(conditionTruthString("[AND]1=1", COMPARE_NUMBERS, false));
}

// Two-character operators have to be tried first, or "a<=b" would be taken for "=" at position 2.
// Positions count from 0.
TEST(Condition, OperatorsAreSearchedInTheirOrder) {
    struct Case {
        const char* part;
        CompareOperator op;
        size_t position;
    };
    for (const Case& c :
         {Case{"a<=b", CompareOperator::LessEqual, 1},
          Case{"a>=b", CompareOperator::GreaterEqual, 1},
          Case{"a<>b", CompareOperator::NotEqual, 1},
          // "=" comes before "<" in the order, wherever it stands.
          Case{"a<b=c", CompareOperator::Equal, 3}, Case{"a=<b", CompareOperator::Equal, 1},
          Case{"a<b", CompareOperator::Less, 1}, Case{"a>b>c", CompareOperator::Greater, 1}}) {
        auto m = findCompareOperator(c.part);
        ASSERT_TRUE(m) << c.part;
        EXPECT_EQ(m->op, c.op) << c.part;
        EXPECT_EQ(m->position, c.position) << c.part;
    }
}

// Malformed strings have fixed results too. A missing operand counts as false, so "T*" fails but
// "+T" holds, and a lone "~" gives true. Two letters with no sign between them, as in "TT", are
// not true.
TEST(TruthString, Reduction) {
    struct Case {
        const char* truth;
        bool result;
    };
    for (const Case& c :
         {Case{"T", true}, Case{"F", false}, Case{"", false}, Case{"~F", true},
          // The first "~" flips the second into "T": two letters remain.
          Case{"~~T", false}, Case{"T*T*T", true}, Case{"T*T*F", false}, Case{"F+F+T", true},
          Case{"F*T+T*T", true}, Case{"T+F*F", true}, Case{"~T*~F", false}, Case{"T*", false},
          Case{"*T", false}, Case{"+T", true}, Case{"~", true}, Case{"TT", false}})
        EXPECT_EQ(evaluateTruthString(c.truth), c.result) << c.truth;
}

} // namespace
} // namespace zk
