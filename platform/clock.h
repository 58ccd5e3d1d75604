#pragma once

#include <poll.h>

#include <cstdint>
#include <ctime>
#include <span>
#include <vector>

namespace zk {

// A calendar reading as DOS gives it.
struct DateTime {
    int year = 1980;
    int month = 1;   // 1..12
    int day = 1;     // 1..31
    int weekday = 2; // 0 = Sunday .. 6 = Saturday
    int hour = 0;
    int minute = 0;
    int second = 0;
    int hundredths = 0;

    int secondsOfDay() const { return hour * 3600 + minute * 60 + second; }
};

constexpr int64_t WAIT_FOREVER = -1;

// The clock service and the one wait primitive. Every wait of the node (a
// key, a modem reply, carrier, output drain, a pause) goes through wait(): it
// blocks in poll() on the given descriptors until one is ready or the
// deadline passes, so a waiting node uses no CPU. Under the fake clock a wait
// that nothing interrupts simply moves time on to its deadline. Once
// termination was requested (platform/termination.h) every wait returns at
// once: loops that wait must look at terminationRequested() to end.
class Clock {
  public:
    virtual ~Clock() = default;

    virtual DateTime now() const = 0;
    // Milliseconds on a clock that never goes back; deadlines are on it.
    virtual int64_t monotonicMs() const = 0;
    // Returns the number of ready descriptors, 0 when the deadline passed.
    // deadlineMs is on monotonicMs(), or WAIT_FOREVER.
    virtual int wait(std::span<pollfd> fds, int64_t deadlineMs) = 0;

    void pauseMs(int64_t ms) { wait({}, monotonicMs() + ms); }
};

class RealClock final : public Clock {
  public:
    DateTime now() const override;
    int64_t monotonicMs() const override;
    int wait(std::span<pollfd> fds, int64_t deadlineMs) override;

  private:
    // The calendar of the last second asked for: the key reader and the
    // icon cycle ask for the time several times per key typed.
    mutable time_t lastSecond_ = -1;
    mutable struct tm calendar_ {};
};

// A clock on which no time passes for real: a wait returns at once, with
// the descriptors that are ready or else with the clock moved on to its
// deadline. For work whose pauses only matter to somebody watching (a
// screen file turned into text).
class InstantClock final : public Clock {
  public:
    explicit InstantClock(DateTime start);

    DateTime now() const override;
    int64_t monotonicMs() const override { return monoMs_; }
    // A wait for ever on descriptors blocks until one is ready; a wait for
    // ever on nothing returns 0 at once instead of hanging.
    int wait(std::span<pollfd> fds, int64_t deadlineMs) override;

  private:
    int64_t epochMs_;
    int64_t monoMs_ = 0;
};

// Days since 1 January 1970 of a date, and the reverse; the weekday follows.
int64_t daysFromCivil(int year, int month, int day);
DateTime dateTimeFromEpochMs(int64_t epochMs);

} // namespace zk
