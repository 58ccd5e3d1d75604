#pragma once

// The telnet virtual modem: a listening TCP socket behaves like a modem on
// a telephone line. A pending connection is the ring ("RING" every six
// seconds), the answer command accepts it ("CONNECT" + the line rate) after
// dropping the queued connections whose callers already hung up (counted in
// PortStats::callsDropped), an open connection is the carrier, dropping DTR
// hangs up. While no call is
// online the bytes the node sends are modem commands ("AT" lines answered
// "OK", "ERROR", ...); "+++" with a guard time of silence on both sides
// returns to command mode during a call. Several nodes may share one
// listening socket handed down by a supervisor: the first to answer takes
// the call, the others get "NO CARRIER".

#include <array>
#include <cstdint>
#include <string>

#include "comm/port.h"
#include "comm/port_stream.h"
#include "comm/telnet_hayes.h"

namespace zk {

// Hayes result codes (the numeric form).
enum class ModemResult : int {
    Ok = 0,
    Connect = 1,
    Ring = 2,
    NoCarrier = 3,
    Error = 4,
    NoDialtone = 6,
};

constexpr int64_t RING_INTERVAL_MS = 6000;
// An answer takes at most this many queued connections, dropping those
// whose callers already hung up, before it gives up with "NO CARRIER".
constexpr int MAX_ACCEPTS_PER_ANSWER = 256;

class TelnetModem final : public PortDriver {
  public:
    // address "host:port" ("127.0.0.1:0" picks a free port; an empty host
    // or "*" listens on every interface); listenFd >= 0: a listening socket
    // handed down, used instead of the address and never closed by us.
    TelnetModem(Clock& clock, std::string address, int listenFd = -1);
    ~TelnetModem() override;

    bool open(std::string& reason) override;
    void close() override;
    void setLine(uint8_t settings) override { settings_ = settings; }
    uint8_t lineSettings() const override { return settings_; }
    uint16_t status() override;
    int receive() override { return rx_.pop(); }
    bool transmit(uint8_t b) override;
    void setDtr(bool on) override;
    void purgeOutput() override {
        takeWindow();
        stream_.purgeOutput();
    }
    void purgeInput() override { rx_.clear(); }
    void addPollFds(std::vector<pollfd>& fds) override;
    void service() override;
    void flush() override;
    std::string describe() const override;
    PortStats stats() const override { return stats_; }
    int64_t nextEventMs() const override;
    // A caller connecting makes the listening socket readable; while it
    // rings, the next RING is an event; a hang-up shows on the socket.
    bool lineChangesWake() const override { return true; }

    // The port actually listened on (after "host:0").
    uint16_t localPort() const { return port_; }
    bool online() const { return online_; }
    bool connected() const { return stream_.connected(); }
    const TelnetOptions& telnetOptions() const { return stream_.options(); }
    std::optional<LineCharset> announcedCharset() const override {
        if (stream_.options().utf8) return LineCharset::Utf8;
        return std::nullopt;
    }
    std::optional<CallerWindow> callerWindow() const override {
        return windowOf(stream_.options());
    }

  private:
    void resetProfile();
    // Every call but receive() starts here: the bytes put through the
    // transmit window join the buffer as data. Returns how many.
    size_t takeWindow();
    // After a byte taken in data mode: plain bytes may go by the window.
    void offerWindow();
    void tick();
    void sendIfOld();
    void noteTime(int64_t now);
    void checkEscape(int64_t now);
    void refreshRing(int64_t now);
    void answer();
    // The first queued connection whose caller is still there, or -1.
    int acceptLiveCall();
    // "CONNECT" and the line rate.
    void reportConnect();
    void hangUp();
    void lineLost();
    void commandByte(uint8_t b);
    void executeLine(const std::string& line);
    void result(ModemResult r, const std::string& suffix = "");
    void reply(const std::string& text);
    int64_t guardMs() const { return sreg_[12] * 20; }

    Clock& clock_;
    std::string address_;
    int handedFd_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::string boundHost_;

    PortStats stats_;
    ByteQueue rx_{RX_BUFFER_SIZE};
    LineStream stream_{rx_, stats_};
    uint8_t settings_ = 0xA3; // 2400 bps, 8N1 until the node says otherwise

    bool dtr_ = false;
    bool online_ = false; // connected and in data mode
    bool ringing_ = false;
    int64_t nextRingMs_ = 0;

    // The modem profile.
    bool echo_ = true;
    bool verbose_ = true;
    bool quiet_ = false;
    int dtrMode_ = 2; // &D2: dropping DTR hangs up
    std::array<int, 32> sreg_{};
    HayesLineCollector collector_;

    // "+++" recognition.
    int plusCount_ = 0;
    int64_t lastPlusMs_ = 0;
    int64_t lastDataMs_ = 0;
    bool dataPending_ = false;

    unsigned calls_ = 0;
    int64_t lastServiceMs_ = 0;
};

} // namespace zk
