/*
 * Decides when an event shortens a call and when one is due between calls. limitTimeForEvents
 * looks ahead through the week and trims the caller's minutes to the nearest forced event;
 * checkEventDue looks at today only and stamps the date into the event it picks, which makes
 * eventRanToday skip that event until the date changes. Both work on one EventState: the soft mark
 * left by the first lets the second start a soft event late, and each check clears it.
 */
#include "node/events.h"

namespace zk {

namespace {

constexpr int32_t NONE = 1000000;
constexpr int32_t WEEK = 10080;

// Minutes from now to the nearest allowed start of the event.
int32_t minutesUntil(const EventRecord& e, int32_t now) {
    int32_t best = NONE;
    for (int w = 0; w < 7; ++w) {
        if (!(e.days & (1 << w))) continue;
        int32_t t = w * 1440 + e.hour * 60 + e.minute;
        // A start already past this week moves on by one week. On weekday 3 at 10:00 now is 4920;
        // an event for that day at 09:00 is 4860, becomes 14940 and lies 10020 minutes ahead.
        while (t < now)
            t += WEEK;
        if (t - now < best) best = t - now;
    }
    return best;
}

} // namespace

bool eventRanToday(const EventRecord& e, const DateTime& today) {
    return e.lastDay == today.day && e.lastMonth == today.month && e.lastYear == today.year;
}

bool limitTimeForEvents(EventState& state, const std::array<EventRecord, EVENT_COUNT>& events,
                        const DateTime& now, int32_t& minutesLeft) {
    state.eventNumber = 0;
    const int32_t nowMinutes = now.weekday * 1440 + now.hour * 60 + now.minute;
    int32_t forcedBest = NONE, softBest = NONE;
    int forcedIndex = 0;
    for (int k = 1; k <= EVENT_COUNT; ++k) {
        const EventRecord& e = events[k - 1];
        if (!e.enabled() || eventRanToday(e, now)) continue;
        int32_t t = minutesUntil(e, nowMinutes);
        if (e.forced()) {
            if (t < forcedBest) {
                forcedBest = t;
                forcedIndex = k;
            }
        } else if (t < softBest) {
            softBest = t;
        }
    }
    state.softEventInSession = minutesLeft > softBest;
    // With 60 minutes left and a forced event in 25, the caller keeps 25 and 35 are noted as
    // taken. NONE is far above a week's minutes and stands for no event.
    if (minutesLeft > forcedBest) {
        state.eventNumber = forcedIndex;
        state.eventTakenMinutes = minutesLeft - forcedBest;
        minutesLeft = forcedBest;
    }
    return state.eventNumber != 0;
}

bool checkEventDue(EventState& state, std::array<EventRecord, EVENT_COUNT>& events,
                   const DateTime& now) {
    state.eventNumber = 0;
    const int32_t nowMinutes = now.hour * 60 + now.minute;
    int match = 0;
    for (int k = 1; k <= EVENT_COUNT && !match; ++k) {
        const EventRecord& e = events[k - 1];
        if (!e.enabled() || eventRanToday(e, now) || !(e.days & (1 << now.weekday))) continue;
        const int32_t at = e.hour * 60 + e.minute;
        // A forced event matches only in its own minute. A soft one set for 03:00 still matches at
        // 03:20 if the mark says it fell into a session.
        if (nowMinutes == at || (nowMinutes >= at && !e.forced() && state.softEventInSession))
            match = k;
    }
    state.softEventInSession = false;
    if (!match) return false;
    EventRecord& e = events[match - 1];
    e.lastDay = static_cast<uint16_t>(now.day);
    e.lastMonth = static_cast<uint16_t>(now.month);
    e.lastYear = static_cast<uint16_t>(now.year);
    state.eventNumber = match;
    return true;
}

} // namespace zk
