#pragma once

// The inherited connection of a "-B" node: a connected socket or terminal
// descriptor handed over by the program that took the call. The carrier is
// the open descriptor; dropping DTR hangs up (closes it, after dropping the
// line of a terminal). A TCP socket is spoken to with the telnet protocol;
// anything else gets the bytes as they are.

#include <string>

#include "comm/port.h"
#include "comm/port_stream.h"

namespace zk {

class InheritedLine final : public PortDriver {
  public:
    InheritedLine(Clock& clock, int fd);
    ~InheritedLine() override;

    bool open(std::string& reason) override;
    void close() override;
    void setLine(uint8_t settings) override { settings_ = settings; }
    uint8_t lineSettings() const override { return settings_; }
    uint16_t status() override;
    int receive() override { return rx_.pop(); }
    bool transmit(uint8_t b) override;
    void setDtr(bool on) override;
    void purgeOutput() override;
    void purgeInput() override;
    void addPollFds(std::vector<pollfd>& fds) override {
        stream_.closeWindow(window);
        stream_.addPollFds(fds);
    }
    void service() override;
    void flush() override;
    std::string describe() const override;
    PortStats stats() const override { return stats_; }

    bool telnet() const { return telnet_; }
    const TelnetOptions& telnetOptions() const { return stream_.options(); }
    std::optional<CallerWindow> callerWindow() const override {
        return windowOf(stream_.options());
    }

  private:
    void sendIfOld();

    Clock& clock_;
    int fd_;
    bool used_ = false; // the descriptor was taken (it is ours to close)
    bool telnet_ = false;
    bool tty_ = false;
    PortStats stats_;
    ByteQueue rx_{RX_BUFFER_SIZE};
    LineStream stream_{rx_, stats_};
    uint8_t settings_ = 0xA3;
    unsigned calls_ = 0;
    int64_t lastServiceMs_ = 0;
};

} // namespace zk
