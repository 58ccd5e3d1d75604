#pragma once

#include <array>
#include <cstdint>

#include "common/config_record.h"
#include "platform/clock.h"

namespace zk {

struct EventState {
    int eventNumber = 0; // 1..20, 0 = none
    int32_t eventTakenMinutes = 0;
    bool softEventInSession = false;
};

bool eventRanToday(const EventRecord& e, const DateTime& today);

// Recomputes the event that shortens the caller's time: a forced event
// closer than the minutes left cuts them, a soft one only marks the session.
// Returns true when the caller must be told (an event cut the time).
bool limitTimeForEvents(EventState& state, const std::array<EventRecord, EVENT_COUNT>& events,
                        const DateTime& now, int32_t& minutesLeft);

// While waiting: the first enabled event due now (a soft one also late,
// after a session it fell into). Records today's date in the event; the
// caller saves the configuration when this returns true.
bool checkEventDue(EventState& state, std::array<EventRecord, EVENT_COUNT>& events,
                   const DateTime& now);

} // namespace zk
