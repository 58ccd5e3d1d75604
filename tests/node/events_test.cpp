#include "node/events.h"

#include <gtest/gtest.h>

#include "node/session_clock.h"

namespace zk {
namespace {

constexpr uint8_t EVERY_DAY = 0x7F;

std::array<EventRecord, EVENT_COUNT> oneEvent(uint16_t hour, uint16_t minute, uint8_t flags,
                                              uint8_t days = EVERY_DAY, uint16_t level = 42) {
    std::array<EventRecord, EVENT_COUNT> ev{};
    ev[2] = {hour, minute, flags, days, level, 0, 0, 0};
    return ev;
}

// Thursday 5 March 2026.
DateTime at(int hour, int minute, int day = 5, int weekday = 4) {
    return {2026, 3, day, weekday, hour, minute, 0, 0};
}

TEST(Events, ForcedEventCutsTheCallersTimeAndIsLeftFor) {
    auto ev = oneEvent(3, 0, 3);
    EventState s;
    int32_t minutes = 60;
    EXPECT_TRUE(limitTimeForEvents(s, ev, at(2, 50), minutes));
    EXPECT_EQ(minutes, 10);
    EXPECT_EQ(s.eventNumber, 3);
    EXPECT_EQ(s.eventTakenMinutes, 50);
    EXPECT_FALSE(s.softEventInSession);
    EXPECT_FALSE(checkEventDue(s, ev, at(2, 59)));
    EXPECT_TRUE(checkEventDue(s, ev, at(3, 0)));
    EXPECT_EQ(s.eventNumber, 3);
    EXPECT_EQ(ev[2].lastDay, 5);
    EXPECT_EQ(ev[2].lastYear, 2026);
    // It ran today: neither due again nor cutting anyone's time.
    EXPECT_FALSE(checkEventDue(s, ev, at(3, 0)));
    minutes = 60;
    EXPECT_FALSE(limitTimeForEvents(s, ev, at(2, 50), minutes));
    EXPECT_EQ(minutes, 60);
}

TEST(Events, ForcedEventRunsOnlyInItsOwnMinute) {
    auto ev = oneEvent(3, 0, 3);
    EventState s;
    s.softEventInSession = true;
    EXPECT_FALSE(checkEventDue(s, ev, at(3, 1)));
}

TEST(Events, SoftEventKeepsTheTimeAndRunsLateAfterTheSession) {
    auto ev = oneEvent(3, 0, 1);
    EventState s;
    int32_t minutes = 60;
    EXPECT_FALSE(limitTimeForEvents(s, ev, at(2, 50), minutes));
    EXPECT_EQ(minutes, 60);
    EXPECT_TRUE(s.softEventInSession);
    EXPECT_TRUE(checkEventDue(s, ev, at(3, 40)));
    EXPECT_FALSE(s.softEventInSession);
    // Without a session it fell into, a late soft event waits for next day.
    auto ev2 = oneEvent(3, 0, 1);
    EventState s2;
    EXPECT_FALSE(checkEventDue(s2, ev2, at(3, 40)));
}

TEST(Events, DaysDisabledAndTies) {
    EventState s;
    int32_t minutes = 60;
    auto none = oneEvent(3, 0, 3, 0);
    EXPECT_FALSE(limitTimeForEvents(s, none, at(2, 50), minutes));
    EXPECT_FALSE(checkEventDue(s, none, at(3, 0)));
    auto disabled = oneEvent(3, 0, 2);
    EXPECT_FALSE(checkEventDue(s, disabled, at(3, 0)));
    // Friday only: from Thursday 23:50 the event is 10 minutes away.
    auto friday = oneEvent(0, 0, 3, 1 << 5);
    minutes = 30;
    EXPECT_TRUE(limitTimeForEvents(s, friday, at(23, 50), minutes));
    EXPECT_EQ(minutes, 10);
    EXPECT_FALSE(checkEventDue(s, friday, at(0, 0, 5, 4)));
    EXPECT_TRUE(checkEventDue(s, friday, at(0, 0, 6, 5)));
    // Two forced events at the same minute: the first in the table wins.
    std::array<EventRecord, EVENT_COUNT> two{};
    two[5] = {3, 0, 3, EVERY_DAY, 6, 0, 0, 0};
    two[1] = {3, 0, 3, EVERY_DAY, 2, 0, 0, 0};
    minutes = 60;
    limitTimeForEvents(s, two, at(2, 30), minutes);
    EXPECT_EQ(s.eventNumber, 2);
}

TEST(SessionClock, ChargesOneSecondAfterTheMinuteAndAcrossMidnight) {
    SessionClock c;
    std::string tl;
    startSessionClock(c, {2026, 3, 5, 4, 23, 59, 30, 0});
    int32_t minutes = 10;
    auto tick = [&](int secondsOfDay) {
        c.secondsOfDay = secondsOfDay;
        chargeMinutes(c, minutes, tl);
    };
    tick(86399);
    EXPECT_EQ(minutes, 10);
    tick(29); // 00:00:29: not yet a minute
    tick(30); // a full minute, first noticed now
    EXPECT_EQ(minutes, 10);
    tick(31); // one second later it is charged
    EXPECT_EQ(minutes, 9);
    EXPECT_EQ(tl, "9");
    EXPECT_EQ(c.minuteMark, 31);
    tick(31 + 239); // three minutes and 59 seconds at once
    tick(31 + 240);
    EXPECT_EQ(minutes, 5); // four whole minutes; the spare second is not carried
    EXPECT_EQ(c.minuteMark, 271);
}

TEST(SessionClock, TimeLeftTextFollowsTheMinutes) {
    SessionClock c;
    std::string tl = "old";
    updateClock(c, {2026, 3, 5, 4, 1, 2, 3, 0}, 0, tl);
    EXPECT_EQ(c.secondsOfDay, 3723);
    EXPECT_EQ(tl, "old"); // unchanged minutes are not redrawn
    updateClock(c, {2026, 3, 5, 4, 1, 2, 4, 0}, -3, tl);
    EXPECT_EQ(tl, "-3");
    EXPECT_EQ(correctForMidnight(86000, 100), 86000 - 86400);
}

} // namespace
} // namespace zk
