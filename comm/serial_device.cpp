/*
 * Runs a tty as a port: opens it, switches it to raw mode and hands the descriptor to a
 * LineStream. Received bytes wait in rx_, the queue the stream was built on, until the node takes
 * them. When the device goes away the port stays open but disconnected, and the next raise of DTR
 * tries to reopen it, as long as open() succeeded and close() has not run since.
 */
#include "comm/serial_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zk {

namespace {

speed_t speedOf(int32_t rate) {
    switch (rate) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 38400: return B38400;
    // Serves 19200 itself and also any rate not listed above, so the caller has no error case to
    // handle.
    default: return B19200;
    }
}

} // namespace

SerialDevice::SerialDevice(Clock& clock, std::string device)
    : clock_(clock), device_(std::move(device)) {}

SerialDevice::~SerialDevice() {
    close();
}

bool SerialDevice::open(std::string& reason) {
    if (stream_.connected()) return true;
    if (!reopen(reason)) return false;
    opened_ = true;
    return true;
}

bool SerialDevice::reopen(std::string& reason) {
    if (device_.empty()) {
        reason = "no serial device is set for this port";
        return false;
    }
    // O_NOCTTY keeps the tty from becoming the controlling terminal of the process, and O_NONBLOCK
    // lets the open return without waiting for carrier.
    int fd = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = "cannot open " + device_ + ": " + std::strerror(errno);
        return false;
    }
    if (!isatty(fd)) {
        ::close(fd);
        reason = device_ + " is not a terminal device";
        return false;
    }
    haveOriginal_ = tcgetattr(fd, &original_) == 0;
    int lines = 0;
    modemLines_ = ioctl(fd, TIOCMGET, &lines) == 0;
    stream_.attach(fd, false, true);
    applyLine();
    // Comes after the attach, so that setDtr() finds a connected stream and does not call reopen()
    // again.
    setDtr(true);
    return true;
}

void SerialDevice::close() {
    // Needs the descriptor, so the saved settings go back before the stream is closed.
    if (stream_.connected() && haveOriginal_) tcsetattr(stream_.fd(), TCSANOW, &original_);
    stream_.close();
    opened_ = false;
    dtr_ = false;
}

void SerialDevice::setLine(uint8_t settings) {
    settings_ = settings;
    applyLine();
}

void SerialDevice::applyLine() {
    if (!stream_.connected()) return;
    termios t;
    if (tcgetattr(stream_.fd(), &t) != 0) return;
    cfmakeraw(&t);
    // CLOCAL keeps the tty usable while there is no carrier; HUPCL makes the kernel drop the modem
    // lines at the last close.
    t.c_cflag |= CREAD | CLOCAL | HUPCL | CRTSCTS;
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD);
    static const tcflag_t SIZES[4] = {CS5, CS6, CS7, CS8};
    // Example: 0x1A has 2 in its low bits for CS7, mask 4 clear for one stop bit, and both 0x18
    // bits set for even parity.
    t.c_cflag |= SIZES[settings_ & 3];
    if (settings_ & 4) t.c_cflag |= CSTOPB;
    switch (settings_ & 0x18) {
    case 0x08: t.c_cflag |= PARENB | PARODD; break;
    case 0x18: t.c_cflag |= PARENB; break;
    default: break;
    }
    t.c_cc[VMIN] = 1; // with O_NONBLOCK: EAGAIN when empty, 0 only at a hang-up
    t.c_cc[VTIME] = 0;
    speed_t sp = speedOf(rateOfSettings(settings_));
    cfsetispeed(&t, sp);
    cfsetospeed(&t, sp);
    tcsetattr(stream_.fd(), TCSANOW, &t);
}

uint16_t SerialDevice::status() {
    // A node that does nothing but poll the status still gets the stream serviced, at the price of
    // one clock read in 64 calls.
    if ((++calls_ & 63) == 0) {
        int64_t now = clock_.monotonicMs();
        if (now - lastServiceMs_ >= FLUSH_AGE_MS) service();
    }
    uint16_t s = STATUS_ALWAYS;
    if (!rx_.empty()) s |= STATUS_DATA_READY;
    if (stream_.outputPending() + 2 <= TX_BUFFER_SIZE) s |= STATUS_TX_ROOM;
    if (stream_.outputPending() == 0) s |= STATUS_TX_EMPTY;
    if (!stream_.connected()) return s;
    int lines = 0;
    if (modemLines_ && ioctl(stream_.fd(), TIOCMGET, &lines) == 0) {
        if (lines & TIOCM_CAR) s |= STATUS_CARRIER;
        if (lines & TIOCM_RNG) s |= STATUS_RING;
    } else {
        s |= STATUS_CARRIER;
    }
    return s;
}

bool SerialDevice::transmit(uint8_t b) {
    if (!stream_.connected()) return true; // the device is gone
    return stream_.transmit(b);
}

void SerialDevice::setDtr(bool on) {
    if (!stream_.connected() && on && opened_) {
        // The device went away (a pty whose other side closed); it may be
        // back when the node raises DTR for the next call.
        std::string reason;
        reopen(reason);
    }
    dtr_ = on;
    if (!stream_.connected() || !modemLines_) return;
    int bit = TIOCM_DTR;
    ioctl(stream_.fd(), on ? TIOCMBIS : TIOCMBIC, &bit);
}

void SerialDevice::purgeOutput() {
    stream_.purgeOutput();
    if (stream_.connected()) tcflush(stream_.fd(), TCOFLUSH);
}

void SerialDevice::purgeInput() {
    rx_.clear();
    if (stream_.connected()) tcflush(stream_.fd(), TCIFLUSH);
}

void SerialDevice::service() {
    lastServiceMs_ = clock_.monotonicMs();
    stream_.service();
    stream_.takeLost();
}

} // namespace zk
