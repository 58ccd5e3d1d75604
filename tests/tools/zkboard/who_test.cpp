/*
 * Checks how the listing of who is on which node is put together and printed. Node records and the
 * supervisor's state text go into whoLines, which yields one WhoLine for each node to be listed;
 * whoTable and whoJson then turn such lines into text. The two printers are tested on lines filled
 * in by hand, so a failure there does not come from the merging step.
 */
#include "tools/zkboard/who.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

NodeRecord caller(const std::string& name, const std::string& city, const std::string& activity) {
    NodeRecord r;
    r.inSession = 1;
    r.userName = name;
    r.city = city;
    r.level = 10;
    r.activity = activity;
    return r;
}

// Builds a local time on 24 December 2026: tm_year counts from 1900 and tm_mon from 0. With
// tm_isdst at -1, mktime works out daylight saving itself. Local time keeps the expected clock
// texts true in whichever time zone the test runs.
std::time_t at(int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 24;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

TEST(Who, NodesOfTheBoardAndAnyOtherWithACallerOrAState) {
    // A record's index plus one is its node number, so "Old" at index 4 is node 5, beyond the
    // board's three nodes but listed because it is in session.
    std::vector<NodeRecord> records = {caller("Anna", "Springfield", "Browsing in BBS"),
                                       NodeRecord{}, NodeRecord{}, NodeRecord{},
                                       caller("Old", "", "External door")};
    // Nodes 7 and 300 have a state line but no place in the result, and the malformed line is
    // passed over without spoiling the lines around it.
    const std::string state = "# zkboard: node state pid since\n"
                              "1 running 101 1798070000\n"
                              "2 held -1 1798070001\n"
                              "7 retired -1 1798070002\n"
                              "bad line\n"
                              "300 running 1 1\n";
    const std::vector<WhoLine> lines = whoLines(records, state, 3);
    ASSERT_EQ(lines.size(), 4u); // 1..3, and node 5 still in session
    EXPECT_EQ(lines[0].node, 1);
    EXPECT_EQ(lines[0].state, "running");
    EXPECT_EQ(lines[0].pid, 101);
    EXPECT_EQ(lines[0].record.userName, "Anna");
    EXPECT_EQ(lines[1].state, "held");
    EXPECT_EQ(lines[2].node, 3);
    EXPECT_EQ(lines[2].state, "") << "no supervisor said";
    EXPECT_EQ(lines[2].record.activity, "Waiting for a call") << "no record yet: a filler";
    EXPECT_EQ(lines[3].node, 5);
    EXPECT_EQ(lines[3].record.activity, "External door");
}

TEST(Who, TableShowsNamesInUtf8AndTheTimeOfTodayOrTheDate) {
    std::vector<WhoLine> lines(3);
    lines[0].node = 1;
    lines[0].state = "running";
    lines[0].record = caller("J\x94rg", "K\x94ln", "Browsing in BBS"); // CP437 o-umlaut
    lines[0].since = at(1, 2, 3);
    lines[1].node = 2;
    lines[1].state = "running";
    lines[1].record = caller("", "", "Identifying");
    // Midnight less 86400 seconds falls on the day before the "now" given to whoTable, so the date
    // is shown as well: 2026-12-23 00:00 rather than a bare time.
    lines[1].since = at(0, 0, 0) - 86400;
    // State, caller and start time stay at their defaults here, which the table shows as "-" and
    // blanks.
    lines[2].node = 12;
    const std::string table = whoTable(lines, at(12, 0, 0));
    EXPECT_NE(table.find("   1  running    Jörg                      Köln                  "
                         "Browsing in BBS      01:02:03\n"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("(not identified yet)"), std::string::npos) << table;
    EXPECT_NE(table.find("2026-12-23 00:00\n"), std::string::npos) << table;
    EXPECT_NE(table.find("  12  -                                                          "
                         "Waiting for a call\n"),
              std::string::npos)
        << table;
}

TEST(Who, JsonEscapesWhatANameMayHold) {
    std::vector<WhoLine> lines(1);
    lines[0].node = 4;
    lines[0].record = caller("\"Q\" \\ \x01", "", "Browsing in BBS");
    // Zero means that no start time is known; the JSON must give null, not a date in 1970.
    lines[0].since = 0;
    const std::string json = whoJson(lines);
    // CP437's control range shows glyphs: byte 1 is the smiling face.
    EXPECT_NE(json.find("\"userName\": \"\\\"Q\\\" \\\\ \u263A\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"state\": null, \"pid\": null"), std::string::npos) << json;
    EXPECT_NE(json.find("\"since\": null"), std::string::npos) << json;
    EXPECT_EQ(whoJson({}), "[]\n");
}

} // namespace
} // namespace zk
