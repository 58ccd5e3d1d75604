/*
 * Checks how a script text is turned into the text that is shown: codes starting with ^ give way
 * to variable values, and calls starting with @ give way to function results. The fixture puts
 * John Smith in ^NA before each test; a test then assigns further variables through the shared ctx
 * and compares the expansion with an expected string. The later tests take values that hold codes
 * or refer to themselves, the 255 limit, and texts in which character and attribute bytes
 * alternate.
 */
#include "script/expansion.h"
#include "script/loaders.h"
#include "script/variables.h"

#include "common/config_record.h"
#include "script_fixture.h"

namespace zk::test {
namespace {

class Expansion : public ScriptTest {
  protected:
    void SetUp() override { assignVariable(ctx, "^NA0", ' ', "John Smith"); }
};

// ^NA1 picks the first field, ^NA3 finds no third field and gives nothing, and a cut-off code such
// as ^X vanishes. An unknown function name, or a blank after the @, leaves the text as written. A
// call without its closing bracket takes the rest of the text as its argument, so "@LEN(abc" gives
// 3.
TEST_F(Expansion, PlainTexts) {
    assignVariable(ctx, "^XY0", ' ', "ab");
    struct Case {
        const char* text;
        const char* result;
    } cases[] = {
        {"Hello ^NA1!", "Hello John!"},
        {"^NA2", "Smith"},
        {"^NA3", ""},
        {"^na0", "John Smith"},
        {"^XY0", "ab"},
        {"^QQ0", ""},
        {"50%^", "50%"},
        {"50%^X", "50%"},
        {"^NA", "John Smith"},
        {"no codes", "no codes"},
        {"@UPC(@SUB(^NA0,1,3))", "JOH"},
        {"@len(abc)", "3"},
        {"[@LEN(^NA0)]", "[10]"},
        {"@LEN(^NA0) and @SUB(^NA0,6,5)", "10 and Smith"},
        {"mail me @ home", "mail me @ home"},
        {"a@b.c", "a@b.c"},
        {"@FOO(bar)", "@FOO(bar)"},
        {"@ LEN(x)", "@ LEN(x)"},
        {"@x) (y", "@x) (y"},
        {"@UPC(a @x)", "A @X"},
        {"@LEN(abc", "3"},
        {"@UPC(x)@", "X@"},
        {"@@LEN(ab)", "@2"},
        {"@CHR(64)LEN(abcd)", "4"}, // a result may begin a call of its own
        {"@UPC(^NA1)^NA2", "JOHNSmith"},
        {"^XY0@LEN(^XY0)", "ab2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expandText(ctx, c.text, ' '), c.result) << c.text;
}

TEST_F(Expansion, FunctionExamplesAsWrittenInTexts) {
    struct Case {
        const char* text;
        const char* result;
    } cases[] = {
        {"@SUB(abcdef,2,3)", "bcd"},
        {"@SUB(abc,0,2)", "ab"},
        {"@SPACE(3,ab)", "ababab"},
        {"@INS(X,abc,2)", "aXbc"},
        {"@DEL(abcdef,2,3)", "aef"},
        {"@REP(XY,abcdef,3)", "abXYef"},
        {"@POS(cd,abcdef)", "3"},
        {"@LEN(a,b)", "3"},
        {"@CHR(65)", "A"},
        {"@ORD(A)", "65"},
        {"@ROUND(2.5)", "3"},
        {"@ROUND(0-2.5)", "-3"},
        {"@RND(1)", "0"},
        {"@TRIM(  x  )", "x"},
        {"@lowc(ABC)", "abc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expandText(ctx, c.text, ' '), c.result) << c.text;
}

TEST_F(Expansion, ValuesHoldingCodesAreExpandedInTurn) {
    assignVariable(ctx, "^AA0", ' ', "[^BB0]");
    assignVariable(ctx, "^BB0", ' ', "board");
    EXPECT_EQ(expandMacroCodes(ctx, "^AA0", ' '), "[board]");
    // A value ending in "^" takes the characters after it as its code.
    assignVariable(ctx, "^CC0", ' ', "^N");
    // ^CC0 turns into ^N, which joins the A1 behind it to make ^NA1, and that gives John. This
    // works only if scanning resumes at the start of the inserted value, not after it.
    EXPECT_EQ(expandMacroCodes(ctx, "^CC0A1!", ' '), "John!");
    // Function calls inside values are not evaluated: only the text's own.
    assignVariable(ctx, "^DD0", ' ', "@LEN(abc)");
    // Function results behave differently: they are scanned again, as "@CHR(64)LEN(abcd)" in the
    // first table shows.
    EXPECT_EQ(expandText(ctx, "^DD0", ' '), "@LEN(abc)");
}

TEST_F(Expansion, SelfReferenceEnds) {
    assignVariable(ctx, "^XY0", ' ', "^XY0");
    EXPECT_EQ(expandMacroCodes(ctx, "a^XY0b", ' '),
              "a^XY0b"); // left as it stands when the bound is hit
    // Here each replacement adds one x, so the length limit ends the growth. ^XY0 above keeps its
    // length and needs a bound on the number of replacements instead.
    assignVariable(ctx, "^GR0", ' ', "x^GR0");
    std::string grown = expandText(ctx, "^GR0", ' ');
    EXPECT_LE(grown.size(), 255u);
    EXPECT_EQ(grown.substr(0, 10), "xxxxxxxxxx");
    // The names are P1, P2 and P3, with 0 as the selector. The values form a ring that adds a 1
    // per round, which a check for variables naming themselves directly would miss.
    assignVariable(ctx, "^P10", ' ', "^P20");
    assignVariable(ctx, "^P20", ' ', "^P30");
    assignVariable(ctx, "^P30", ' ', "1^P10");
    EXPECT_LE(expandText(ctx, "^P10 ^P20 ^P30", ' ').size(), 255u);
    // A value that calls a function on itself.
    assignVariable(ctx, "^FN0", ' ', "@TRIM(^FN0)");
    EXPECT_LE(expandText(ctx, "@TRIM(^FN0)", ' ').size(), 255u);
    // @CHR(64) yields the @ that completes @UPC(^FA0), and the result of that call is an @ again.
    assignVariable(ctx, "^FA0", ' ', "@");
    EXPECT_LE(expandText(ctx, "@CHR(64)UPC(^FA0)", ' ').size(), 255u);
}

TEST_F(Expansion, TextsAreCutAt255) {
    assignVariable(ctx, "^LV0", ' ', std::string(80, 'v'));
    std::string text;
    // 60 codes of 4 characters are 240, so the text is within the limit before expansion. Three
    // values of 80 and 15 characters of a fourth then fill the 255.
    for (int i = 0; i < 60; ++i)
        text += "^LV0";
    std::string out = expandText(ctx, text, ' ');
    EXPECT_EQ(out, std::string(255, 'v'));
    EXPECT_EQ(expandText(ctx, std::string(300, 'a'), ' ').size(), 255u);
    EXPECT_EQ(expandText(ctx, "@SPACE(1000,@SPACE(1000,ab))", ' ').size(), 255u);
}

TEST_F(Expansion, AttributedTextsKeepAttributesInStep) {
    // "H" in 7, then "^NA0" all in 14.
    std::string in = std::string("H\x07") + attributedText("^NA0", 14);
    // The characters of a value take the attribute of their code. The H and the ten characters of
    // the name make 11 pairs, or 22 bytes.
    std::string out = expandAttributedText(ctx, in, ' ');
    EXPECT_EQ(plainText(out), "HJohn Smith");
    ASSERT_EQ(out.size(), 22u);
    EXPECT_EQ(out[1], 7);
    for (size_t i = 3; i < out.size(); i += 2)
        EXPECT_EQ(out[i], 14) << i;

    // A call takes the attribute of its "@"; the text around keeps its own.
    std::string call = attributedText("<", 1) + attributedText("@", 4) +
                       attributedText("LEN(abcdefghijkl)", 5) + attributedText(">", 2);
    out = expandAttributedText(ctx, call, ' ');
    // The literals are split because a hex escape swallows the hex digits behind it: \x01 followed
    // directly by 1 would be one character. Twelve letters give the result 12, and both digits
    // take attribute 4 from the @, not 5 from the argument.
    EXPECT_EQ(out, std::string("<\x01"
                               "1\x04"
                               "2\x04"
                               ">\x02"));

    // Macro codes inside a call's arguments leave no trace on the attributes.
    out = expandAttributedText(ctx, attributedText("@UPC(^NA1)", 9) + attributedText("!", 3), ' ');
    EXPECT_EQ(out, attributedText("JOHN", 9) + attributedText("!", 3));
}

TEST_F(Expansion, AttributedResultsAreWholePairsWithin255) {
    assignVariable(ctx, "^LV0", ' ', std::string(80, 'v'));
    std::string out = expandAttributedText(ctx, attributedText("^LV0^LV0", 3), ' ');
    // Two values of 80 characters need 320 bytes. A cut at 255 would part a character from its
    // attribute, so the result stops at 127 pairs.
    EXPECT_EQ(out.size(), 254u);
    EXPECT_EQ(plainText(out), std::string(127, 'v'));
    // An odd byte at the end is a character without attribute: shown in 7.
    out = expandAttributedText(ctx,
                               std::string("a\x01"
                                           "b"),
                               ' ');
    EXPECT_EQ(out, std::string("a\x01"
                               "b\x07"));
    EXPECT_EQ(expandAttributedText(ctx, "", ' '), "");
}

TEST_F(Expansion, BuiltInMessagesWithTheConfiguredSeparator) {
    config = defaultConfigRecord("C:\\BBS\\", "Sysop", "Board");
    // The message takes its number from the variable store, so the time left has to be loaded
    // before the message is expanded.
    loadTimeLeft(store, 2);
    std::string out = expandAttributedText(ctx, config.msgTimeRunningOut, config.separatorChar());
    EXPECT_EQ(plainText(out), "Your time is running out: 2min");
}

} // namespace
} // namespace zk::test
