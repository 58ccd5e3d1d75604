#include "tools/zkboard/restart_policy.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

// Times are milliseconds on the supervisor's clock; a run is (start, end).
TEST(RestartPolicy, StartUpFailuresWaitLongerEachTimeUpToTheMostThenAreHeld) {
    RestartPolicy p(1000, 3000);
    struct Step {
        int64_t start, end;
        bool hold;
        int64_t delay;
    } steps[] = {
        {0, 100, false, 1000},     // the first delay
        {1100, 1200, false, 2000}, // doubled
        {3200, 3300, false, 3000}, // at the most
        {6300, 6400, false, 3000}, // stays there
        {9400, 9500, true, 0},     // the fifth within a minute
    };
    for (const Step& s : steps) {
        RestartDecision d = p.failed(s.start, s.end);
        EXPECT_EQ(d.hold, s.hold) << s.end;
        EXPECT_EQ(d.delayMs, s.delay) << s.end;
    }
}

TEST(RestartPolicy, FailuresOlderThanTheWindowNoLongerCount) {
    RestartPolicy p(0, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(p.failed(i * 1000, i * 1000 + 10).hold);
    // Four within the minute; the next comes after the first has left it.
    EXPECT_FALSE(p.failed(60005, 60011).hold);
    EXPECT_EQ(p.recentFailures(), 4);
    EXPECT_TRUE(p.failed(60100, 60200).hold);
}

TEST(RestartPolicy, ACrashAfterAProperRunRestartsAtOnceAndForgetsTheFailures) {
    RestartPolicy p(500, 8000);
    EXPECT_EQ(p.failed(0, 10).delayMs, 500);
    EXPECT_EQ(p.failed(600, 610).delayMs, 1000);
    // Up for longer than a start-up takes: a crash, not a failure to start.
    RestartDecision d = p.failed(2000, 2000 + STARTUP_MS);
    EXPECT_FALSE(d.hold);
    EXPECT_EQ(d.delayMs, 0);
    EXPECT_EQ(p.recentFailures(), 0);
    EXPECT_EQ(p.failed(20000, 20010).delayMs, 500) << "the delays start again too";
}

TEST(RestartPolicy, ANodeThatRanWellOrWasAskedToTryAgainStartsFromTheFirstDelay) {
    for (bool viaReset : {false, true}) {
        RestartPolicy p(100, 1000);
        for (int i = 0; i < 4; ++i)
            p.failed(i * 10, i * 10 + 1);
        if (viaReset)
            p.reset();
        else
            p.ranWell();
        RestartDecision d = p.failed(100, 101);
        EXPECT_FALSE(d.hold);
        EXPECT_EQ(d.delayMs, 100);
    }
}

TEST(RestartPolicy, NoDelayConfiguredMeansAtOnceButStillHeld) {
    RestartPolicy p(0, 0);
    for (int i = 0; i < STARTUP_FAILURES_HELD - 1; ++i)
        EXPECT_EQ(p.failed(i, i + 1).delayMs, 0);
    EXPECT_TRUE(p.failed(10, 11).hold);
}

} // namespace
} // namespace zk
