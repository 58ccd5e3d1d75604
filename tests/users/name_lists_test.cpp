/*
 * Checks how the bad and preferred caller lists change a caller's level, first on single lines
 * through nameListLineMatches, then on whole files through applyNameLists. The file tests put
 * BAD.ZK or GOOD.ZK on the scratch board and identify Bob Smith, whose record has level 10. Level
 * 0 afterwards means refused, 30 means preferred and 10 means that no list applied.
 */
#include <gtest/gtest.h>

#include "users/limits.h"
#include "users/user_session.h"
#include "users_fixture.h"

namespace zk {
namespace {

using test::BoardTest;
using test::userRecord;

// Blanks around the line and letter case do not count, but blanks inside the name do, so two
// between the words fail. A percent sign as the first non-blank character turns the line off.
TEST(NameListLines, Matching) {
    struct Case {
        const char* line;
        bool matches;
    };
    const Case cases[] = {
        {"BOB SMITH", true},    {"  bob smith  ", true},
        {"Bob Smith", true},    {"%BOB SMITH", false},
        {" %bob smith", false}, {"BOB  SMITH", false},
        {"BOB SMITHS", false},  {"", false},
        {"   ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nameListLineMatches(c.line, "BOB SMITH"), c.matches) << '"' << c.line << '"';
    EXPECT_FALSE(nameListLineMatches("", "")) << "an empty name is on no list";
}

class NameListTest : public BoardTest {
  protected:
    void SetUp() override {
        writeUsers({userRecord("Sysop", 100), userRecord("Bob Smith", 10)});
        startSession();
    }
    // Identifying again loads level 10 from USERS.ZK, so the result of an earlier call does not
    // carry over.
    int32_t levelAfterLists() {
        identify("Bob Smith");
        applyNameLists(users, ctx);
        return users.currentUser.level;
    }
};

TEST_F(NameListTest, Lists) {
    struct Case {
        const char* bad; // nullptr: no such file
        const char* good;
        int32_t level;
    };
    const Case cases[] = {
        {nullptr, nullptr, 10},
        {"% refused\r\n  bob smith  \r\n", nullptr, 0},
        {"%bob smith\r\n", nullptr, 10},
        {nullptr, "JOHN\nBOB SMITH\n", 30},
        {"BOB SMITH\n", "BOB SMITH\n", 30}, // both: the preferred list wins
        {"BOB SMITH\x1A\n", nullptr, 0},
        {"X\x1A"
         "BOB SMITH\n",
         nullptr, 10}, // Ctrl-Z ends the text
        {"no newline at the end\rBOB SMITH", nullptr, 0},
    };
    for (const Case& c : cases) {
        // Both files go first, since a nullptr case must not meet the list left by the case
        // before.
        std::filesystem::remove(hostFile("BAD.ZK"));
        std::filesystem::remove(hostFile("GOOD.ZK"));
        if (c.bad) writeBytes("BAD.ZK", c.bad);
        if (c.good) writeBytes("GOOD.ZK", c.good);
        EXPECT_EQ(levelAfterLists(), c.level)
            << (c.bad ? c.bad : "-") << " / " << (c.good ? c.good : "-");
    }
}

TEST_F(NameListTest, AnUnnamedListIsNotRead) {
    writeBytes("BAD.ZK", "BOB SMITH\n");
    config.badListFile = "";
    EXPECT_EQ(levelAfterLists(), 10);
}

TEST_F(NameListTest, AMegabyteLineIsReadAsItsFirst255Characters) {
    std::string text = std::string(1 << 20, ' ') + "BOB SMITH\n";
    // Cut at 255, this line keeps 200 blanks, the 9 characters of the name and 46 of the x's, so
    // what is left after trimming is not the name.
    text += std::string(200, ' ') + "BOB SMITH" + std::string(1 << 20, 'x') + "\n";
    writeBytes("BAD.ZK", text);
    EXPECT_EQ(levelAfterLists(), 10) << "neither line holds the name in its first 255 characters";
    writeBytes("BAD.ZK", text + "bob smith\n");
    EXPECT_EQ(levelAfterLists(), 0);
}

TEST_F(NameListTest, APreferredCallerKeepsTheSessionsTime) {
    // New-user level: 60 minutes; preferred: 45. Three minutes used.
    users.currentUser.timeLeft -= 3;
    writeBytes("GOOD.ZK", "Bob Smith\n");
    identify("Bob Smith");
    // Going from the guest's 10 minutes to 60 keeps the 3 used: 60 - 3 = 57. The preferred level
    // then gives 45 - 3 = 42.
    ASSERT_EQ(users.currentUser.timeLeft, 57);
    applyNameLists(users, ctx);
    EXPECT_EQ(users.currentUser.level, 30);
    EXPECT_EQ(callerLevel(users), 30);
    EXPECT_EQ(users.currentUser.timeLeft, 42);
    EXPECT_EQ(slot(BuiltIn::TL), "42");
    EXPECT_EQ(slot(BuiltIn::SE), "30");
}

TEST_F(NameListTest, ListThatIsNoRegularFileIsNotReadButLogged) {
    // Linked to an endless device, the list would never end.
    std::filesystem::create_symlink("/dev/zero", hostFile("BAD.ZK"));
    EXPECT_EQ(levelAfterLists(), 10);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("BAD.ZK is not a regular file"), std::string::npos) << log.lines[0];
}

} // namespace
} // namespace zk
