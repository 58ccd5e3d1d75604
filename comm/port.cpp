#include "comm/port.h"

#include <algorithm>
#include <cstring>

#include "comm/inherited_line.h"
#include "comm/serial_device.h"
#include "comm/telnet_modem.h"
#include "common/stops.h"
#include "platform/host_settings.h"
#include "platform/termination.h"

namespace zk {

uint8_t lineSettingsByte(uint16_t rate, uint8_t parity, uint8_t stopBits, uint8_t dataBits) {
    uint8_t code = 0x00; // 19200, also for every rate the code cannot express
    switch (rate) {
    case 300: code = 0x40; break;
    case 600: code = 0x60; break;
    case 1200: code = 0x80; break;
    case 2400: code = 0xA0; break;
    case 4800: code = 0xC0; break;
    case 9600: code = 0xE0; break;
    case 19200: code = 0x00; break;
    case 38400: code = 0x20; break;
    default: break;
    }
    uint8_t length = 0;
    switch (dataBits) {
    case 6: length = 1; break;
    case 7: length = 2; break;
    case 8: length = 3; break;
    default: break;
    }
    return static_cast<uint8_t>(code + parity + (stopBits == 2 ? 4 : 0) + length);
}

std::unique_ptr<PortDriver> makePortDriver(const PortSettings& port, Clock& clock,
                                           std::string& reason) {
    std::unique_ptr<PortDriver> d;
    switch (port.backend) {
    case PortBackend::None: reason = "no backend is set for this port"; return nullptr;
    case PortBackend::Telnet:
        d = std::make_unique<TelnetModem>(clock, port.address, port.fd);
        break;
    case PortBackend::Inherited: d = std::make_unique<InheritedLine>(clock, port.fd); break;
    case PortBackend::Serial: d = std::make_unique<SerialDevice>(clock, port.device); break;
    }
    if (!d) {
        reason = "unknown backend";
        return nullptr;
    }
    d->charsetChoice = port.charset;
    return d;
}

PortDriverFactory portDriverFactory(const HostSettings& settings, Clock& clock) {
    auto ports = settings.ports;
    return
        [ports, &clock](uint16_t fossilPort, std::string& reason) -> std::unique_ptr<PortDriver> {
            if (fossilPort >= ports.size()) {
                reason = "COM" + std::to_string(fossilPort + 1) + " does not exist";
                return nullptr;
            }
            auto driver = makePortDriver(ports[fossilPort], clock, reason);
            if (!driver) reason = "COM" + std::to_string(fossilPort + 1) + ": " + reason;
            return driver;
        };
}

namespace {

bool present(const FossilLink& link) {
    return link.fossilPresent && link.driver;
}

bool utf8Line(const FossilLink& link) {
    return link.charset == LineCharset::Utf8;
}

// CP437 bytes decoded from a UTF-8 line and not read yet.
bool receivedWaiting(const FossilLink& link) {
    return link.receivedPos < link.received.size();
}

// Decodes what the driver holds until a CP437 byte is there or the driver
// has nothing more.
void decodeReceived(FossilLink& link) {
    if (link.receivedPos >= link.received.size()) {
        link.received.clear();
        link.receivedPos = 0;
    }
    int b;
    while (!receivedWaiting(link) && (b = link.driver->receive()) >= 0)
        link.utf8In.take(static_cast<uint8_t>(b), link.received);
}

// The next byte from the line as the node reads it, or -1.
int receiveByte(FossilLink& link) {
    if (!utf8Line(link)) return link.driver->receive();
    decodeReceived(link);
    if (!receivedWaiting(link)) return -1;
    return static_cast<uint8_t>(link.received[link.receivedPos++]);
}

// One byte to the line as it is (fossilTransmit without the translation).
void transmitRaw(FossilLink& link, uint8_t b);

// A pause during which the port keeps moving bytes.
void servicedPause(FossilLink& link, int64_t ms) {
    int64_t deadline = link.clock.monotonicMs() + ms;
    if (!present(link)) {
        link.clock.wait({}, deadline);
        return;
    }
    std::vector<pollfd> fds;
    while (link.clock.monotonicMs() < deadline && !terminationRequested()) {
        link.driver->service();
        fds.clear();
        link.driver->addPollFds(fds);
        int64_t d = std::min(deadline, link.driver->nextEventMs());
        if (d == WAIT_FOREVER) d = deadline;
        link.clock.wait(fds, d);
    }
    link.driver->service();
}

} // namespace

void fossilKill(FossilLink& link) {
    if (link.killHook) link.killHook();
    // A hook that returns (a test's) still must not let the output go on.
    killStop();
}

void fossilSelectPort(FossilLink& link, uint16_t comPort) {
    link.fossilPort = static_cast<uint16_t>(comPort - 1);
}

bool fossilInit(FossilLink& link) {
    std::string reason;
    if (!link.driver && link.factory) link.driver = link.factory(link.fossilPort, reason);
    if (!link.driver) {
        link.fossilPresent = false;
        link.failure = reason.empty() ? "no driver for this port" : reason;
        return false;
    }
    link.fossilPresent = link.driver->open(reason);
    link.failure = link.fossilPresent ? "" : reason;
    link.stalled = false;
    return link.fossilPresent;
}

void fossilSetLine(FossilLink& link, uint16_t rate, uint8_t parity, uint8_t stopBits,
                   uint8_t dataBits) {
    if (!present(link)) return;
    link.driver->setLine(lineSettingsByte(rate, parity, stopBits, dataBits));
}

bool fossilDataReady(FossilLink& link) {
    if (!present(link)) return false;
    if (utf8Line(link)) {
        decodeReceived(link);
        if (receivedWaiting(link)) return true;
        link.driver->service();
        decodeReceived(link);
        return receivedWaiting(link);
    }
    if (link.driver->status() & STATUS_DATA_READY) return true;
    link.driver->service();
    return (link.driver->status() & STATUS_DATA_READY) != 0;
}

bool fossilDataBuffered(FossilLink& link) {
    if (!present(link)) return false;
    if (utf8Line(link)) {
        decodeReceived(link);
        return receivedWaiting(link);
    }
    return (link.driver->status() & STATUS_DATA_READY) != 0;
}

bool fossilInputWaiting(FossilLink& link) {
    return present(link) && (link.driver->status() & STATUS_DATA_READY) != 0;
}

uint8_t fossilReadByte(FossilLink& link) {
    fossilCheckKill(link);
    if (!present(link)) return 0;
    int b = receiveByte(link);
    if (b < 0) {
        // No byte after all: wait for one, but not past a hang-up or a
        // request to end.
        const bool hadCarrier = (link.driver->status() & STATUS_CARRIER) != 0;
        const int64_t deadline = link.clock.monotonicMs() + READ_BYTE_WAIT_MS;
        while (b < 0 && !terminationRequested() && fossilWait(link, {}, deadline) > 0 &&
               present(link)) {
            b = receiveByte(link);
            if (b < 0 && hadCarrier && !(link.driver->status() & STATUS_CARRIER)) break;
        }
        if (b < 0) return 0;
    }
    return b == 7 ? 255 : static_cast<uint8_t>(b);
}

void fossilTransmitByCall(FossilLink& link, uint8_t b) {
    if (link.translated && (*link.translated)[b]) {
        const LineGlyph& g = utf8LineGlyphs()[b];
        for (uint8_t i = 0; i < g.length; ++i)
            transmitRaw(link, g.bytes[i]);
        return;
    }
    transmitRaw(link, b);
}

namespace {

void transmitRaw(FossilLink& link, uint8_t b) {
    PortDriver* w = link.driver.get();
    if (w && link.fossilPresent && w->window.takes(b)) {
        *w->window.put++ = b;
        link.stalled = false;
        return;
    }
    if (!present(link)) return;
    PortDriver& d = *link.driver;
    if (d.transmit(b)) {
        link.stalled = false;
        return;
    }
    d.service();
    if (d.transmit(b)) {
        link.stalled = false;
        return;
    }
    if (link.stalled) return; // dropped: the line is still full
    std::vector<pollfd> fds;
    for (int attempt = 2; attempt < TRANSMIT_ATTEMPTS; ++attempt) {
        if (!(d.status() & STATUS_CARRIER)) return; // nobody to wait for
        if (terminationRequested()) break;          // the node is ending
        fds.clear();
        d.addPollFds(fds);
        link.clock.wait(fds, link.clock.monotonicMs() + TRANSMIT_RETRY_MS);
        d.service();
        if (d.transmit(b)) return;
    }
    link.stalled = true;
}

} // namespace

size_t TransmitWindow::plainPrefix(const uint8_t* p, size_t n) const {
    if (specials > specialList.size()) {
        size_t i = 0;
        while (i < n && !special[p[i]])
            ++i;
        return i;
    }
    for (uint8_t k = 0; k < specials && n > 0; ++k)
        if (const void* at = std::memchr(p, specialList[k], n))
            n = static_cast<size_t>(static_cast<const uint8_t*>(at) - p);
    return n;
}

namespace {

// Each CP437 byte's glyph for a UTF-8 line in four bytes: the glyph's
// bytes, and its length last.
struct GlyphQuads {
    std::array<std::array<uint8_t, 4>, 256> quad{};
    GlyphQuads() {
        const auto& glyphs = utf8LineGlyphs();
        for (size_t b = 0; b < 256; ++b) {
            const LineGlyph& g = glyphs[b];
            quad[b] = {g.bytes[0], g.bytes[1], g.bytes[2], g.length};
        }
    }
};

const std::array<std::array<uint8_t, 4>, 256>& glyphQuads() {
    static const GlyphQuads quads;
    return quads.quad;
}

} // namespace

size_t TransmitWindow::putGlyphs(const uint8_t* p, size_t n) {
    const auto& quads = glyphQuads();
    uint8_t* out = put;
    size_t i = 0;
    if (!glyphSpecial) {
        // No glyph has a special byte but a special byte itself (telnet's
        // 255 is never part of one). Each glyph is one store of four bytes,
        // the bytes past its length written over by the next; four glyphs
        // at a time, so each store's place is worked out apart from the
        // others' and not byte after byte.
        // Four glyphs take at most 12 bytes and the last store 4 past its 9th.
        for (; i + 4 <= n && limit - out >= 16; i += 4) {
            const auto& q0 = quads[p[i]];
            const auto& q1 = quads[p[i + 1]];
            const auto& q2 = quads[p[i + 2]];
            const auto& q3 = quads[p[i + 3]];
            // One test for the four, not four branches.
            if ((int{special[p[i]]} | int{special[p[i + 1]]} | int{special[p[i + 2]]} |
                 int{special[p[i + 3]]}) != 0)
                break;
            const size_t l0 = q0[3], l01 = l0 + q1[3], l012 = l01 + q2[3];
            std::memcpy(out, q0.data(), 4);
            std::memcpy(out + l0, q1.data(), 4);
            std::memcpy(out + l01, q2.data(), 4);
            std::memcpy(out + l012, q3.data(), 4);
            out += l012 + q3[3];
        }
        for (; i < n && limit - out >= 4; ++i) {
            if (special[p[i]]) break;
            const auto& q = quads[p[i]];
            std::memcpy(out, q.data(), 4);
            out += q[3];
        }
    }
    // The window's last bytes, and glyphs that may hold a special byte.
    for (; i < n; ++i) {
        const auto& q = quads[p[i]];
        const size_t length = q[3];
        if (static_cast<size_t>(limit - out) < length) break;
        bool anySpecial = false;
        for (size_t k = 0; k < length; ++k)
            anySpecial = anySpecial || special[q[k]];
        if (anySpecial) break;
        std::memcpy(out, q.data(), length);
        out += length;
    }
    put = out;
    return i;
}

namespace {

// Puts what the open window takes of n bytes from p (at most n): plain
// bytes copied, a UTF-8 line's as their glyphs. 0: the next byte goes by call.
size_t putInWindow(TransmitWindow& w, const uint8_t* p, size_t n,
                   const std::array<bool, 256>* translated) {
    if (translated) return w.putGlyphs(p, n);
    n = w.plainPrefix(p, std::min(n, static_cast<size_t>(w.limit - w.put)));
    std::memcpy(w.put, p, n);
    w.put += n;
    return n;
}

} // namespace

void fossilTransmitBytes(FossilLink& link, std::span<const uint8_t> bytes) {
    fossilCheckKill(link);
    const std::array<bool, 256>* translated = link.translated;
    size_t i = 0;
    while (i < bytes.size()) {
        PortDriver* d = link.driver.get();
        if (d && link.fossilPresent && d->window.put < d->window.limit) {
            const size_t n = putInWindow(d->window, bytes.data() + i, bytes.size() - i, translated);
            if (n > 0) {
                i += n;
                link.stalled = false;
                continue;
            }
        }
        fossilTransmitByCall(link, bytes[i++]);
    }
}

size_t fossilTransmitWhileCarrier(FossilLink& link, std::span<const uint8_t> bytes) {
    fossilCheckKill(link);
    const std::array<bool, 256>* translated = link.translated;
    size_t i = 0;
    // The carrier was looked at for bytes[i] (at first by the caller).
    bool looked = true;
    while (i < bytes.size()) {
        PortDriver* d = link.driver.get();
        if (d && link.fossilPresent && d->window.put < d->window.limit) {
            // Each byte after the first of the stretch takes one check of
            // the credit, as fossilCarrier would.
            TransmitWindow& w = d->window;
            const size_t credit = (w.carrier ? w.carrierCredit : 0) + (looked ? 1 : 0);
            const size_t n =
                putInWindow(w, bytes.data() + i, std::min(credit, bytes.size() - i), translated);
            if (n > 0) {
                w.carrierCredit -= static_cast<uint32_t>(n - (looked ? 1 : 0));
                i += n;
                looked = false;
                link.stalled = false;
                continue;
            }
        }
        if (!looked && !fossilCarrier(link)) break;
        fossilTransmit(link, bytes[i++]);
        looked = false;
    }
    return i;
}

void fossilSendCommand(FossilLink& link, std::string_view s) {
    for (char c : s) {
        if (c == '~')
            servicedPause(link, 500);
        else
            fossilTransmit(link, static_cast<uint8_t>(c));
    }
}

bool fossilCarrierByCall(FossilLink& link) {
    return present(link) && (link.driver->status() & STATUS_CARRIER) != 0;
}

bool fossilRing(FossilLink& link) {
    if (link.keyboardFlags && link.keyboardFlags() == CTRL_ALT_FLAGS) return true;
    return present(link) && (link.driver->status() & STATUS_RING) != 0;
}

bool fossilOutputDrained(FossilLink& link) {
    if (!present(link)) return true;
    if (!(link.driver->status() & STATUS_CARRIER)) return true;
    link.driver->service();
    uint16_t s = link.driver->status();
    return !(s & STATUS_CARRIER) || (s & STATUS_TX_EMPTY) != 0;
}

void fossilLowerDtr(FossilLink& link) {
    if (present(link)) link.driver->setDtr(false);
}

void fossilRaiseDtr(FossilLink& link) {
    if (present(link)) link.driver->setDtr(true);
}

void fossilDeinit(FossilLink& link) {
    if (!present(link)) return;
    link.driver->setDtr(false);
    link.driver->close();
    link.fossilPresent = false;
}

void fossilPurgeOutput(FossilLink& link) {
    // Output a display let go on its way counts as sent: it is not thrown away.
    fossilFinishDrain(link);
    if (present(link)) link.driver->purgeOutput();
}

void fossilPurgeInput(FossilLink& link) {
    link.utf8In.reset();
    link.received.clear();
    link.receivedPos = 0;
    if (present(link)) link.driver->purgeInput();
}

void fossilSetCharset(FossilLink& link, LineCharset charset) {
    link.charset = charset;
    link.translated = charset == LineCharset::Utf8 ? &utf8LineTranslated() : nullptr;
    link.utf8In.reset();
    link.received.clear();
    link.receivedPos = 0;
}

std::optional<LineCharset> fossilKnownCharset(FossilLink& link) {
    if (!link.driver) return std::nullopt;
    switch (link.driver->charsetChoice) {
    case CharsetChoice::Cp437: return LineCharset::Cp437;
    case CharsetChoice::Utf8: return LineCharset::Utf8;
    case CharsetChoice::Auto: break;
    }
    return link.driver->announcedCharset();
}

std::optional<CallerWindow> fossilCallerWindow(FossilLink& link) {
    if (!present(link)) return std::nullopt;
    return link.driver->callerWindow();
}

int32_t fossilCurrentRate(FossilLink& link) {
    return rateOfSettings(link.driver ? link.driver->lineSettings() : 0);
}

bool fossilHangUp(FossilLink& link, std::string_view command) {
    fossilLowerDtr(link);
    servicedPause(link, 600);
    fossilRaiseDtr(link);
    if (fossilCarrier(link)) {
        fossilSendCommand(link, "+++");
        servicedPause(link, 3000);
        fossilSendCommand(link, command);
        servicedPause(link, 3000);
    }
    return !fossilCarrier(link);
}

int fossilWait(FossilLink& link, std::span<pollfd> extra, int64_t deadlineMs) {
    if (!present(link)) return link.clock.wait(extra, deadlineMs);
    PortDriver& d = *link.driver;
    const uint16_t LINE = STATUS_CARRIER | STATUS_RING;
    // Before the first service: a size that arrives with it is news too.
    const std::optional<CallerWindow> window = d.callerWindow();
    // Input that is already there makes the line readable: the poll below
    // returns at once and the service after it reads.
    d.flush();
    const uint16_t first = d.status();
    uint16_t before = first & LINE;
    // What a display left on its way has gone with the flush (or waits for
    // the line, which this wait serves).
    if (first & STATUS_TX_EMPTY) link.drainDue = false;
    std::vector<pollfd> fds;
    if (receivedWaiting(link)) return 1;
    for (;;) {
        uint16_t s = d.status();
        if ((s & STATUS_DATA_READY) || (s & LINE) != before || d.callerWindow() != window) return 1;
        fds.assign(extra.begin(), extra.end());
        d.addPollFds(fds);
        int64_t until = deadlineMs;
        int64_t event = d.nextEventMs();
        if (event != WAIT_FOREVER && (until == WAIT_FOREVER || event < until)) until = event;
        int rc = link.clock.wait(fds, until);
        int ready = 0;
        for (size_t i = 0; i < extra.size(); ++i) {
            extra[i].revents = fds[i].revents;
            if (fds[i].revents) ++ready;
        }
        d.service();
        if (ready) return ready;
        if (terminationRequested()) {
            s = d.status();
            return ((s & STATUS_DATA_READY) || (s & LINE) != before) ? 1 : 0;
        }
        if (rc == 0 && deadlineMs != WAIT_FOREVER && link.clock.monotonicMs() >= deadlineMs) {
            s = d.status();
            return ((s & STATUS_DATA_READY) || (s & LINE) != before) ? 1 : 0;
        }
    }
}

void fossilDrainSoon(FossilLink& link) {
    link.drainDue = present(link) && !(link.driver->status() & STATUS_TX_EMPTY);
}

void fossilFinishDrain(FossilLink& link) {
    if (!link.drainDue) return;
    link.drainDue = false;
    if (!present(link) || (link.driver->status() & STATUS_TX_EMPTY)) return;
    fossilWaitOutputDrained(link);
}

bool fossilWaitOutputDrained(FossilLink& link, int64_t deadlineMs) {
    link.drainDue = false;
    if (fossilOutputDrained(link)) return true;
    PortDriver& d = *link.driver;
    std::vector<pollfd> fds;
    size_t lastPending = d.stats().bytesWritten;
    int idle = 0;
    while (!fossilOutputDrained(link)) {
        if (deadlineMs != WAIT_FOREVER && link.clock.monotonicMs() >= deadlineMs) return false;
        if (terminationRequested()) return false;
        fds.clear();
        d.addPollFds(fds);
        int64_t until = link.clock.monotonicMs() + TRANSMIT_RETRY_MS;
        if (deadlineMs != WAIT_FOREVER) until = std::min(until, deadlineMs);
        link.clock.wait(fds, until);
        d.service();
        size_t written = d.stats().bytesWritten;
        if (written != lastPending) {
            lastPending = written;
            idle = 0;
        } else if (++idle >= TRANSMIT_ATTEMPTS) {
            link.stalled = true;
            return false;
        }
    }
    return true;
}

} // namespace zk
