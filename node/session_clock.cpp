/*
 * Keeps the time of day in seconds and charges the caller's minutes from it. chargeMinutes reads
 * the second that updateClock or startSessionClock stored, so one of them must have run before.
 */
#include "node/session_clock.h"

namespace zk {

int32_t correctForMidnight(int32_t stored, int32_t now) {
    // A mark of 86390 seen at second 20 becomes -10, which gives the true 30 seconds between them.
    while (stored > now)
        stored -= 86400;
    return stored;
}

void updateClock(SessionClock& clock, const DateTime& now, int32_t minutesLeft,
                 std::string& timeLeftValue) {
    // The host clock is read directly, so the clock never stands still or
    // runs backwards within a day.
    clock.clockHour = now.hour;
    clock.clockMinute = now.minute;
    clock.clockSecond = now.second;
    clock.secondsOfDay = now.hour * 3600 + now.minute * 60 + now.second;
    clock.tickCount = 0;
    if (minutesLeft != clock.lastShownMinutes) {
        timeLeftValue = std::to_string(minutesLeft);
        clock.lastShownMinutes = minutesLeft;
    }
}

void chargeMinutes(SessionClock& clock, int32_t& minutesLeft, std::string& timeLeftValue) {
    // A mark up to 60 seconds ahead is left alone; only a larger gap is taken for midnight.
    if (clock.minuteMark - clock.secondsOfDay > 60)
        clock.minuteMark = correctForMidnight(clock.minuteMark, clock.secondsOfDay);
    if (clock.secondsOfDay >= clock.minuteMark + 60) {
        // The first notice only records the second. With the mark at 100, it is noticed at 160 and
        // charged at 161.
        if (clock.chargePending == -1) clock.chargePending = clock.secondsOfDay;
        int32_t since = clock.chargePending - clock.secondsOfDay;
        if (since < 0) since = -since;
        if (since >= 1) {
            // Whole minutes only: 125 seconds take 2.
            minutesLeft -= (clock.secondsOfDay - clock.minuteMark) / 60;
            clock.minuteMark = clock.secondsOfDay;
            clock.chargePending = -1;
            // Formatted only when it changed: this runs for every character.
            timeLeftValue = std::to_string(minutesLeft);
        }
    }
}

void startSessionClock(SessionClock& clock, const DateTime& now) {
    clock.clockHour = now.hour;
    clock.clockMinute = now.minute;
    clock.clockSecond = now.second;
    clock.secondsOfDay = now.secondsOfDay();
    clock.minuteMark = clock.secondsOfDay;
    clock.chargePending = -1;
}

} // namespace zk
