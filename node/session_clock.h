#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace zk {

// The node's clock in seconds of the day and the caller's minute charge.
// What a timer interrupt did on the PC is done here at the safe points (each
// output character, each key poll, each turn of the waiting loop).
struct SessionClock {
    int32_t tickCount = 18;
    int32_t clockHour = 0;
    int32_t clockMinute = 0;
    int32_t clockSecond = 0;
    int32_t secondsOfDay = 0; // 0 until the first update
    int32_t lastShownMinutes = 0;
    int32_t minuteMark = 0;
    int32_t chargePending = -1;
    int32_t inactivityLimit = 0; // seconds; 0 = no limit
};

// Brings the clock to the time of day and refreshes the "^TL" text when the
// minutes left changed since it was last shown.
void updateClock(SessionClock& clock, const DateTime& now, int32_t minutesLeft,
                 std::string& timeLeftValue);

// Charges whole minutes one second after a full minute was first noticed;
// the mark moves to the moment of the charge, and timeLeftValue is set to
// the minutes then left (left alone otherwise). Midnight is corrected.
void chargeMinutes(SessionClock& clock, int32_t& minutesLeft, std::string& timeLeftValue);

// Sets the clock and the minute mark from now (session start).
void startSessionClock(SessionClock& clock, const DateTime& now);

// Brings a stored second of the day back by whole days while it lies after
// now, so that waits work across midnight.
int32_t correctForMidnight(int32_t stored, int32_t now);

} // namespace zk
