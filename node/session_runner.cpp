/*
 * Runs the clock side of a session and answers what the output path, the scripts and the user data
 * icon ask of it. tickClock is the regular entry: it updates the time of day about once a second,
 * charges minutes while a session runs, and loads a changed count into the script variables.
 */
#include "node/session_runner.h"

#include "comm/avatar.h"
#include "comm/output.h"
#include "platform/termination.h"
#include "script/expansion.h"
#include "script/loaders.h"
#include "script/variable_store.h"

namespace zk {

void SessionRunner::endForTermination() {
    OutputState& output = s_.session.output;
    // A session that has already ended is left as it is, and no exit is requested then.
    if (output.sessionEnded()) return;
    output.endSession();
    s_.cycle.exitRequested = true;
}

void SessionRunner::tickClock() {
    VariableStore& store = s_.session.store;
    const int64_t ms = s_.clock.monotonicMs();
    if (ms >= nextClockUpdateMs_) {
        const DateTime dt = s_.clock.now();
        std::string shown;
        const int32_t before = clock.lastShownMinutes;
        updateClock(clock, dt, timeLeft(), shown);
        // The text made by updateClock is dropped; it is the changed minute count that decides
        // whether the script's value is loaded again.
        if (clock.lastShownMinutes != before) loadTimeLeft(store, timeLeft());
        if (s_.cycle.waitingScreenActive) drawWaitingClock(s_.video, dt.hour, dt.minute, dt.second);
        // Aims at the start of the next second: at 30 hundredths past, the next update is due in
        // 700 ms.
        nextClockUpdateMs_ = ms + 1000 - dt.hundredths * 10;
    }
    if (running) {
        // Done on every call, not just once a second, and only while a session is running.
        const int32_t before = timeLeft();
        std::string tl;
        chargeMinutes(clock, timeLeft(), tl);
        if (timeLeft() != before) loadTimeLeft(store, timeLeft());
    }
    s_.terminal.display().flush();
}

void SessionRunner::drawStatusLine() {
    const VariableStore& store = s_.session.store;
    zk::refreshStatusLine(status, s_.video, timeLeft(), slotText(store, BuiltIn::NA),
                          slotText(store, BuiltIn::SE));
}

std::string SessionRunner::expandAttributedText(const std::string& text, char separator) {
    return zk::expandAttributedText(s_.session.script, text, separator);
}

void SessionRunner::callModule(const std::string& name) {
    s_.session.flow.runModuleNested(name);
}

void SessionRunner::runHotkeyCommand(const std::string& command) {
    s_.programs.runHotkeyCommand(command);
}

void SessionRunner::startCall() {
    startSessionClock(clock, s_.clock.now());
    // Clears what the last caller had left; startSession sets up the guest after this.
    timeLeft() = 0;
    status.forceStatusRefresh = true;
    status.lastBarMinutes = -1;
}

void SessionRunner::limitTimeForEvents(bool announce) {
    // A cut made before is given back first: worked out again, the event is
    // found again (its warnings stay those of the event) and its minutes are
    // taken once.
    timeLeft() += events.eventTakenMinutes;
    events.eventTakenMinutes = 0;
    const bool cut = zk::limitTimeForEvents(events, s_.config.events, s_.clock.now(), timeLeft());
    // Needed without a cut too, as the minutes given back may have changed the count.
    loadTimeLeft(s_.session.store, timeLeft());
    if (announce && cut) {
        s_.session.flow.showBuiltInMessage(MSG_EVENT_AT_LOGON);
        outString(s_.session.out, "\r\n");
        // Shown before the two-second pause, so the message can be read during it.
        s_.terminal.present();
        s_.clock.pauseMs(2000);
    }
}

void SessionRunner::setCallerEmulation(uint8_t terminal) {
    callerEmulation = terminal;
    // Only value 2 is Avatar; any other switches it off.
    setAvatarOn(s_.session.avatar, terminal == 2);
    loadEmulationValue(s_.session.store, terminal);
}

void RunnerUserDataHost::refreshStatusLine() {
    runner_.status.forceStatusRefresh = true;
    runner_.refreshStatusLine();
}

bool NodeScriptHost::inputWaiting() {
    // A closed port is not asked, so then only the local keyboard counts.
    return (portOpen_ && fossilDataReady(link_)) || terminal_.keyboard().keyPressed();
}

} // namespace zk
