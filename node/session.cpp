/*
 * Takes an answered call or a local login through its session: startSession prepares line, screen,
 * user, clock and first module, runSession runs the flow, and endSession hangs up and puts the
 * waiting state back. The steps depend on their order, since endSession restores the screen and
 * cursor that startSession saved. Whether the carrier is watched decides if output goes to the
 * line and if the line is hung up at the end.
 */
#include "common/strings.h"
#include "node/command_line.h"
#include "node/node.h"
#include "script/loaders.h"
#include "users/limits.h"
#include "users/user_session.h"

namespace zk {

namespace {

// The line must stay silent this long before late input counts as finished.
constexpr int64_t LATE_INPUT_QUIET_MS = 300;
// Upper bound of that wait, so a terminal that never stops sending cannot hold up the session.
constexpr int64_t LATE_INPUT_LIMIT_MS = 2000;

} // namespace

void Node::sendConnectScreen() {
    OutputPath& out = session_.out;
    for (const std::string& line : connectScreenLines())
        outString(out, line);
    outForeground(out, 15);
    if (runner_.callerEmulation == 2) {
        outGotoXY(out, 13, 6);
        outString(out, "Avatar");
    } else {
        outGotoXY(out, 8, 6);
        outString(out, "Ansi");
    }
    if (multitasker_.desqviewPresent) {
        outGotoXY(out, 8, 7);
        outString(out, "DesqView");
    }
    if (multitasker_.windowsPresent) {
        outGotoXY(out, 17, 7);
        outString(out, "Windows");
    }
    // The names are centred over their dotted fields; the dots show through
    // the gaps between words.
    auto field = [&](const std::string& name, int column, int row) {
        outGotoXY(out, static_cast<int16_t>(column), static_cast<int16_t>(row));
        for (char c : name)
            outString(out, c == ' ' ? std::string("\x1b[C") : std::string(1, c));
    };
    field(config_.config.sysopName, sysopFieldColumn(config_.config.sysopName.size()), 6);
    field(config_.config.boardName, boardFieldColumn(config_.config.boardName.size()), 7);
}

bool Node::startSession() {
    // 1.
    session_.output.ioMode = IO_LOCAL;
    if (cycle_.exitRequested) {
        closingSequence(true);
        return false;
    }
    cycle_.waitingScreenActive = false;
    // Wider than local mode: a local login from the waiting screen counts as local here, but still
    // saves that screen and loads the line values.
    const bool local = state_.localMode || cycle_.localLoginRequested;

    // 2-3.
    if (!state_.localMode) {
        // A local login keeps the configured speed. The value is also what step 16 compares with
        // the minimum.
        if (!cycle_.localLoginRequested) config_.config.portSpeed = fossilCurrentRate(link_);
        loadLineValues(session_.store, config_.config.comPort, config_.config.portSpeed,
                       state_.nodeNumber);
        log_.writeLog("");
        calls_.showStatus(cycle_.localLoginRequested
                              ? std::string("Logging in localy")
                              : "User logs in, BaudRate:" + intToStr(config_.config.portSpeed));
        // Copied after the status was shown and before the session clears the screen; endSession
        // copies it back.
        std::copy(video_.bytes().begin(), video_.bytes().end(), state_.screenSave.begin());
    }

    // 4.
    cycle_.savedCursorColumn = window_.whereX();
    // Taken before step 5 changes the window, as endSession puts the cursor back within the modem
    // window.
    cycle_.savedCursorRow = window_.whereY();
    const bool carrier = portOpen_ && fossilCarrier(link_);
    // An answered call is watched even when its caller is already gone: the
    // session then ends as a hang-up instead of waiting for the sysop's keys.
    session_.output.watchCarrier((!local && cycle_.answered) || state_.presetConnection);
    if (session_.output.carrierWatched()) session_.output.ioMode = IO_REMOTE | IO_LOCAL;
    // A preset connection that has already dropped closes the program down without a session.
    if (state_.presetConnection && !carrier) {
        closingSequence(false);
        return false;
    }

    // 5. The session window.
    window_.wholeScreen();
    window_.setColours(7, 0);
    window_.clear();
    session_.console.resetConsole();
    if (runner_.status.sessionWindowBottom == 25) window_.define(1, 1, 80, 25);

    // 6.
    runner_.startCall();

    // 7.
    uint8_t emulation = 1;
    if (local) {
        config_.config.emulation = 1;
    } else if (config_.config.emulation == 3) {
        // Setting 3 asks the terminal itself. Both directions are emptied first, so old bytes are
        // not taken for its answer.
        fossilPurgeOutput(link_);
        fossilPurgeInput(link_);
        emulation = calls_.detectEmulation();
    } else {
        emulation = config_.config.emulation == 2 ? 2 : 1;
    }
    // The character set is asked within the second the connect screen waits
    // anyway. A UTF-8 terminal takes ANSI, never Avatar.
    const int64_t pauseEnd = clock_.monotonicMs() + 1000;
    // The deadline is shared: if the question takes 400 ms, the pause in step 8 waits the other
    // 600, and none once the second has passed. Cp437 stays in force where nothing is asked, for a
    // local login or a closed port.
    fossilSetCharset(link_, LineCharset::Cp437);
    if (!local && portOpen_) {
        fossilPurgeInput(link_);
        fossilSetCharset(link_, calls_.detectCharset(emulation == 1, pauseEnd));
        if (link_.charset == LineCharset::Utf8) emulation = 1;
    }
    // Set only after the character set is known, because a UTF-8 answer may have turned Avatar
    // back into ANSI.
    runner_.setCallerEmulation(emulation);

    // 8-9. The connect screen; whatever the terminal still sends is not input.
    calls_.pauseMs(std::max<int64_t>(0, pauseEnd - clock_.monotonicMs()));
    sendConnectScreen();
    if (portOpen_) {
        fossilPurgeInput(link_);
        const int64_t limit = clock_.monotonicMs() + LATE_INPUT_LIMIT_MS;
        int64_t quietUntil = clock_.monotonicMs() + LATE_INPUT_QUIET_MS;
        // A byte read 250 ms after the start moves the quiet end to 550 ms. A steady stream keeps
        // moving it, but the loop stops at 2000 ms.
        while (clock_.monotonicMs() < quietUntil && clock_.monotonicMs() < limit) {
            if (fossilDataReady(link_)) {
                fossilReadByte(link_);
                quietUntil = clock_.monotonicMs() + LATE_INPUT_QUIET_MS;
                continue;
            }
            fossilWait(link_, {}, std::min(quietUntil, limit));
        }
    }

    // 10-12. An unknown caller with the guest level and its limits.
    setSlot(session_.store, BuiltIn::NU, "?");
    setSlot(session_.store, BuiltIn::NA, "");
    startUserSession(users_, icons_.usersCtx, settings_.sysopPassword);
    runner_.events.eventTakenMinutes = 0; // the time is the guest's, fresh
    // The count of taken minutes was zeroed just above, so nothing from an earlier call is added
    // to this guest's time.
    runner_.limitTimeForEvents(true);
    runner_.status.forceStatusRefresh = true;

    // 13. The first module.
    std::string first = config_.config.firstModule;
    // A module named on the command line goes before the configured one.
    if (auto r = firstModuleSwitch(state_.commandTail)) first = *r;
    session_.flow.loader().enterModuleByName(first);

    // 14.
    if (session_.output.ioMode & IO_REMOTE)
        fossilWaitOutputDrained(link_, clock_.monotonicMs() + 10000);
    outGotoXY(session_.out, 1, 13);

    // 15.
    runner_.status.statusLineOn = true;
    session_.output.startCall();
    session_.keys.resetForCall();
    runner_.passwordFailed = false;

    // 16.
    if (config_.config.portSpeed < config_.config.minimumSpeed) {
        session_.flow.showBuiltInMessage(MSG_TOO_SLOW);
        // Icon 0 makes runSession do nothing, though startSession goes on and still returns true.
        // A speed equal to the minimum is accepted.
        engine_.currentIcon = 0;
    } else {
        engine_.currentIcon = 1;
    }

    // 17-18.
    session_.output.sysop.dropHotkeyCommand();
    session_.output.lastWarnedMinutes = 0;
    // Checked again, because the connection may have dropped during the waits above.
    if (state_.presetConnection && !(portOpen_ && fossilCarrier(link_))) {
        closingSequence(false);
        return false;
    }

    // 19. What was sent since step 14 (the cursor move, a refusal) goes out
    // before the output buffer is purged, so the caller loses none of it.
    if (portOpen_) {
        fossilPurgeInput(link_);
        if (session_.output.ioMode & IO_REMOTE)
            fossilWaitOutputDrained(link_, clock_.monotonicMs() + 2000);
        fossilPurgeOutput(link_);
    }
    // From here tickClock charges minutes. The mark was set in runner_.startCall, so the seconds
    // spent connecting count towards the first one.
    runner_.running = true;
    runner_.status.forceStatusRefresh = true;
    runner_.refreshStatusLine();

    // 20.
    NodeRecord& rec = nodeStatus_.nodeRecord();
    rec = NodeRecord{};
    rec.inSession = 1;
    rec.level = users_.currentUser.level;
    rec.activity = ACTIVITY_BROWSING;
    nodeStatus_.writeNodeStatus();

    // 21. The message file, and the procedure level 0.
    const uint16_t firstIcon = engine_.currentIcon;
    // The directory ends in a backslash, so node 3 gets the name "NODE.3" within it.
    session_.flow.prepareSession(state_.programDir + "NODE." + intToStr(state_.nodeNumber));
    icons_.fileIcons.releaseSlots();
    // Puts back the icon chosen in step 16, so a refusal for low speed still holds after the
    // preparation.
    engine_.currentIcon = firstIcon;
    return true;
}

void Node::runSession() {
    if (engine_.currentIcon == 1) session_.flow.runFlow();
}

void Node::endSession() {
    // 1.
    nodeStatus_.markWaiting();

    // 2.
    if (runner_.timeLeft() < 1) {
        // Sent before the hang-up in step 3, while the caller can still read it.
        session_.flow.showBuiltInMessage(MSG_TIME_UP);
        calls_.pauseMs(1000);
    }

    // 3.
    if (session_.output.carrierWatched()) {
        // Gives the last output up to three seconds to leave before the line is dropped.
        fossilWaitOutputDrained(link_, clock_.monotonicMs() + 3000);
        fossilHangUp(link_, config_.config.modemHangUp);
    }
    // Stops the minute charge, so the pauses below cost the caller no time.
    runner_.running = false;
    // Worked out here, before the user's session is closed and the carrier watch is dropped.
    const char* reason =
        endOfCallReason(runner_.timeLeft(), runner_.passwordFailed, session_.output.callerHungUp(),
                        session_.keyState.idleHangUp != 0, session_.output.sessionEnded());

    // 4.
    if (!state_.localMode) {
        cycle_.waitingScreenActive = true;
        std::copy(state_.screenSave.begin(), state_.screenSave.end(), video_.bytes().begin());
        // The copy went straight into the screen's bytes, so the change is reported separately.
        video_.touch();
        window_.define(MODEM_LEFT, MODEM_TOP, MODEM_RIGHT, MODEM_BOTTOM);
        calls_.showStatus(reason);
        calls_.pauseMs(3000);
    }

    // 5.
    if (!users_.currentUser.name.empty())
        endUserSession(users_, icons_.usersCtx, runner_.events.eventTakenMinutes);

    // 6.
    runner_.status.statusLineOn = false;
    if (!state_.localMode) {
        window_.define(MODEM_LEFT, MODEM_TOP, MODEM_RIGHT, MODEM_BOTTOM);
        // The window is defined first, since the saved position belongs to it.
        window_.gotoXY(cycle_.savedCursorColumn, cycle_.savedCursorRow);
    }
    window_.setColours(15, 0);
    // Leaves nothing of this call in the buffers for the next one.
    if (portOpen_) {
        fossilPurgeInput(link_);
        fossilPurgeOutput(link_);
    }
    session_.output.ioMode = IO_LOCAL;
    // Dropped only now, because step 3 needed it to decide on the hang-up.
    session_.output.watchCarrier(false);
    present();
}

} // namespace zk
