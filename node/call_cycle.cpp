#include "node/call_cycle.h"

#include "common/strings.h"
#include "node/node.h"
#include "node/node_hooks.h"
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

void Node::pauseMs(int64_t ms) {
    present();
    clock_.pauseMs(ms);
}

void Node::showStatus(std::string_view text) {
    zk::showStatus(status_, window_, log_, text);
    // Headless, the status messages are what a service manager sees.
    if (lines_.echo()) lines_.echoOnly(text);
}

void Node::modemWindowWrite(uint8_t b) {
    window_.write(b);
}

bool Node::checkEventDueNow() {
    if (!checkEventDue(events_, config_.config.events, clock_.now())) return false;
    state_.eventNumber = events_.eventNumber;
    saveConfig(config_, state_.startDir, files_);
    return true;
}

void Node::initModem() {
    showStatus("Initializing Modem...");
    fossilSendCommand(link_, config_.config.modemInit);
    cycle_.modemReply.clear();
    // Collect the reply until the modem has been quiet for about three seconds.
    int64_t quietUntil = clock_.monotonicMs() + 3000;
    for (;;) {
        while (fossilDataReady(link_)) {
            uint8_t b = fossilReadByte(link_);
            if (cycle_.modemReply.size() < MAX_TEXT) cycle_.modemReply += static_cast<char>(b);
            modemWindowWrite(b);
            quietUntil = clock_.monotonicMs() + 3000;
        }
        if (clock_.monotonicMs() >= quietUntil || terminationRequested()) break;
        present();
        fossilWait(link_, {}, quietUntil);
    }
    const bool ok = cycle_.modemReply.find("OK") != std::string::npos &&
                    cycle_.modemReply.find("ERROR") == std::string::npos;
    showStatus(ok ? "Success !" : "Failure !");
}

void Node::serveWaitingSysopPrograms() {
    struct Program {
        uint8_t OutputState::*flag;
        const char* status;
        void (NodeHooks::*run)();
    };
    static const Program programs[] = {
        {&OutputState::pendingConfigEditor, "Entering to ZKConfig", &NodeHooks::runConfigEditor},
        {&OutputState::pendingUserEditor, "Entering user editor", &NodeHooks::runUserEditor},
        {&OutputState::pendingDesigner, "Entering to ZKDesign", &NodeHooks::runDesigner},
        {&OutputState::pendingDosShell, "Shelling to DOS", &NodeHooks::runDosShell},
    };
    for (const Program& p : programs) {
        if (!(output_.*p.flag)) continue;
        if (p.flag == &OutputState::pendingUserEditor) users_.currentUserRecord = 0;
        showStatus(p.status);
        const int x = window_.whereX(), y = window_.whereY();
        window_.wholeScreen();
        cycle_.waitingScreenActive = false;
        ((*nodeHooks_).*p.run)();
        output_.*p.flag = 0;
        cycle_.waitingScreenActive = true;
        window_.define(MODEM_LEFT, MODEM_TOP, MODEM_RIGHT, MODEM_BOTTOM);
        window_.gotoXY(x, y);
    }
    output_.pendingHotkeyCommand.clear(); // hotkeys are for callers only
}

void Node::answerCall() {
    pauseMs(static_cast<int64_t>(config_.config.answerDelay) * 1000);
    // The ring must still be there.
    const int64_t confirmUntil = clock_.monotonicMs() + 2000;
    bool seen = fossilRing(link_);
    while (!seen && clock_.monotonicMs() <= confirmUntil && !terminationRequested()) {
        fossilWait(link_, {}, std::min(confirmUntil + 1, clock_.monotonicMs() + 100));
        seen = fossilRing(link_);
    }
    if (!seen || terminationRequested()) return;
    // What the modem says to the answer; "NO CARRIER" means it gave up on
    // the call (the caller was gone), so carrier will not come.
    std::string reply;
    bool gaveUp = false;
    auto showReply = [&] {
        while (fossilDataReady(link_)) {
            const uint8_t b = fossilReadByte(link_);
            modemWindowWrite(b);
            reply += static_cast<char>(b);
            if (reply.size() > 64) reply.erase(0, reply.size() - 32);
            if (reply.find("CONNECT") != std::string::npos) cycle_.callConnected = true;
            if (reply.find("NO CARRIER") != std::string::npos) gaveUp = true;
        }
        return gaveUp;
    };
    showReply();
    reply.clear();
    gaveUp = false;
    const uint64_t droppedBefore = link_.driver ? link_.driver->stats().callsDropped : 0;
    fossilSendCommand(link_, config_.config.modemAnswer);
    cycle_.answered = true;
    cycle_.callConnected = false;
    const int64_t carrierUntil =
        clock_.monotonicMs() + (static_cast<int64_t>(config_.config.carrierWaitExtra) + 25) * 1000;
    while (!fossilCarrier(link_) && clock_.monotonicMs() < carrierUntil &&
           !terminationRequested()) {
        if (showReply()) break;
        present();
        fossilWait(link_, {}, std::min(carrierUntil, clock_.monotonicMs() + 250));
    }
    showReply();
    if (fossilCarrier(link_)) cycle_.callConnected = true;
    window_.write("\r\n");
    const uint64_t dropped =
        (link_.driver ? link_.driver->stats().callsDropped : 0) - droppedBefore;
    for (uint64_t i = 0; i < dropped; ++i)
        showStatus("Caller hung up before answer");
}

WaitOutcome Node::waitForCall() {
    // 1.
    cycle_.waitingScreenActive = true;
    users_.currentUserRecord = 0;
    loadBoardValues(store_, config_.config);
    resetUserVariables(store_);
    loadConfig(config_, state_.startDir, state_.nodeNumber, files_);
    loadConfigValues(store_, config_.config, state_.nodeNumber);
    nodeStatus_.systemPath = config_.config.systemPath;
    cycle_.localLoginRequested = false;
    cycle_.exitRequested = false;
    cycle_.answered = false;
    cycle_.callConnected = false;

    // 2-3.
    cycle_.lastSecond = clock_.now().secondsOfDay();
    cycle_.idleSeconds = 0;
    if (checkEventDueNow()) return WaitOutcome::Event;

    for (;;) {
        const DateTime dt = clock_.now();
        const int32_t now = dt.secondsOfDay();
        drawWaitingClock(video_, dt.hour, dt.minute, dt.second);
        if (dt.second == 0 && checkEventDueNow()) return WaitOutcome::Event;

        // Modem refresh after so many quiet minutes.
        if (config_.config.modemReinitMinutes != 0) {
            cycle_.lastSecond = correctForMidnight(cycle_.lastSecond, now);
            if (now != cycle_.lastSecond) {
                ++cycle_.idleSeconds;
                cycle_.lastSecond = now;
                if (cycle_.idleSeconds ==
                        static_cast<int64_t>(config_.config.modemReinitMinutes) * 60 &&
                    !fossilRing(link_)) {
                    fossilSendCommand(link_, config_.config.modemInit);
                    pauseMs(1000);
                    cycle_.idleSeconds = 0;
                }
            }
        }
        // Without carrier no call is answered, ring or not: a ring that
        // outlasts a failed answer is another caller, answered in turn.
        if (!fossilCarrier(link_)) {
            // Answered and connected, then gone before the session began.
            if (cycle_.answered && cycle_.callConnected) showStatus("Caller hung up before answer");
            cycle_.answered = false;
            cycle_.callConnected = false;
        }

        // The sysop's keys; each also goes to the modem.
        if (keyboard_->keyPressed()) {
            uint8_t key = keyboard_->readKey();
            if (key == 0) {
                key = keyboard_->readKey();
                const SysopRequest request = sysopKeyAction({0, key}).request;
                if (request == SysopRequest::Exit) cycle_.exitRequested = true;
                if (request == SysopRequest::LocalLogin) {
                    cycle_.localLoginRequested = true;
                    output_.ioMode = IO_LOCAL;
                }
                if (request == SysopRequest::Answer) {
                    if (fossilCarrier(link_))
                        cycle_.answered = true;
                    else
                        showStatus("Can`t answer - No carrier");
                }
            }
            fossilTransmit(link_, key);
        }
        if (fossilDataReady(link_)) modemWindowWrite(fossilReadByte(link_));
        if (fossilRing(link_) && !cycle_.answered) answerCall();
        serveWaitingSysopPrograms();
        if (terminationRequested()) cycle_.exitRequested = true;

        if (cycle_.localLoginRequested || cycle_.exitRequested ||
            (cycle_.answered && fossilCarrier(link_)))
            break;

        present();
        // Until the next second, a key, or something from the line.
        std::vector<pollfd> extra;
        if (keyboard_->pollFd() >= 0) extra.push_back({keyboard_->pollFd(), POLLIN, 0});
        const DateTime later = clock_.now();
        fossilWait(link_, extra, clock_.monotonicMs() + 1000 - later.hundredths * 10);
    }

    pauseMs(1000);
    fossilPurgeInput(link_);
    fossilPurgeOutput(link_);
    return cycle_.exitRequested ? WaitOutcome::Exit : WaitOutcome::Session;
}

uint8_t Node::detectEmulation() {
    // A time limit stands for the loop count: an ANSI terminal answers the
    // cursor position request within moments; silence means Avatar.
    constexpr int64_t ASK_AGAIN_MS = 1500, GIVE_UP_MS = 3000;
    const int64_t start = clock_.monotonicMs();
    std::string reply;
    bool askedAgain = false;
    fossilSendCommand(link_, "\x1b[6n");
    for (;;) {
        while (fossilDataReady(link_)) {
            uint8_t b = fossilReadByte(link_);
            if (reply.size() < 64) reply += static_cast<char>(b);
            if (b == 'R' && isCursorPositionReport(reply)) return 1;
        }
        const int64_t elapsed = clock_.monotonicMs() - start;
        if (elapsed >= GIVE_UP_MS || !fossilCarrier(link_) || terminationRequested()) return 2;
        if (!askedAgain && elapsed >= ASK_AGAIN_MS) {
            fossilSendCommand(link_, "\x1b[6n");
            askedAgain = true;
        }
        fossilWait(link_, {}, start + (askedAgain ? GIVE_UP_MS : ASK_AGAIN_MS));
    }
}

} // namespace zk
