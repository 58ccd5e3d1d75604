#include "engine/key_input.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

#include "comm/port.h"
#include "common/config_record.h"

namespace zk {

namespace {

constexpr int32_t SECONDS_PER_DAY = 86400;
// The inactivity warning comes this long before the limit.
constexpr int32_t WARNING_LEAD = 60;
constexpr int32_t WARNING_GAP = 10;
constexpr uint8_t AT_SIGN = '@';

} // namespace

uint8_t ansiCursorScanCode(uint8_t final) {
    switch (final) {
    case 'A': return scan::UP;
    case 'B': return scan::DOWN;
    case 'C': return scan::RIGHT;
    case 'D': return scan::LEFT;
    case 'H': return scan::HOME;
    case 'K': return scan::END;
    default: return 0;
    }
}

bool KeyInput::anyRequestPending() const {
    return out_.state.sysop.waiting();
}

void KeyInput::resetForCall() {
    state_.idleHangUp = 0;
    state_.localKey = NO_KEY;
    state_.remoteKey = NO_KEY;
    out_.state.pendingKey = NO_PENDING_KEY;
}

int KeyInput::waitForByte(int64_t ms) {
    const int64_t deadline = clock_.monotonicMs() + ms;
    for (;;) {
        if (fossilDataReady(out_.link)) return fossilReadByte(out_.link);
        if (clock_.monotonicMs() >= deadline || !fossilCarrier(out_.link) || terminationRequested())
            return -1;
        // In slices of a second at most: a node asked to stop is noticed
        // even by a wait that no signal wakes.
        fossilWait(out_.link, {}, std::min(deadline, clock_.monotonicMs() + 1000));
    }
}

void KeyInput::waitForInput() {
    // Wake at the next second at the latest: the clock, the inactivity
    // limit and the minute charge are looked at once a second.
    const int64_t deadline = clock_.monotonicMs() + 1000 - clock_.now().hundredths * 10;
    pollfd keyboard{keyboard_.pollFd(), POLLIN, 0};
    std::span<pollfd> fds(&keyboard, keyboard.fd >= 0 ? 1 : 0);
    const OutputState& s = out_.state;
    bool watchPort = (s.ioMode & IO_REMOTE) && !(s.ioMode & IO_CALLER_SHUT);
    // A shut caller's bytes stay unread; waiting on them would never rest.
    if (watchPort || !fossilDataReady(out_.link))
        fossilWait(out_.link, fds, deadline);
    else
        clock_.wait(fds, deadline);
}

uint8_t KeyInput::readCallerKey() {
    OutputState& o = out_.state;
    KeyInputState& k = state_;
    k.localKey = NO_KEY;
    k.remoteKey = o.pendingKey;
    o.pendingKey = NO_PENDING_KEY;
    bool idleWarned = false;
    int32_t idleStart = now();
    int32_t warnStart = -1;

    while (k.localKey == NO_KEY && k.remoteKey == NO_KEY &&
           (callerIsLocal() || fossilCarrier(out_.link))) {
        fossilCheckKill(out_.link);
        // Each turn follows a wait: the clock is looked at now.
        out_.hooks.clockMayHaveMoved();
        out_.hooks.advanceSessionClock();
        out_.hooks.refreshStatusLine();

        if (anyRequestPending()) {
            serveSysopRequests(out_);
            idleStart = now();
        }
        // Read after the sysop's program: a time before it would be taken
        // for a day passed since the idle time began again.
        const int32_t t = now();

        noteCarrierLoss(out_);

        if (out_.config.inactivityMinutes != 0) {
            if (idleStart > t) idleStart -= SECONDS_PER_DAY; // midnight passed
            if (t - idleStart >= inactivityLimit_ - WARNING_LEAD) {
                if (warnStart == -1) warnStart = t;
                if (std::abs(t - warnStart) >= WARNING_GAP) {
                    if (!idleWarned) {
                        if (showMessage) showMessage(MSG_INACTIVITY);
                        outString(out_, "\r\n");
                        idleWarned = true;
                    }
                    if (t - idleStart >= inactivityLimit_) {
                        k.idleHangUp = 1;
                        o.endSession();
                    }
                }
            } else {
                warnStart = 0;
            }
        }

        if (o.sessionEnded()) k.localKey = KEY_ENTER;
        if (out_.hooks.minutesLeft() <= 0) k.localKey = KEY_ENTER;

        checkTimeWarning(out_);

        // A key already decided by the session's end is not replaced.
        if (k.localKey == NO_KEY) {
            // Only what the driver holds: asking the line is the wait's
            // business, which returns at once when the line has input.
            if ((o.ioMode & IO_REMOTE) && !(o.ioMode & IO_CALLER_SHUT) &&
                fossilDataBuffered(out_.link))
                k.remoteKey = fossilReadByte(out_.link);
            else if ((o.ioMode & IO_LOCAL) && keyboard_.keyPressed()) {
                // A key that has just asked for a sysop program is not the
                // flow's: the program runs first and empties the keyboard.
                if (anyRequestPending()) continue;
                k.localKey = keyboard_.readKey();
            }
        }

        // Callers cannot type the lead character of variable references.
        if (k.remoteKey == AT_SIGN) k.remoteKey = NO_KEY;
        if (k.localKey == AT_SIGN) k.localKey = NO_KEY;

        if (k.remoteKey == KEY_ESC) {
            int second = waitForByte(ESC_SEQUENCE_WAIT_MS);
            if (second < 0) return KEY_ESC;
            if (second != '[') {
                if (second != AT_SIGN) o.pendingKey = static_cast<uint8_t>(second);
                return KEY_ESC;
            }
            int third = waitForByte(ESC_SEQUENCE_WAIT_MS);
            if (third < 0) {
                o.pendingKey = '[';
                return KEY_ESC;
            }
            k.remoteKey = 0;
            o.pendingKey = ansiCursorScanCode(static_cast<uint8_t>(third));
        }

        if (k.localKey == NO_KEY && k.remoteKey == NO_KEY) waitForInput();
    }

    if (noteCarrierLoss(out_)) {
        k.localKey = KEY_ENTER;
        k.remoteKey = KEY_ENTER;
    }
    return k.remoteKey != NO_KEY ? k.remoteKey : k.localKey;
}

} // namespace zk
