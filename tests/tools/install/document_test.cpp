// The document viewer: loading and its search and paging rules.
#include "tools/install/document.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/exit_chain.h"
#include "platform/host_keyboard.h"

namespace zk {
namespace {

DocLines numbered(int n) {
    DocLines d;
    for (int i = 1; i <= n; ++i)
        d.lines.push_back("line " + std::to_string(i));
    return d;
}

TEST(LoadDocument, LinesFormFeedsAndLimits) {
    const std::string text = "first\r\n\f\r\nsecond\n\f\nthird\rfourth\r\n" +
                             std::string(300, 'x') + "\r\n\f page\r\n\x1A" + "after end";
    DocLines d = parseDocument(text);
    ASSERT_EQ(d.lines.size(), 6u);
    EXPECT_EQ(d.lines[0], "first");
    EXPECT_EQ(d.lines[1], "second"); // the lone form feeds are gone
    EXPECT_EQ(d.lines[2], "third");
    EXPECT_EQ(d.lines[3], "fourth");
    EXPECT_EQ(d.lines[4], std::string(80, 'x')); // stored cut to 80
    EXPECT_EQ(d.lines[5], "\f page");            // a form feed with text stays
    EXPECT_EQ(d.docCount(), 7);
}

TEST(LoadDocument, AtMostSevenHundredLines) {
    std::string text;
    for (int i = 0; i < 750; ++i)
        text += "l" + std::to_string(i) + "\r\n";
    DocLines d = parseDocument(text);
    EXPECT_EQ(d.lines.size(), 700u);
    EXPECT_EQ(d.lines.back(), "l699");
    EXPECT_EQ(parseDocument("").docCount(), 1);
    EXPECT_EQ(parseDocument("no line end").lines.size(), 1u);
}

TEST(LoadDocument, AMissingFileIsARunTimeError) {
    try {
        loadDocument("/nonexistent-zelkor-dir/ZELKOR.DOC");
        FAIL() << "no run-time error";
    } catch (const RuntimeFault& f) {
        EXPECT_EQ(f.number, 2);
        EXPECT_NE(f.where.find("ZELKOR.DOC"), std::string::npos);
    }
}

TEST(DocumentSearch, FindIgnoresCaseScanDoesNot) {
    DocLines d = numbered(60); // long enough that a hit becomes the top line
    d.lines[0] = "top";
    d.lines[1] = "The MODEM answers";
    d.lines[2] = "a Modem line";
    d.lines[3] = "the modem itself";
    struct Case {
        SearchMode mode;
        const char* text;
        int32_t top; // 1 when not found
    };
    const Case cases[] = {
        {SearchMode::Find, "MODEM", 2}, // Find upper-cases the typed text first
        {SearchMode::Scan, "modem", 4}, // only the exact lower-case text
        {SearchMode::Scan, "Modem", 3},
        {SearchMode::Scan, "top", 1}, // the top line itself is never looked at
        {SearchMode::Find, "", 1},    // an empty text never matches
        {SearchMode::Scan, "absent", 1},
    };
    for (const Case& c : cases) {
        DocumentView v(d);
        v.searchText = c.text;
        v.searchMode = c.mode;
        EXPECT_EQ(v.search(c.mode), c.top != 1) << c.text;
        EXPECT_EQ(v.topLine, c.top) << c.text;
    }
}

TEST(DocumentSearch, AgainFindsTheNextMatchBelowTheTopLine) {
    DocLines d = numbered(100);
    d.lines[9] = "door one";    // line 10
    d.lines[39] = "door two";   // line 40
    d.lines[89] = "door three"; // line 90, on the last page
    DocumentView v(d);
    v.searchText = "door";
    v.searchMode = SearchMode::Scan;
    ASSERT_TRUE(v.search(SearchMode::Scan));
    EXPECT_EQ(v.topLine, 10);
    ASSERT_TRUE(v.search(SearchMode::Scan));
    EXPECT_EQ(v.topLine, 40);
    // A hit on the last page keeps the page full: 101 - 23.
    ASSERT_TRUE(v.search(SearchMode::Scan));
    EXPECT_EQ(v.topLine, 78);
    // From 78 the next hit is 90 again, which is on the same last page.
    ASSERT_TRUE(v.search(SearchMode::Scan));
    EXPECT_EQ(v.topLine, 78);
    EXPECT_TRUE(v.lineMatches(90));
    EXPECT_FALSE(v.lineMatches(91));
}

TEST(DocumentPaging, KeysMoveTheTopLine) {
    struct Case {
        int lines;
        int32_t from;
        uint8_t key;
        int32_t to;
    };
    const Case cases[] = {
        {100, 50, scan::HOME, 1},       {100, 1, scan::UP, 1},        {100, 5, scan::UP, 4},
        {100, 10, scan::PAGE_UP, 1},    {100, 50, scan::PAGE_UP, 27}, {100, 1, scan::END, 78},
        {100, 77, scan::DOWN, 78},      {100, 78, scan::DOWN, 78},    {100, 1, scan::PAGE_DOWN, 24},
        {100, 70, scan::PAGE_DOWN, 78}, {10, 1, scan::END, 1},        {10, 1, scan::PAGE_DOWN, 1},
        {10, 1, scan::DOWN, 1},         {100, 40, scan::F1, 40},
    };
    for (const Case& c : cases) {
        DocLines d = numbered(c.lines);
        DocumentView v(d);
        v.topLine = c.from;
        v.moveByKey(c.key);
        EXPECT_EQ(v.topLine, c.to) << c.lines << " lines, from " << c.from << " key " << int(c.key);
    }
}

} // namespace
} // namespace zk
