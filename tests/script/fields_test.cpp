/*
 * Checks reading and replacing one field of a value split at a separator character. Field 0 stands
 * for the whole value and numbering starts at 1. The last test joins both functions by writing two
 * fields and reading them back.
 */
#include "script/fields.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

// Separators next to each other are not merged, so "John  Smith" has an empty second field and
// Smith is the third. A leading separator likewise makes the first field empty.
TEST(SelectField, Table) {
    struct Case {
        const char* value;
        int n;
        char sep;
        const char* field;
    } cases[] = {
        {"John Smith", 0, ' ', "John Smith"},
        {"John Smith", 1, ' ', "John"},
        {"John Smith", 2, ' ', "Smith"},
        {"John Smith", 3, ' ', ""},
        {"John  Smith", 2, ' ', ""},
        {"John  Smith", 3, ' ', "Smith"},
        {"a b c", 2, ' ', "b"},
        {"a b c", 4, ' ', ""},
        {"", 1, ' ', ""},
        {"a,b,", 2, ',', "b"},
        {"a,b,", 3, ',', ""},
        {"x", 17, ' ', ""},
        {" lead", 1, ' ', ""},
        {" lead", 2, ' ', "lead"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(selectField(c.value, c.n, c.sep), c.field) << c.value << " field " << c.n;
}

// Missing fields are filled in as empty ones: z in field 3 of "a" needs two separators. Replacing
// a field that has others behind it leaves a comma at the end, as in "X,B,", but no blank when the
// separator is a blank.
TEST(ReplaceField, Table) {
    struct Case {
        const char* current;
        int n;
        char sep;
        const char* value;
        const char* result;
    } cases[] = {
        {"John Smith", 2, ' ', "Brown", "John Brown"},
        {"John", 3, ' ', "Jr", "John  Jr"},
        {"", 1, ' ', "X", "X"},
        {"a", 3, ' ', "z", "a  z"},
        {"A,B", 1, ',', "X", "X,B,"},
        {"a,b", 1, ',', "z", "z,b,"},
        {"a,b", 3, ',', "c", "a,b,c"},
        {"a,b", 5, ',', "e", "a,b,,,e"},
        {"keep", 0, ' ', "  whole value  ", "  whole value  "},
        {"a b c", 2, ' ', "", "a  c"},
        {"", 2, ',', "x", ",x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(replaceField(c.current, c.n, c.sep, c.value), c.result)
            << c.current << " field " << c.n;
}

TEST(ReplaceField, ResultsAreCutToEighty) {
    std::string longValue(200, 'v');
    EXPECT_EQ(replaceField("", 0, ' ', longValue).size(), MAX_VALUE);
    EXPECT_EQ(replaceField("a", 2, ' ', longValue).size(), MAX_VALUE);
    EXPECT_EQ(replaceField("a", 255, ',', "x").size(), MAX_VALUE); // separators only
    // A value written field by field reads back by the same fields.
    std::string v = replaceField(replaceField("", 2, ',', "two"), 1, ',', "one");
    // The first write gives ",two" and the second "one,two,". The comma at the end does not
    // disturb the fields before it.
    EXPECT_EQ(selectField(v, 1, ','), "one");
    EXPECT_EQ(selectField(v, 2, ','), "two");
}

} // namespace
} // namespace zk
