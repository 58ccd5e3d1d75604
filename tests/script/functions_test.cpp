/*
 * Checks the script functions by calling them directly with a name, the unsplit argument text and
 * a field separator. The table covers ordinary and out-of-range arguments for each function. The
 * other tests cover how variables inside arguments are expanded, huge repeat counts, the 255 limit
 * on results, and random numbers that depend on the fake clock.
 */
#include "script/functions.h"
#include "script/variables.h"

#include "script_fixture.h"

#include <chrono>
#include <set>

namespace zk::test {
namespace {

class Functions : public ScriptTest {};

// Numeric arguments are rounded: "abcdef,1.5,2.4" takes 2 characters from position 2. SUB treats
// start 0 as 1, while DEL with start 0 removes nothing. REP matches a DEL followed by an INS, so
// position 0 puts XY in front without overwriting. CHR wraps at 256, which makes 321 and -191 both
// 65. POS splits at the first comma, so "a,b,a,b" looks for a in "b,a,b" and finds it at 3.
TEST_F(Functions, Table) {
    assignVariable(ctx, "^NA0", ' ', "John Smith");
    struct Case {
        const char* name;
        const char* args;
        const char* result;
    } cases[] = {
        {"SUB", "abcdef,2,3", "bcd"},
        {"SUB", "abc,0,2", "ab"},
        {"SUB", "abc,4,1", ""},
        {"SUB", "abc,2,-1", ""},
        {"SUB", "abc,2,99", "bc"},
        {"SUB", "abc", ""},
        {"SUB", "^NA0,6,5", "Smith"},
        {"SUB", "a,b,1,1", ""},
        {"SUB", "abcdef, 2, 3", "bcd"},
        {"SUB", "abcdef,1.5,2.4", "bc"},
        {"SPACE", "3,ab", "ababab"},
        {"SPACE", "0,ab", ""},
        {"SPACE", "-4,ab", ""},
        {"SPACE", "2,a,b", "a,ba,b"},
        {"TRIM", "  a b  ", "a b"},
        {"TRIM", "\tx ", "\tx"},
        {"INS", "X,abc,2", "aXbc"},
        {"INS", "X,abc,0", "Xabc"},
        {"INS", "X,abc,4", "abcX"},
        {"INS", "X,abc,99", "abcX"},
        {"DEL", "abcdef,2,3", "aef"},
        {"DEL", "abcdef,2,0", "abcdef"},
        {"DEL", "abcdef,0,3", "abcdef"},
        {"DEL", "abcdef,7,1", "abcdef"},
        {"DEL", "abcdef,5,99", "abcd"},
        {"POS", "cd,abcdef", "3"},
        {"POS", "x,abcdef", "0"},
        {"POS", ",abcdef", "0"},
        {"POS", "a,b,a,b", "3"},
        {"REP", "XY,abcdef,3", "abXYef"},
        {"REP", "XY,abcdef,6", "abcdeXY"},
        {"REP", "XY,abc,0", "XYabc"},
        {"LEN", "a,b", "3"},
        {"LEN", "", "0"},
        {"LEN", "^NA0", "10"},
        {"CHR", "65", "A"},
        {"CHR", "321", "A"},
        {"CHR", "0-191", "A"},
        {"CHR", "64.6", "A"},
        {"ORD", "A", "65"},
        {"ORD", "", "0"},
        {"ORD", "\xE9", "233"},
        {"UPC", "abc-xyz \xE9", "ABC-XYZ \xE9"},
        {"LOWC", "ABC-XYZ", "abc-xyz"},
        {"ROUND", "2.5", "3"},
        {"ROUND", "0-2.5", "-3"},
        {"ROUND", "2.49", "2"},
        {"ROUND", "7/2", "4"},
        {"ROUND", "abc", "0"},
        {"ROUND", "1e20", "100000000000000000000"},
        {"RND", "1", "0"},
        {"RND", "0", "0"},
        {"RND", "65536", "0"},
        {"NOPE", "x", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(callFunction(ctx, c.name, c.args, ' '), c.result)
            << c.name << "(" << c.args << ")";
}

TEST_F(Functions, ArgumentsExpandWithTheCallersSeparator) {
    assignVariable(ctx, "^XY0", ',', "a,b c");
    // At commas the second field of "a,b c" is "b c"; at blanks it is "c". The separator has to
    // reach the expansion of the arguments for both results to hold.
    EXPECT_EQ(callFunction(ctx, "UPC", "^XY2", ','), "B C");
    EXPECT_EQ(callFunction(ctx, "UPC", "^XY2", ' '), "C");
    // Commas inside a value do not split arguments: splitting comes first.
    EXPECT_EQ(callFunction(ctx, "POS", "b,^XY0", ' '), "3");
}

TEST_F(Functions, SpaceWithAHugeCountReturnsAtOnce) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(callFunction(ctx, "SPACE", "2147483647,ab", ' ').size(), 255u);
    EXPECT_EQ(callFunction(ctx, "SPACE", "1e30,x", ' ').size(), 255u);
    // Repeating an empty text adds no characters, so a loop that ended only on reaching 255 would
    // not finish here.
    EXPECT_EQ(callFunction(ctx, "SPACE", "1e30,", ' '), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(Functions, ResultsStayWithin255) {
    std::string big(200, 'a');
    EXPECT_EQ(callFunction(ctx, "INS", big + "," + big + ",1", ' ').size(), 255u);
    // Overwriting from position 100 keeps 99 characters and adds 200, which is 299 before the cut.
    EXPECT_EQ(callFunction(ctx, "REP", big + "," + big + ",100", ' ').size(), 255u);
}

TEST_F(Functions, RandomNumbersFollowTheClock) {
    for (int hundredths = 0; hundredths < 100; ++hundredths) {
        clock.set(DateTime{2026, 12, 21, 1, 9, 5, 30, hundredths});
        std::string r = callFunction(ctx, "RND", "10", ' ');
        int v = std::stoi(r);
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 10);
        // Within the same hundredth the same number comes again.
        EXPECT_EQ(callFunction(ctx, "RND", "10", ' '), r);
    }
    // Ten possible results cannot show much spread, so the range is widened to 1000. More than
    // half of the 100 clock settings must give different numbers, which a generator that barely
    // reacts to the hundredths would fail.
    std::set<std::string> seen;
    for (int hundredths = 0; hundredths < 100; ++hundredths) {
        clock.set(DateTime{2026, 12, 21, 1, 9, 5, 30, hundredths});
        seen.insert(callFunction(ctx, "RND", "1000", ' '));
    }
    EXPECT_GT(seen.size(), 50u);
    clock.set(DateTime{2026, 12, 21, 1, 23, 59, 59, 99});
    // -1 modulo 65536 is 65535, so the result has to stay below that.
    EXPECT_LT(std::stoi(callFunction(ctx, "RND", "-1", ' ')), 65535); // n modulo 65536
}

} // namespace
} // namespace zk::test
