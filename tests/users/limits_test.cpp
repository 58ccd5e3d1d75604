/*
 * Checks when a caller's allowances are renewed and which limit record applies to a level. The
 * first tests work on dates alone; the fixture tests write user and limit files, start a session
 * as a guest, and mostly go on to identify a caller and read the allowances from the session
 * state. The files must be written before startSession, which reads the limits, and identify comes
 * after it, because it carries over what the guest has used. A second session in one test needs
 * users cleared first.
 */
#include "users/limits.h"

#include <gtest/gtest.h>

#include "platform/exit_chain.h"
#include "users/user_session.h"
#include "users_fixture.h"

namespace zk {
namespace {

using test::BoardTest;
using test::limitRecord;
using test::userRecord;

DateTime date(int year, int month, int day) {
    DateTime d;
    d.year = year;
    d.month = month;
    d.day = day;
    // Gives 0 for Sunday to 6 for Saturday. Day 0, 1 January 1970, gives 11 % 7 = 4, a Thursday.
    // Adding 11 also keeps the sum positive for earlier dates, where the remainder can go down to
    // -6.
    d.weekday = static_cast<int>((daysFromCivil(year, month, day) % 7 + 11) % 7);
    return d;
}

UserRecord lastCalled(int year, int month, int day) {
    UserRecord u;
    u.lastCallDay = static_cast<uint16_t>(day);
    u.lastCallMonth = static_cast<uint16_t>(month);
    // The record holds the year in two digits, so 2026 is stored as 26.
    u.lastCallYear = static_cast<uint16_t>(year % 100);
    return u;
}

TEST(LimitPeriods, DayCount) {
    EXPECT_EQ(limitDayCount(2026, 2, 1) - limitDayCount(2026, 1, 31), 1);
    EXPECT_EQ(limitDayCount(2026, 3, 1) - limitDayCount(2026, 2, 28), 1) << "no leap years";
    // A two-digit year is counted as it stands: 26 * 365 + 1 = 9491.
    EXPECT_EQ(limitDayCount(26, 1, 1), 26 * 365 + 1);
    EXPECT_EQ(limitDayCount(26, 0, 0), 26 * 365) << "an unset date";
}

TEST(LimitPeriods, Renewal) {
    // The weekly cases depend on the weekday that date() works out, so a wrong one stops the test
    // here.
    ASSERT_EQ(date(2026, 3, 7).weekday, 6) << "7 March 2026 is a Saturday";
    struct Case {
        uint8_t period;
        DateTime last;
        DateTime today;
        bool renewed;
    };
    // The daily cases include the same day number in another month and in another year, so the day
    // alone can't decide. A week runs from Sunday to Saturday: 8 to 14 March is one week, and the
    // 15th starts the next. The unknown periods 0 and 77 behave like PERIOD_NEVER.
    const Case cases[] = {
        {PERIOD_DAILY, date(2026, 3, 4), date(2026, 3, 5), true},
        {PERIOD_DAILY, date(2026, 3, 5), date(2026, 3, 5), false},
        {PERIOD_DAILY, date(2025, 3, 5), date(2026, 3, 5), true},
        {PERIOD_DAILY, date(2026, 2, 5), date(2026, 3, 5), true},
        // Saturday to the following Monday: a new week.
        {PERIOD_WEEKLY, date(2026, 3, 7), date(2026, 3, 9), true},
        // Monday to Wednesday of the same week: not.
        {PERIOD_WEEKLY, date(2026, 3, 9), date(2026, 3, 11), false},
        // Sunday starts the week.
        {PERIOD_WEEKLY, date(2026, 3, 7), date(2026, 3, 8), true},
        {PERIOD_WEEKLY, date(2026, 3, 8), date(2026, 3, 14), false},
        {PERIOD_WEEKLY, date(2026, 3, 8), date(2026, 3, 15), true},
        {PERIOD_MONTHLY, date(2026, 3, 1), date(2026, 3, 31), false},
        {PERIOD_MONTHLY, date(2026, 2, 28), date(2026, 3, 1), true},
        {PERIOD_MONTHLY, date(2025, 3, 5), date(2026, 3, 5), true},
        {PERIOD_YEARLY, date(2026, 1, 1), date(2026, 12, 31), false},
        {PERIOD_YEARLY, date(2025, 12, 31), date(2026, 1, 1), true},
        {PERIOD_NEVER, date(2020, 1, 1), date(2026, 3, 5), false},
        {0, date(2020, 1, 1), date(2026, 3, 5), false},
        {77, date(2020, 1, 1), date(2026, 3, 5), false},
    };
    for (const Case& c : cases) {
        // The last call goes through its two-digit year while today keeps all four digits, so the
        // two forms must compare correctly.
        UserRecord u = lastCalled(c.last.year, c.last.month, c.last.day);
        EXPECT_EQ(allowanceRenewed(c.period, u, c.today), c.renewed)
            << "period " << int(c.period) << " last " << c.last.day << "." << c.last.month << "."
            << c.last.year << " today " << c.today.day << "." << c.today.month;
    }
}

class LimitsTest : public BoardTest {
  protected:
    void storeUser(int32_t level, int32_t timeLeft, const DateTime& last) {
        UserRecord u = userRecord("Mona", level);
        u.timeLeft = timeLeft;
        // Tied to the time, so one argument sets both allowances: 10 minutes go with 100
        // kilobytes.
        u.kbLeft = timeLeft * 10;
        u.lastCallDay = static_cast<uint16_t>(last.day);
        u.lastCallMonth = static_cast<uint16_t>(last.month);
        u.lastCallYear = static_cast<uint16_t>(last.year % 100);
        // The encoded image has to be made again after the fields change.
        u.image = encodeUserRecord(u);
        writeUsers({userRecord("Sysop", 100), u});
    }
};

// A last call on the day before replaces the stored 10 minutes with the full 60; one on the same
// day leaves them alone.
TEST_F(LimitsTest, DailyAllowanceAtIdentification) {
    // Today is 5 March 2026; level 10 has 60 minutes a day.
    storeUser(10, 10, date(2026, 3, 4));
    startSession();
    identify("Mona");
    EXPECT_EQ(users.currentUser.timeLeft, 60);
    EXPECT_EQ(slot(BuiltIn::TL), "60");

    storeUser(10, 10, date(2026, 3, 5));
    // Without this the second session would start with the first one's caller still in it.
    users = {};
    startSession();
    identify("Mona");
    EXPECT_EQ(users.currentUser.timeLeft, 10);
    EXPECT_EQ(users.currentUser.kbLeft, 100);
}

TEST_F(LimitsTest, TheSessionsUseCarriesOver) {
    // Guest allowance 10; three minutes used before identification.
    storeUser(10, 25, date(2026, 3, 5));
    startSession();
    ASSERT_EQ(users.currentUser.timeLeft, 10);
    EXPECT_EQ(callerLevel(users), 5);
    users.currentUser.timeLeft -= 3;
    identify("Mona");
    // The three minutes used as a guest come off Mona's own 25, which leaves 22. She last called
    // today, so nothing is renewed.
    EXPECT_EQ(users.currentUser.timeLeft, 22);
    EXPECT_EQ(slot(BuiltIn::SE), "10");
    EXPECT_EQ(slot(BuiltIn::TI), "60");
    EXPECT_EQ(slot(BuiltIn::KB), "500");
    EXPECT_EQ(slot(BuiltIn::SN), "New user");
    EXPECT_EQ(callerLevel(users), 10);
}

// The last record serves as the fallback, so the order of the limits file matters. The user's own
// level stays 42 and only the level in effect becomes 100.
TEST_F(LimitsTest, ALevelWithoutARecordGetsTheLastRecord) {
    storeUser(42, 0, date(2026, 3, 5));
    startSession();
    identify("Mona");
    EXPECT_EQ(users.currentUser.level, 42);
    EXPECT_EQ(callerLevel(users), 100);
    EXPECT_EQ(slot(BuiltIn::SE), "100");
    EXPECT_EQ(slot(BuiltIn::SN), "Sysop");
}

TEST_F(LimitsTest, NewUsersAndGuestsAlwaysStartFresh) {
    // With PERIOD_NEVER no date can renew anything, so the full allowances can come only from the
    // caller being a guest or new.
    writeLimits({limitRecord(5, 10, PERIOD_NEVER, 100, PERIOD_NEVER, "Guest"),
                 limitRecord(10, 60, PERIOD_NEVER, 500, PERIOD_NEVER, "New user")});
    writeUsers({userRecord("Sysop", 100)});
    startSession();
    EXPECT_EQ(users.currentUser.timeLeft, 10);
    identify("Nina");
    EXPECT_TRUE(users.isNewUser);
    EXPECT_EQ(users.currentUser.timeLeft, 60);
    EXPECT_EQ(users.currentUser.kbLeft, 500);
}

TEST_F(LimitsTest, TheLevelNameShowsAtMostEightyCharacters) {
    writeLimits({limitRecord(5, 10, PERIOD_DAILY, 100, PERIOD_DAILY, std::string(90, 'n'))});
    writeUsers({userRecord("Sysop", 100)});
    startSession();
    EXPECT_EQ(slot(BuiltIn::SN).size(), 80u);
}

TEST_F(LimitsTest, AnEmptyOrMissingFileIsARunTimeError) {
    writeUsers({userRecord("Sysop", 100)});
    // One byte short of the 105 bytes of a record, which counts the same as having none.
    writeBytes("LIMITS.ZK", std::string(104, 'x')); // not one whole record
    EXPECT_THROW(startSession(), RuntimeFault);
    writeBytes("LIMITS.ZK", "");
    // Caught by hand, because the number and the place of the fault are checked as well as its
    // type.
    try {
        startSession();
        FAIL();
    } catch (const RuntimeFault& f) {
        EXPECT_EQ(f.number, RTE_DISK_READ);
        EXPECT_NE(f.where.find("LIMITS.ZK"), std::string::npos);
    }
    std::filesystem::remove(hostFile("LIMITS.ZK"));
    try {
        startSession();
        FAIL();
    } catch (const RuntimeFault& f) {
        // A missing file gives 2, where an empty one gives RTE_DISK_READ.
        EXPECT_EQ(f.number, 2);
    }
}

TEST_F(LimitsTest, ACutLastRecordIsIgnored) {
    std::string bytes;
    for (const auto& r : {limitRecord(5, 10, PERIOD_DAILY, 100, PERIOD_DAILY, "Guest"),
                          limitRecord(7, 70, PERIOD_DAILY, 100, PERIOD_DAILY, "Seven")}) {
        auto b = encodeLimitRecord(r);
        bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    // Keeps the first record whole and 50 bytes of the second.
    writeBytes("LIMITS.ZK", bytes.substr(0, 105 + 50));
    writeUsers({userRecord("Sysop", 100)});
    startSession();
    // Level 7 stands only in the cut record, so the lookup finds no match and falls back to the
    // last whole one, level 5.
    users.currentUser.level = 7;
    loadLimits(users, ctx, users.currentUser);
    EXPECT_EQ(callerLevel(users), 5) << "the last whole record";
}

} // namespace
} // namespace zk
