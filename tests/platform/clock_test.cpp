#include "platform/clock.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include "platform/termination.h"

namespace zk {
namespace {

TEST(FakeClock, WaitsJumpToTheDeadlineOrTheNextAction) {
    FakeClock clock({2026, 3, 5, 0, 23, 59, 58, 0});
    EXPECT_EQ(clock.now().weekday, 4); // a Thursday
    int64_t t0 = clock.monotonicMs();
    bool arrived = false;
    clock.schedule(1500, [&] { arrived = true; });
    EXPECT_EQ(clock.wait({}, t0 + 5000), 0);
    EXPECT_TRUE(arrived);
    EXPECT_EQ(clock.monotonicMs(), t0 + 1500); // woken by the action, not the deadline
    clock.wait({}, t0 + 5000);
    EXPECT_EQ(clock.monotonicMs(), t0 + 5000);
    DateTime dt = clock.now(); // over midnight into Friday the 6th
    EXPECT_EQ(dt.day, 6);
    EXPECT_EQ(dt.weekday, 5);
    EXPECT_EQ(dt.secondsOfDay(), 3);
}

TEST(FakeClock, ReadyDescriptorReturnsWithoutMovingTime) {
    FakeClock clock;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    pollfd p{fds[0], POLLIN, 0};
    int64_t t0 = clock.monotonicMs();
    EXPECT_EQ(clock.wait({&p, 1}, t0 + 60000), 1);
    EXPECT_EQ(clock.monotonicMs(), t0);
    close(fds[0]);
    close(fds[1]);
}

TEST(FakeClock, WaitingForeverWithNothingToWakeItIsAnError) {
    FakeClock clock;
    EXPECT_THROW(clock.wait({}, WAIT_FOREVER), std::logic_error);
}

// zkview --dump draws a screen file on it: the file's pauses cost no time.
TEST(InstantClock, WaitsReturnAtOnceWithTheClockAtTheirDeadline) {
    InstantClock clock({2026, 3, 5, 4, 23, 59, 30, 0});
    const int64_t t0 = clock.monotonicMs();
    clock.pauseMs(90'000);
    EXPECT_EQ(clock.monotonicMs(), t0 + 90'000);
    DateTime dt = clock.now(); // into Friday the 6th
    EXPECT_EQ(dt.day, 6);
    EXPECT_EQ(dt.weekday, 5);
    EXPECT_EQ(dt.secondsOfDay(), 60);
    EXPECT_EQ(clock.wait({}, t0), 0); // a deadline passed already: time stays
    EXPECT_EQ(clock.monotonicMs(), t0 + 90'000);
    EXPECT_EQ(clock.wait({}, WAIT_FOREVER), 0) << "nothing could wake it: no hang";

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    pollfd p{fds[0], POLLIN, 0};
    EXPECT_EQ(clock.wait({&p, 1}, clock.monotonicMs() + 5000), 1);
    EXPECT_EQ(clock.monotonicMs(), t0 + 90'000) << "a ready descriptor needs no time";
    ::close(fds[0]);
    ::close(fds[1]);
}

// A signal that comes just before a wait blocks (here: before it starts)
// must still end it: the handler's pipe is part of every wait.
TEST(RealClock, TerminationSignalEndsTheWaitAtOnce) {
    struct sigaction saved[3];
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    for (int i = 0; i < 3; ++i)
        sigaction(signals[i], nullptr, &saved[i]);
    installTerminationHandlers();
    RealClock clock;
    for (int sig : signals) {
        SCOPED_TRACE(sig);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pollfd p{fds[0], POLLIN, 0};
        ::raise(sig);
        const int64_t start = clock.monotonicMs();
        EXPECT_EQ(clock.wait({&p, 1}, start + 5000), 0);
        clock.pauseMs(5000); // and every later wait, too
        EXPECT_LT(clock.monotonicMs() - start, 1000);
        EXPECT_TRUE(terminationRequested());
        // A descriptor that is ready still counts.
        ASSERT_EQ(write(fds[1], "x", 1), 1);
        EXPECT_EQ(clock.wait({&p, 1}, WAIT_FOREVER), 1);
        clearTerminationRequest();
        close(fds[0]);
        close(fds[1]);
    }
    for (int i = 0; i < 3; ++i)
        sigaction(signals[i], &saved[i], nullptr);
}

TEST(FakeClock, AfterTerminationWaitsReturnWithinAMillisecond) {
    FakeClock clock;
    const int64_t t0 = clock.monotonicMs();
    clock.schedule(3000, [] { requestTermination(); });
    EXPECT_EQ(clock.wait({}, t0 + 60000), 0);
    EXPECT_EQ(clock.monotonicMs(), t0 + 3000);
    EXPECT_EQ(clock.wait({}, t0 + 60000), 0);
    EXPECT_EQ(clock.monotonicMs(), t0 + 3001);
    EXPECT_EQ(clock.wait({}, WAIT_FOREVER), 0); // no longer an error: it ends
    clearTerminationRequest();
    clock.wait({}, t0 + 60000);
    EXPECT_EQ(clock.monotonicMs(), t0 + 60000);
}

TEST(Calendar, DaysAndWeekdaysRoundTrip) {
    for (int64_t days : {-1000, 0, 11016, 20517, 40000}) {
        DateTime dt = dateTimeFromEpochMs(days * 86400000 + 3723000);
        EXPECT_EQ(daysFromCivil(dt.year, dt.month, dt.day), days);
        EXPECT_EQ(dt.secondsOfDay(), 3723);
    }
    EXPECT_EQ(dateTimeFromEpochMs(0).weekday, 4); // 1 January 1970, a Thursday
}

} // namespace
} // namespace zk
