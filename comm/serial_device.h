#pragma once

// A host serial device (a tty with a real modem behind it) through termios:
// raw 8-bit line at the rate of the line settings, RTS/CTS flow control,
// carrier and ring from the modem lines, DTR raised and lowered for real.
// A device without modem lines (a pty) reports carrier while it is open
// and the other side is there, and never rings.

#include <termios.h>

#include <string>

#include "comm/port.h"
#include "comm/port_stream.h"

namespace zk {

class SerialDevice final : public PortDriver {
  public:
    SerialDevice(Clock& clock, std::string device);
    ~SerialDevice() override;

    bool open(std::string& reason) override;
    void close() override;
    void setLine(uint8_t settings) override;
    uint8_t lineSettings() const override { return settings_; }
    uint16_t status() override;
    int receive() override { return rx_.pop(); }
    bool transmit(uint8_t b) override;
    void setDtr(bool on) override;
    void purgeOutput() override;
    void purgeInput() override;
    void addPollFds(std::vector<pollfd>& fds) override { stream_.addPollFds(fds); }
    void service() override;
    std::string describe() const override { return "serial " + device_; }
    PortStats stats() const override { return stats_; }

    // False when the device has no modem lines (a pty).
    bool hasModemLines() const { return modemLines_; }
    int fd() const { return stream_.fd(); }

  private:
    bool reopen(std::string& reason);
    void applyLine();

    Clock& clock_;
    std::string device_;
    bool opened_ = false; // open() succeeded and close() was not called
    bool modemLines_ = false;
    bool dtr_ = false;
    PortStats stats_;
    ByteQueue rx_{RX_BUFFER_SIZE};
    LineStream stream_{rx_, stats_};
    uint8_t settings_ = 0xA3;
    termios original_{};
    bool haveOriginal_ = false;
    unsigned calls_ = 0;
    int64_t lastServiceMs_ = 0;
};

} // namespace zk
