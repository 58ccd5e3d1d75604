#include "node/call_cycle.h"

#include "common/strings.h"
#include "node/session_clock.h"
#include "node/sysop_keys.h"
#include "platform/termination.h"
#include "script/loaders.h"

namespace zk {

const char* endOfCallReason(int32_t minutesLeft, bool passwordFailed, bool callerHungUp,
                            bool idleHangUp, bool sessionEnd) {
    if (minutesLeft < 1) return "User`s time exceeded";
    if (passwordFailed) return "User was hung up - password fail";
    if (callerHungUp) return "User was rude - he hung up!";
    if (idleHangUp) return "User was hung due to inactivity";
    if (sessionEnd) return "User was hung up by sysop";
    return "User logged off";
}

bool isCursorPositionReport(const std::string& reply) {
    size_t esc = reply.find("\x1b[");
    return esc != std::string::npos && reply.find('R', esc + 2) != std::string::npos;
}

int cursorReportColumn(const std::string& reply, size_t& from) {
    for (size_t esc; (esc = reply.find("\x1b[", from)) != std::string::npos;) {
        size_t i = esc + 2;
        auto number = [&](int& n) {
            const size_t start = i;
            n = 0;
            while (i < reply.size() && reply[i] >= '0' && reply[i] <= '9' && i - start < 4)
                n = n * 10 + (reply[i++] - '0');
            return i > start;
        };
        int row = 0, col = 0;
        if (!number(row) || i >= reply.size() || reply[i] != ';') {
            if (i >= reply.size()) return 0; // still arriving
            from = esc + 1;
            continue;
        }
        ++i;
        if (!number(col) || i >= reply.size() || reply[i] != 'R') {
            if (i >= reply.size()) return 0;
            from = esc + 1;
            continue;
        }
        from = i + 1;
        return col;
    }
    return 0;
}

void CallCycle::pauseMs(int64_t ms) {
    s_.terminal.present();
    s_.clock.pauseMs(ms);
}

void CallCycle::showStatus(std::string_view text) {
    zk::showStatus(s_.status, s_.window, s_.log, text);
    // Headless, the status messages are what a service manager sees.
    if (s_.lines.echo()) s_.lines.echoOnly(text);
}

int64_t CallCycle::nextTurnMs() const {
    const DateTime now = s_.clock.now();
    const int64_t nextSecond = s_.clock.monotonicMs() + 1000 - now.hundredths * 10;
    // The clock on the screen, and a line that cannot wake the wait by
    // itself, want a turn every second.
    const bool lineWakes =
        s_.link.driver && s_.link.fossilPresent && s_.link.driver->lineChangesWake();
    if (s_.terminal.screenSeen() || !lineWakes) return nextSecond;
    // Nobody looking: the first second of the next minute for the events
    // and the modem refresh, or no turn at all without either.
    bool minuteWork = s_.config.config.modemReinitMinutes != 0;
    for (const EventRecord& e : s_.config.config.events)
        minuteWork = minuteWork || e.enabled();
    if (!minuteWork) return WAIT_FOREVER;
    return nextSecond + static_cast<int64_t>(59 - now.second) * 1000;
}

bool CallCycle::checkEventDueNow() {
    if (!checkEventDue(s_.events, s_.config.config.events, s_.clock.now())) return false;
    s_.node.eventNumber = s_.events.eventNumber;
    saveConfig(s_.config, s_.node.startDir, s_.files);
    return true;
}

void CallCycle::initModem() {
    showStatus("Initializing Modem...");
    fossilSendCommand(s_.link, s_.config.config.modemInit);
    std::string reply;
    // Collect the reply until the modem has been quiet for about three seconds.
    int64_t quietUntil = s_.clock.monotonicMs() + 3000;
    for (;;) {
        while (fossilDataReady(s_.link)) {
            uint8_t b = fossilReadByte(s_.link);
            if (reply.size() < MAX_TEXT) reply += static_cast<char>(b);
            s_.window.write(b);
            quietUntil = s_.clock.monotonicMs() + 3000;
        }
        if (s_.clock.monotonicMs() >= quietUntil || terminationRequested()) break;
        s_.terminal.present();
        fossilWait(s_.link, {}, quietUntil);
    }
    const bool ok =
        reply.find("OK") != std::string::npos && reply.find("ERROR") == std::string::npos;
    showStatus(ok ? "Success !" : "Failure !");
}

void CallCycle::serveWaitingSysopPrograms() {
    struct Program {
        SysopProgram program;
        const char* status;
        void (SysopPrograms::*run)();
    };
    static const Program programs[] = {
        {SysopProgram::ConfigEditor, "Entering to ZKConfig", &SysopPrograms::runConfigEditor},
        {SysopProgram::UserEditor, "Entering user editor", &SysopPrograms::runUserEditor},
        {SysopProgram::Designer, "Entering to ZKDesign", &SysopPrograms::runDesigner},
        {SysopProgram::DosShell, "Shelling to DOS", &SysopPrograms::runDosShell},
    };
    for (const Program& p : programs) {
        if (!s_.output.sysop.asked(p.program)) continue;
        if (p.program == SysopProgram::UserEditor) s_.users.currentUserRecord = 0;
        showStatus(p.status);
        const int x = s_.window.whereX(), y = s_.window.whereY();
        s_.window.wholeScreen();
        s_.state.waitingScreenActive = false;
        (s_.programs.*p.run)();
        s_.output.sysop.done(p.program);
        s_.state.waitingScreenActive = true;
        s_.window.define(MODEM_LEFT, MODEM_TOP, MODEM_RIGHT, MODEM_BOTTOM);
        s_.window.gotoXY(x, y);
    }
    s_.output.sysop.dropHotkeyCommand(); // hotkeys are for callers only
}

void CallCycle::answerCall() {
    pauseMs(static_cast<int64_t>(s_.config.config.answerDelay) * 1000);
    // The ring must still be there.
    const int64_t confirmUntil = s_.clock.monotonicMs() + 2000;
    bool seen = fossilRing(s_.link);
    while (!seen && s_.clock.monotonicMs() <= confirmUntil && !terminationRequested()) {
        fossilWait(s_.link, {}, std::min(confirmUntil + 1, s_.clock.monotonicMs() + 100));
        seen = fossilRing(s_.link);
    }
    if (!seen || terminationRequested()) return;
    // What the modem says to the answer; "NO CARRIER" means it gave up on
    // the call (the caller was gone), so carrier will not come.
    std::string reply;
    bool gaveUp = false;
    auto showReply = [&] {
        while (fossilDataReady(s_.link)) {
            const uint8_t b = fossilReadByte(s_.link);
            s_.window.write(b);
            reply += static_cast<char>(b);
            if (reply.size() > 64) reply.erase(0, reply.size() - 32);
            if (reply.find("CONNECT") != std::string::npos) s_.state.callConnected = true;
            if (reply.find("NO CARRIER") != std::string::npos) gaveUp = true;
        }
        return gaveUp;
    };
    showReply();
    reply.clear();
    gaveUp = false;
    fossilSendCommand(s_.link, s_.config.config.modemAnswer);
    s_.state.answered = true;
    s_.state.callConnected = false;
    const int64_t carrierUntil =
        s_.clock.monotonicMs() +
        (static_cast<int64_t>(s_.config.config.carrierWaitExtra) + 25) * 1000;
    while (!fossilCarrier(s_.link) && s_.clock.monotonicMs() < carrierUntil &&
           !terminationRequested()) {
        if (showReply()) break;
        s_.terminal.present();
        fossilWait(s_.link, {}, std::min(carrierUntil, s_.clock.monotonicMs() + 250));
    }
    showReply();
    if (fossilCarrier(s_.link)) s_.state.callConnected = true;
    s_.window.write("\r\n");
    logDroppedCalls();
}

void CallCycle::logDroppedCalls() {
    if (!s_.link.driver) return;
    const uint64_t dropped = s_.link.driver->stats().callsDropped;
    uint64_t& logged = s_.state.callsDroppedLogged;
    if (dropped < logged) logged = 0; // a new driver counts from 0
    for (; logged < dropped; ++logged)
        showStatus("Caller hung up before answer");
}

WaitOutcome CallCycle::waitForCall() {
    // 1.
    s_.state.waitingScreenActive = true;
    s_.users.currentUserRecord = 0;
    loadBoardValues(s_.store, s_.config.config);
    resetUserVariables(s_.store);
    loadConfig(s_.config, s_.node.startDir, s_.node.nodeNumber, s_.files);
    loadConfigValues(s_.store, s_.config.config, s_.node.nodeNumber);
    s_.nodeStatus.systemPath = s_.config.config.systemPath;
    s_.state.localLoginRequested = false;
    s_.state.exitRequested = false;
    s_.state.answered = false;
    s_.state.callConnected = false;

    // 2-3.
    s_.state.lastSecond = s_.clock.now().secondsOfDay();
    s_.state.idleSeconds = 0;
    if (checkEventDueNow()) return WaitOutcome::Event;

    // A key or something from the line ends each wait early.
    std::vector<pollfd> waitExtra;
    if (s_.terminal.keyboard().pollFd() >= 0)
        waitExtra.push_back({s_.terminal.keyboard().pollFd(), POLLIN, 0});
    // Events are looked for once each minute, at its first turn.
    int32_t checkedMinute = s_.state.lastSecond / 60;
    for (;;) {
        const DateTime dt = s_.clock.now();
        const int32_t now = dt.secondsOfDay();
        drawWaitingClock(s_.video, dt.hour, dt.minute, dt.second);
        if (now / 60 != checkedMinute) {
            checkedMinute = now / 60;
            if (checkEventDueNow()) return WaitOutcome::Event;
        }

        // Modem refresh after so many quiet minutes.
        if (s_.config.config.modemReinitMinutes != 0) {
            s_.state.lastSecond = correctForMidnight(s_.state.lastSecond, now);
            if (now != s_.state.lastSecond) {
                // The seconds since the last turn: with nobody looking, turns
                // may be a minute apart.
                s_.state.idleSeconds += now - s_.state.lastSecond;
                s_.state.lastSecond = now;
                if (s_.state.idleSeconds >=
                        static_cast<int64_t>(s_.config.config.modemReinitMinutes) * 60 &&
                    !fossilRing(s_.link)) {
                    fossilSendCommand(s_.link, s_.config.config.modemInit);
                    pauseMs(1000);
                    s_.state.idleSeconds = 0;
                }
            }
        }
        // Without carrier no call is answered, ring or not: a ring that
        // outlasts a failed answer is another caller, answered in turn.
        if (!fossilCarrier(s_.link)) {
            // Answered and connected, then gone before the session began.
            if (s_.state.answered && s_.state.callConnected)
                showStatus("Caller hung up before answer");
            s_.state.answered = false;
            s_.state.callConnected = false;
        }
        // Those the modem's own auto-answer (S0 > 0) took and found gone.
        logDroppedCalls();

        // The sysop's keys; each also goes to the modem.
        if (s_.terminal.keyboard().keyPressed()) {
            uint8_t key = s_.terminal.keyboard().readKey();
            if (key == 0) {
                key = s_.terminal.keyboard().readKey();
                const SysopRequest request = sysopKeyAction({0, key}).request;
                if (request == SysopRequest::Exit) s_.state.exitRequested = true;
                if (request == SysopRequest::LocalLogin) {
                    s_.state.localLoginRequested = true;
                    s_.output.ioMode = IO_LOCAL;
                }
                if (request == SysopRequest::Answer) {
                    if (fossilCarrier(s_.link))
                        s_.state.answered = true;
                    else
                        showStatus("Can`t answer - No carrier");
                }
            }
            fossilTransmit(s_.link, key);
        }
        if (fossilDataReady(s_.link)) s_.window.write(fossilReadByte(s_.link));
        if (fossilRing(s_.link) && !s_.state.answered) answerCall();
        serveWaitingSysopPrograms();
        if (terminationRequested()) s_.state.exitRequested = true;

        if (s_.state.localLoginRequested || s_.state.exitRequested ||
            (s_.state.answered && fossilCarrier(s_.link)))
            break;

        s_.terminal.present();
        fossilWait(s_.link, waitExtra, nextTurnMs());
    }

    pauseMs(1000);
    fossilPurgeInput(s_.link);
    fossilPurgeOutput(s_.link);
    return s_.state.exitRequested ? WaitOutcome::Exit : WaitOutcome::Session;
}

uint8_t CallCycle::detectEmulation() {
    // A time limit stands for the loop count: an ANSI terminal answers the
    // cursor position request within moments; silence means Avatar.
    constexpr int64_t ASK_AGAIN_MS = 1500, GIVE_UP_MS = 3000;
    const int64_t start = s_.clock.monotonicMs();
    std::string reply;
    bool askedAgain = false;
    fossilSendCommand(s_.link, "\x1b[6n");
    for (;;) {
        while (fossilDataReady(s_.link)) {
            uint8_t b = fossilReadByte(s_.link);
            if (reply.size() < 64) reply += static_cast<char>(b);
            if (b == 'R' && isCursorPositionReport(reply)) return 1;
        }
        const int64_t elapsed = s_.clock.monotonicMs() - start;
        if (elapsed >= GIVE_UP_MS || !fossilCarrier(s_.link) || terminationRequested()) return 2;
        if (!askedAgain && elapsed >= ASK_AGAIN_MS) {
            fossilSendCommand(s_.link, "\x1b[6n");
            askedAgain = true;
        }
        fossilWait(s_.link, {}, start + (askedAgain ? GIVE_UP_MS : ASK_AGAIN_MS));
    }
}

LineCharset CallCycle::detectCharset(bool ask, int64_t deadlineMs) {
    if (auto known = fossilKnownCharset(s_.link)) return *known;
    if (!ask) return LineCharset::Cp437;
    // From column 1, U+2500 takes one column on a UTF-8 terminal and three
    // on a CP437 one. Carriage return and blanks take the three away again,
    // which any terminal understands.
    fossilSendCommand(s_.link, "\r\xe2\x94\x80\x1b[6n");
    std::string reply;
    size_t from = 0;
    LineCharset found = LineCharset::Cp437;
    for (bool done = false; !done;) {
        while (fossilDataReady(s_.link) && reply.size() < 256) {
            reply += static_cast<char>(fossilReadByte(s_.link));
            // An earlier answer to the emulation question may come first.
            for (int col; (col = cursorReportColumn(reply, from)) != 0;) {
                if (col == 2) found = LineCharset::Utf8;
                if (col == 2 || col == 4) done = true;
            }
        }
        if (done || reply.size() >= 256 || s_.clock.monotonicMs() >= deadlineMs ||
            !fossilCarrier(s_.link) || terminationRequested())
            break;
        fossilWait(s_.link, {}, deadlineMs);
    }
    fossilSendCommand(s_.link, "\r   \r");
    return found;
}

} // namespace zk
