#pragma once

// The serial link: one operation per FOSSIL driver function the node needs,
// plus the composites (modem command, hang-up, connect rate). The driver
// itself is a PortDriver backend chosen per COM port by the host settings
// (telnet virtual modem, inherited connection, serial device, or a fake in
// tests).
//
// For the node:
//   FossilLink link(clock, portDriverFactory(settings, clock));
//   fossilSelectPort(link, config.comPort);
//   if (!fossilInit(link)) { log "Error : " + link.failure ...; fatalStop("Fossil not loaded !"); }
//   fossilSetLine(link, rate, 0, 1, 8);
// Waits that should also end on caller input use fossilWait; every other
// wait should go through a PortServicingClock (comm/port_clock.h) so that
// queued output keeps draining while the node pauses.

#include <poll.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comm/line_charset.h"
#include "platform/clock.h"
#include "platform/host_settings.h"

namespace zk {

// The rate of each FOSSIL rate code (bits 7..5 of a line-settings byte).
constexpr std::array<int32_t, 8> RATE_TABLE = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};

// The settings byte of function 00h: rate code in bits 7..5, parity as
// given, 4 for two stop bits, the character length in bits 1..0.
uint8_t lineSettingsByte(uint16_t rate, uint8_t parity, uint8_t stopBits, uint8_t dataBits);
inline int32_t rateOfSettings(uint8_t settings) {
    return RATE_TABLE[settings >> 5];
}

// The status word of function 03h (AH high byte, AL low byte).
constexpr uint16_t STATUS_DATA_READY = 0x0100; // AH bit 0: receive data available
constexpr uint16_t STATUS_OVERRUN = 0x0200;    // AH bit 1: input was lost
constexpr uint16_t STATUS_TX_ROOM = 0x2000;    // AH bit 5: room in the output buffer
constexpr uint16_t STATUS_TX_EMPTY = 0x4000;   // AH bit 6: nothing left to send
constexpr uint16_t STATUS_ALWAYS = 0x0008;     // AL bit 3: always set by a FOSSIL
constexpr uint16_t STATUS_RING = 0x0040;       // AL bit 6: ring indicator
constexpr uint16_t STATUS_CARRIER = 0x0080;    // AL bit 7: carrier detect

// What function 04h answers when a driver is there.
constexpr uint16_t FOSSIL_SIGNATURE = 0x1954;

// The BIOS keyboard flags value (Ctrl and Alt held, nothing else) that
// counts as a ring, so the sysop can fake a call from the keyboard.
constexpr uint8_t CTRL_ALT_FLAGS = 0x0C;

// A transmit the driver refuses is retried this many times, each after a
// wait of up to TRANSMIT_RETRY_MS for the line to take bytes; then the
// byte is dropped and the line counts as stalled: while it stays full,
// further bytes are dropped at once. So a caller who stops reading delays
// the node by at most about ten seconds, once.
constexpr int TRANSMIT_ATTEMPTS = 1000;
constexpr int64_t TRANSMIT_RETRY_MS = 10;
// fossilReadByte waits at most this long for a byte that is not there.
constexpr int64_t READ_BYTE_WAIT_MS = 10000;

struct PortStats {
    uint64_t writeCalls = 0;   // write()/send() system calls on the line
    uint64_t bytesWritten = 0; // bytes those calls took, protocol bytes included
    uint64_t bytesDropped = 0; // output lost to a stalled or vanished line
    uint64_t inputDropped = 0; // input lost to a full receive buffer
    uint64_t callsDropped = 0; // calls the caller had already hung up when answered
};

// Bytes a transmit window holds at most: the driver is called at least once
// per this many bytes sent, which is where it looks at the clock to send
// output that waited too long, and notices a line that went away.
constexpr size_t TRANSMIT_WINDOW_BYTES = 256;

// A driver's fast path for the byte-by-byte output: a stretch of its own
// transmit buffer that fossilTransmit fills directly with plain bytes, the
// way a FOSSIL driver's buffer takes one byte per call without the program
// seeing more of the driver. A driver opens it only while the line has
// carrier and the bytes other than the special ones go into the buffer
// unchanged; it takes back what was put there whenever it is called next,
// before it does anything else. Closed, put == limit and carrier is false.
struct TransmitWindow {
    uint8_t* put = nullptr;
    uint8_t* limit = nullptr;
    // The line had carrier when the window opened; fossilCarrier believes it
    // for carrierCredit checks, then asks the driver again.
    bool carrier = false;
    uint32_t carrierCredit = 0;
    // Bytes that must go through transmit() (telnet's 255, the escape "+"),
    // as a table and, while they are few, as a list for memchr.
    std::array<bool, 256> special{};
    std::array<uint8_t, 4> specialList{};
    uint8_t specials = 0; // in specialList; more than fit: the table alone
    // A special byte can be part of a UTF-8 glyph (0x80 to 0xF4).
    bool glyphSpecial = false;

    bool takes(uint8_t b) const { return put < limit && !special[b]; }
    void markSpecial(uint8_t b) {
        if (special[b]) return;
        special[b] = true;
        if (b >= 0x80 && b <= 0xF4) glyphSpecial = true;
        if (specials < specialList.size()) specialList[specials] = b;
        if (specials <= specialList.size()) ++specials;
    }
    void clearSpecials() {
        if (specials > specialList.size())
            special.fill(false);
        else
            for (uint8_t i = 0; i < specials; ++i)
                special[specialList[i]] = false;
        specials = 0;
        glyphSpecial = false;
    }
    // How many of the n bytes from p, from the first on, are not special.
    size_t plainPrefix(const uint8_t* p, size_t n) const;
    // Puts the n bytes from p as a UTF-8 line has them (each byte its
    // glyph), while a glyph fits whole and none of its bytes is special;
    // returns how many of the n went.
    size_t putGlyphs(const uint8_t* p, size_t n);
};

// The caller's terminal size in characters, as the caller's side reported
// it (telnet's window size option); a side the caller left 0 is unknown.
struct CallerWindow {
    uint16_t columns = 0;
    uint16_t rows = 0;
    bool operator==(const CallerWindow&) const = default;
};

// One backend: the FOSSIL functions as a driver would offer them. Calls
// never block; service() does the pending I/O, and addPollFds() names what
// a wait must watch for it.
class PortDriver {
  public:
    virtual ~PortDriver() = default;

    // The fast path of fossilTransmit and fossilCarrier; a driver that never
    // opens it is called for every byte.
    TransmitWindow window;
    // The character set the host settings give the port's callers.
    CharsetChoice charsetChoice = CharsetChoice::Auto;

    // The character set the caller's side said it uses (a gateway in front
    // of the line does), if it said one.
    virtual std::optional<LineCharset> announcedCharset() const { return std::nullopt; }
    // The caller's window size, once the caller's side reported one.
    virtual std::optional<CallerWindow> callerWindow() const { return std::nullopt; }

    // 04h. False when the port cannot be opened; reason says why.
    virtual bool open(std::string& reason) = 0;
    // 05h: releases the port; a second call is harmless.
    virtual void close() = 0;
    // 00h, and byte 18 of the 1Bh information block.
    virtual void setLine(uint8_t settings) = 0;
    virtual uint8_t lineSettings() const = 0;
    // 03h.
    virtual uint16_t status() = 0;
    // 02h without waiting: the next byte, or -1 when none is there.
    virtual int receive() = 0;
    // 0Bh: false when the driver did not take the byte.
    virtual bool transmit(uint8_t b) = 0;
    // 06h.
    virtual void setDtr(bool on) = 0;
    // 09h, 0Ah.
    virtual void purgeOutput() = 0;
    virtual void purgeInput() = 0;

    // Descriptors a wait should watch for this port (appended to fds).
    virtual void addPollFds(std::vector<pollfd>& fds) = 0;
    // Moves bytes between the buffers and the line now, without blocking.
    virtual void service() = 0;
    // Sends what is queued, without reading: for a wait about to watch the
    // line, which reads once the line is readable.
    virtual void flush() { service(); }
    // For log lines: "telnet 127.0.0.1:2323", "serial /dev/ttyS0", ...
    virtual std::string describe() const = 0;
    virtual PortStats stats() const { return {}; }
    // When the driver next has something to do by itself (a guard time
    // ending, the next RING), on the clock's monotonicMs(); or WAIT_FOREVER.
    virtual int64_t nextEventMs() const { return WAIT_FOREVER; }
    // Whether a ring or a change of carrier wakes a wait on addPollFds and
    // nextEventMs by itself. A driver that cannot tell (a modem's lines) is
    // looked at once a second by a node waiting for a call.
    virtual bool lineChangesWake() const { return false; }
};

// Makes the driver for FOSSIL port n (0 = COM1); null when the port has no
// backend, with the reason.
using PortDriverFactory =
    std::function<std::unique_ptr<PortDriver>(uint16_t fossilPort, std::string& reason)>;

// The factory of the host settings: each COM port's backend as configured.
PortDriverFactory portDriverFactory(const HostSettings& settings, Clock& clock);
// One port's backend.
std::unique_ptr<PortDriver> makePortDriver(const PortSettings& port, Clock& clock,
                                           std::string& reason);

// The state of the serial link, one per node for the whole run.
struct FossilLink {
    FossilLink(Clock& clock, PortDriverFactory factory = {})
        : clock(clock), factory(std::move(factory)) {}

    Clock& clock;
    PortDriverFactory factory;
    // The backend; fossilInit makes it through the factory unless a test
    // put one here first.
    std::unique_ptr<PortDriver> driver;

    uint16_t fossilPort = 0; // 0 = COM1
    bool fossilPresent = false;
    // Why fossilInit failed, for the node's log line.
    std::string failure;

    // Set by the sysop's kill key; every read and transmit looks at it.
    uint8_t killRequested = 0;
    // Called when killRequested is found set; does not return.
    std::function<void()> killHook;
    // The BIOS keyboard flags byte (Ctrl+Alt counts as a ring); none: 0.
    std::function<uint8_t()> keyboardFlags;

    // Set when a byte was dropped because the line would not take it;
    // cleared once the line takes bytes again.
    bool stalled = false;
    // A display asked for the output to drain and let it go on its way
    // (fossilDrainSoon): the next wait sends it, or fossilFinishDrain.
    bool drainDue = false;

    // The call's character set (fossilSetCharset). With UTF-8, translated
    // names the bytes fossilTransmit sends as UTF-8; null on a CP437 line.
    LineCharset charset = LineCharset::Cp437;
    const std::array<bool, 256>* translated = nullptr;
    // UTF-8 input on its way to CP437: the decoder, and the CP437 bytes it
    // made that were not read yet.
    Utf8LineDecoder utf8In;
    std::string received;
    size_t receivedPos = 0;
};

void fossilSelectPort(FossilLink& link, uint16_t comPort);
bool fossilInit(FossilLink& link);
void fossilSetLine(FossilLink& link, uint16_t rate, uint8_t parity, uint8_t stopBits,
                   uint8_t dataBits);
bool fossilDataReady(FossilLink& link);
// The same without asking the line: whether a received byte (decoded, on a
// UTF-8 line) already waits in the driver's buffer.
bool fossilDataBuffered(FossilLink& link);
// Whether a received byte already waits in the driver's buffer, without
// asking the line (which also sends what waits in the transmit buffer).
bool fossilInputWaiting(FossilLink& link);
uint8_t fossilReadByte(FossilLink& link);
// Through the driver's transmit window when it takes the byte, otherwise
// by a call (retried as the driver needs).
inline void fossilTransmit(FossilLink& link, uint8_t b);
void fossilTransmitByCall(FossilLink& link, uint8_t b);
// The same for each byte of a run: the plain stretches go into the
// transmit window in one copy each.
void fossilTransmitBytes(FossilLink& link, std::span<const uint8_t> bytes);
// The same while the carrier stays, looked at before each byte after the
// first as fossilCarrier looks at it (the caller looked for the first):
// a stretch the transmit window takes on its carrier credit goes in one
// copy. Returns how many bytes went; fewer than given when the carrier
// was found gone before the next.
size_t fossilTransmitWhileCarrier(FossilLink& link, std::span<const uint8_t> bytes);
void fossilSendCommand(FossilLink& link, std::string_view s);
inline bool fossilCarrier(FossilLink& link);
bool fossilCarrierByCall(FossilLink& link);
bool fossilRing(FossilLink& link);
bool fossilOutputDrained(FossilLink& link);
void fossilLowerDtr(FossilLink& link);
void fossilRaiseDtr(FossilLink& link);
void fossilDeinit(FossilLink& link);
void fossilPurgeOutput(FossilLink& link);
void fossilPurgeInput(FossilLink& link);
int32_t fossilCurrentRate(FossilLink& link);
// The line's character set from now on; input still on its way is dropped.
void fossilSetCharset(FossilLink& link, LineCharset charset);
// The character set the settings force or the caller's side announced;
// nothing when the caller's terminal must be asked.
std::optional<LineCharset> fossilKnownCharset(FossilLink& link);
// The caller's window size as the line last heard it; nothing when the
// caller's side never said.
std::optional<CallerWindow> fossilCallerWindow(FossilLink& link);
bool fossilHangUp(FossilLink& link, std::string_view command);

// The one wait on the port: returns > 0 as soon as the port has input, its
// carrier or ring changed, the caller's window size changed, or one of
// extra is ready; 0 when the deadline passed. Queued output drains
// meanwhile. Without a driver it is a plain wait on extra.
int fossilWait(FossilLink& link, std::span<pollfd> extra, int64_t deadlineMs);
// Waits until the output buffer is empty, the carrier is gone or the line
// stalls (no progress for TRANSMIT_ATTEMPTS x TRANSMIT_RETRY_MS), or the
// deadline; true when drained.
bool fossilWaitOutputDrained(FossilLink& link, int64_t deadlineMs = WAIT_FOREVER);
// A display's wait for its output to drain, carried out where it costs no
// write of its own: what is queued now goes with whatever follows at once,
// in the next wait (every wait sends queued output first), or at
// fossilFinishDrain, which the icon cycle calls before an icon that may
// take time, and a purge calls before it throws output away. So a key's
// echo, the display after it and the next prompt leave in one write.
void fossilDrainSoon(FossilLink& link);
// Carries out a wait fossilDrainSoon left, if its output is still queued.
void fossilFinishDrain(FossilLink& link);
// The kill check of reads and transmits (and of the output path).
[[noreturn]] void fossilKill(FossilLink& link);
inline void fossilCheckKill(FossilLink& link) {
    if (link.killRequested) fossilKill(link);
}

inline void fossilTransmit(FossilLink& link, uint8_t b) {
    fossilCheckKill(link);
    PortDriver* d = link.driver.get();
    if (d && link.fossilPresent && d->window.takes(b) &&
        !(link.translated && (*link.translated)[b])) {
        *d->window.put++ = b;
        link.stalled = false;
        return;
    }
    fossilTransmitByCall(link, b);
}

inline bool fossilCarrier(FossilLink& link) {
    PortDriver* d = link.driver.get();
    if (d && link.fossilPresent && d->window.carrier && d->window.carrierCredit > 0) {
        --d->window.carrierCredit;
        return true;
    }
    return fossilCarrierByCall(link);
}

} // namespace zk
