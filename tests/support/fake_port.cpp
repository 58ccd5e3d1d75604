/*
 * Plays a port from plain fields that the test sets and reads. Bytes queued in input come out of
 * receive(); transmit() records what it takes and, with autoDrain off, counts it as pending for
 * status() and stats().
 */
#include "tests/support/fake_port.h"

namespace zk {

bool FakePort::open(std::string& reason) {
    ++openCalls;
    if (!openFailure.empty()) {
        reason = openFailure;
        return false;
    }
    isOpen = true;
    dtr = true;
    return true;
}

void FakePort::close() {
    ++closeCalls;
    isOpen = false;
}

uint16_t FakePort::status() {
    uint16_t s = STATUS_ALWAYS | STATUS_TX_ROOM;
    if (!input.empty()) s |= STATUS_DATA_READY;
    if (autoDrain || pendingOutput == 0) s |= STATUS_TX_EMPTY;
    if (carrier) s |= STATUS_CARRIER;
    if (ring) s |= STATUS_RING;
    return s;
}

int FakePort::receive() {
    if (input.empty()) return -1;
    uint8_t b = input.front();
    input.pop_front();
    return b;
}

bool FakePort::transmit(uint8_t b) {
    if (refuseTransmits != 0) {
        // A count of 2 refuses two calls and takes the third; a negative count never runs down.
        if (refuseTransmits > 0) --refuseTransmits;
        return false;
    }
    sent.push_back(static_cast<char>(b));
    ++written_;
    if (!autoDrain) ++pendingOutput;
    if (onTransmit) onTransmit(b);
    return true;
}

void FakePort::setDtr(bool on) {
    dtrChanges.push_back(on);
    // Only the fall from raised to lowered hangs up; raising DTR again does not restore the
    // carrier.
    if (!on && dtr && dtrHangsUp) carrier = false;
    dtr = on;
}

PortStats FakePort::stats() const {
    PortStats s;
    s.bytesWritten = autoDrain ? written_ : written_ - pendingOutput;
    return s;
}

FakePort& useFakePort(FossilLink& link) {
    auto port = std::make_unique<FakePort>();
    FakePort& ref = *port;
    // The link owns the port from here on; moving the pointer leaves the object in place, so ref
    // stays good.
    link.driver = std::move(port);
    fossilInit(link);
    return ref;
}

} // namespace zk
