/*
 * Checks how an assign icon turns its text into a stored value, first through the bare
 * calculation, then with variables expanded and the result written back. Numeric results are cut
 * to the icon's decimals, text is kept as it is, and other subtypes store nothing.
 */
#include "icons/icon_assign.h"

#include <gtest/gtest.h>

#include "script/variables.h"
#include "tests/script/script_fixture.h"

namespace zk {
namespace {

// Cutting goes toward zero: 2/3 gives 0.66, not 0.67, and -3.5 gives -3. A failed calculation
// yields "E", but an empty one counts as 0.
TEST(AssignmentResult, NumbersAreTruncatedToTheirDecimals) {
    struct Case {
        const char* expression;
        uint8_t decimals;
        const char* stored;
    };
    for (const Case& c :
         {Case{"7/2", 0, "3"}, Case{"7/2", 2, "3.50"}, Case{"0-7/2", 0, "-3"},
          Case{"2/3", 2, "0.66"}, Case{"2+3*4", 0, "14"}, Case{"0-0.5", 2, "-0.50"},
          Case{"", 0, "0"}, Case{"abc", 0, "E"}, Case{"5/0", 2, "E"}, Case{"(1+2", 0, "E"}})
        EXPECT_EQ(assignmentResult(c.expression, ASSIGN_NUMERIC, c.decimals), c.stored)
            << c.expression << " with " << int(c.decimals);
    EXPECT_EQ(assignmentResult("a+b", ASSIGN_TEXT, 3), "a+b");
    EXPECT_FALSE(assignmentResult("1", 0, 0));
    EXPECT_FALSE(assignmentResult("1", 3, 0));
}

class AssignIconTest : public test::ScriptTest {
  protected:
    IconRecord icon(uint8_t subtype, std::string text, std::string var, uint8_t decimals = 0) {
        IconRecord r;
        r.type = ICON_ASSIGN;
        r.subtype = subtype;
        r.text = std::move(text);
        r.varName = std::move(var);
        // The assign icon keeps its number of decimals in altNext.
        r.altNext = decimals;
        r.separator = ' ';
        r.next = 7;
        return r;
    }
};

TEST_F(AssignIconTest, CounterLoopAndTextWithMacroCode) {
    assignVariable(ctx, "^CN0", ' ', "0");
    IconRecord inc = icon(ASSIGN_NUMERIC, "^CN0+1", "^CN0");
    // Each run expands ^CN0 afresh, so "0+1", "1+1" and "2+1" are calculated in turn.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(assignIconVariable(ctx, inc), 7);
    EXPECT_EQ(readVariable(ctx, "^CN0", ' '), "3");

    assignVariable(ctx, "^NA0", ' ', "John Smith");
    EXPECT_EQ(assignIconVariable(ctx, icon(ASSIGN_TEXT, "Hi ^NA1, call ^CN0", "^MG0")), 7);
    EXPECT_EQ(readVariable(ctx, "^MG0", ' '), "Hi John, call 3");
}

TEST_F(AssignIconTest, FailedExpressionStoresE_OtherSubtypeNothing) {
    // The blanks make the expression fail.
    assignIconVariable(ctx, icon(ASSIGN_NUMERIC, "1 + 2", "^RS0"));
    EXPECT_EQ(readVariable(ctx, "^RS0", ' '), "E");
    assignIconVariable(ctx, icon(5, "abc", "^ZZ0"));
    EXPECT_EQ(readVariable(ctx, "^ZZ0", ' '), "");
}

} // namespace
} // namespace zk
