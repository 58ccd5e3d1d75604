#include "node/door_line.h"

#include <poll.h>

#include <algorithm>

#include "comm/output.h"
#include "engine/session_parts.h"
#include "node/session_runner.h"
#include "platform/termination.h"

namespace zk {

namespace {

// While the line is full, it is looked at again this often.
constexpr int64_t ROOM_SLICE_MS = 5;

} // namespace

NodeDoorLine::NodeDoorLine(Clock& clock, FossilLink& link, bool portOpen, SysopTerminal& terminal,
                           SessionParts& session, SessionRunner& runner)
    : clock_(clock), link_(link), portOpen_(portOpen), terminal_(terminal), session_(session),
      runner_(runner), lastInput_(clock.monotonicMs()) {}

bool NodeDoorLine::remote() const {
    return portOpen_ && (session_.output.ioMode & IO_REMOTE);
}

bool NodeDoorLine::roomOnLine() {
    PortDriver* d = link_.driver.get();
    if (!d || !link_.fossilPresent) return true;
    d->service();
    return (d->status() & STATUS_TX_ROOM) != 0;
}

// The clocks below show the sysop's screen before they block.
void NodeDoorLine::wait(std::vector<pollfd>& fds, int64_t deadlineMs, bool wantRoom) {
    Keyboard& kb = terminal_.keyboard();
    // A window size that came in since the relay looked is for the relay
    // now (once: a relay that does not ask again is not woken for ever).
    if (auto window = fossilCallerWindow(link_); window != window_) {
        window_ = window;
        return;
    }
    const size_t own = fds.size();
    // A key already in the buffer keeps the descriptor unread: not watched.
    if (kb.pollFd() >= 0 && !kb.keyPressed()) fds.push_back(pollfd{kb.pollFd(), POLLIN, 0});
    if (!remote()) {
        clock_.wait(fds, deadlineMs);
    } else if (wantRoom) {
        // Until the line has room again; the driver drains meanwhile.
        while (clock_.monotonicMs() < deadlineMs && !terminationRequested()) {
            if (roomOnLine() || fossilDataReady(link_) || !fossilCarrier(link_)) break;
            if (fossilWait(link_, fds, std::min(deadlineMs, clock_.monotonicMs() + ROOM_SLICE_MS)) >
                0)
                break;
        }
    } else {
        fossilWait(link_, fds, deadlineMs);
    }
    fds.resize(own);
    // The session clock reads the time once in many calls, and at once
    // after a wait: the door's limits are checked right after this one.
    runner_.clockMayHaveMoved();
}

size_t NodeDoorLine::outputRoom() {
    if (!remote() || !fossilCarrier(link_)) return DOOR_OUTPUT_CHUNK;
    return roomOnLine() ? DOOR_OUTPUT_CHUNK : 0;
}

void NodeDoorLine::toCaller(std::span<const uint8_t> bytes) {
    const bool toLine = remote() && fossilCarrier(link_);
    const bool toScreen = (session_.output.ioMode & IO_LOCAL) != 0;
    for (uint8_t b : bytes) {
        if (toLine) fossilTransmit(link_, b);
        if (toScreen) session_.console.consoleChar(b);
    }
    terminal_.display().flush();
}

void NodeDoorLine::takeInput(std::string& out, size_t max) {
    const size_t before = out.size();
    if (remote() && !(session_.output.ioMode & IO_CALLER_SHUT)) {
        while (out.size() - before < max && fossilDataReady(link_)) {
            const uint8_t b = fossilReadByte(link_);
            // A terminal's Enter is CR LF or CR NUL; the door gets the CR.
            if ((b == '\n' || b == 0) && lastWasCr_) {
                lastWasCr_ = false;
                continue;
            }
            lastWasCr_ = b == '\r';
            out += static_cast<char>(b);
        }
    }
    KeyCode key;
    while (out.size() - before < max && terminal_.keyboard().takeKey(key))
        if (!key.extended()) out += static_cast<char>(key.ascii);
    if (out.size() != before) lastInput_ = clock_.monotonicMs();
}

PtySize NodeDoorLine::windowSize() {
    window_ = fossilCallerWindow(link_);
    if (!window_) return DOOR_DEFAULT_SIZE;
    return doorPtySize(window_->columns, window_->rows);
}

bool NodeDoorLine::mustEnd() {
    fossilCheckKill(link_);
    runner_.advanceSessionClock();
    runner_.refreshStatusLine();
    OutputState& o = session_.output;
    noteCarrierLoss(session_.out);
    if (o.sessionEnded() || terminationRequested()) return true;
    if (runner_.running && runner_.timeLeft() <= 0) return true;
    const int32_t limit = runner_.clock.inactivityLimit;
    if (session_.services.config.inactivityMinutes != 0 && limit > 0 &&
        clock_.monotonicMs() - lastInput_ >= int64_t{limit} * 1000) {
        session_.keyState.idleHangUp = 1;
        o.endSession();
        return true;
    }
    return false;
}

} // namespace zk
