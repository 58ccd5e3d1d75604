/*
 * Runs a descriptor received at construction as a port. open() finds out whether it is a network
 * socket or a terminal, prepares it and attaches it to the stream; received bytes then wait in rx_
 * and sent ones go through transmit(). The methods that work on the stream's output close the
 * transmit window first, and only a successful transmit() opens it again. When service() and
 * flush() have not run for FLUSH_AGE_MS, status() and transmit() make up for it through
 * sendIfOld().
 */
#include "comm/inherited_line.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace zk {

InheritedLine::InheritedLine(Clock& clock, int fd) : clock_(clock), fd_(fd) {}

InheritedLine::~InheritedLine() {
    close();
}

bool InheritedLine::open(std::string& reason) {
    stream_.closeWindow(window);
    if (stream_.connected()) return true;
    // used_ stays set after close(), so the descriptor is attached once at most. Opening again
    // while still connected has already returned true above.
    if (used_) {
        reason = "the handed-over connection was closed";
        return false;
    }
    if (fd_ < 0) {
        reason = "no connection was handed over";
        return false;
    }
    struct stat st;
    if (fstat(fd_, &st) != 0) {
        reason = "descriptor " + std::to_string(fd_) + " is not open";
        return false;
    }
    // Only an IPv4 or IPv6 socket gets telnet. A local-domain socket, or one whose address can't
    // be read, stays on plain bytes.
    if (S_ISSOCK(st.st_mode)) {
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        if (getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) == 0)
            telnet_ = ss.ss_family == AF_INET || ss.ss_family == AF_INET6;
    }
    tty_ = isatty(fd_) != 0;
    if (tty_) {
        termios t;
        if (tcgetattr(fd_, &t) == 0) {
            cfmakeraw(&t);
            t.c_cc[VMIN] = 1; // with O_NONBLOCK: EAGAIN when empty, 0 only at a hang-up
            t.c_cc[VTIME] = 0;
            tcsetattr(fd_, TCSANOW, &t);
        }
    }
    // Set only once the checks have passed, so a failed open() can be tried again.
    used_ = true;
    stream_.attach(fd_, telnet_, true);
    return true;
}

void InheritedLine::close() {
    stream_.closeWindow(window);
    stream_.close();
}

std::string InheritedLine::describe() const {
    return std::string(telnet_ ? "inherited telnet connection" : "inherited line") +
           " on descriptor " + std::to_string(fd_);
}

uint16_t InheritedLine::status() {
    stream_.closeWindow(window);
    // The clock is looked at on calls 64, 128 and so on, which keeps frequent polling cheap.
    if ((++calls_ & 63) == 0) sendIfOld();
    uint16_t s = STATUS_ALWAYS;
    if (!rx_.empty()) s |= STATUS_DATA_READY;
    // Room is reported only while at least two more bytes fit.
    if (stream_.outputPending() + 2 <= TX_BUFFER_SIZE) s |= STATUS_TX_ROOM;
    if (stream_.outputPending() == 0) s |= STATUS_TX_EMPTY;
    if (stream_.connected()) s |= STATUS_CARRIER;
    return s;
}

void InheritedLine::sendIfOld() {
    int64_t now = clock_.monotonicMs();
    if (now - lastServiceMs_ >= FLUSH_AGE_MS) service();
}

bool InheritedLine::transmit(uint8_t b) {
    // A full window stands for the status calls it saved: time to look at
    // the clock.
    const bool windowFull = window.limit && window.put == window.limit;
    // The test for a full window comes before this, since it reads the window that is closed here.
    stream_.closeWindow(window);
    if (windowFull) sendIfOld();
    if (!stream_.connected()) return true; // nobody left to send to
    if (!stream_.transmit(b)) return false;
    stream_.openWindow(window, TRANSMIT_WINDOW_BYTES);
    return true;
}

void InheritedLine::setDtr(bool on) {
    stream_.closeWindow(window);
    // Raising DTR does nothing; only lowering it acts, and only on a live connection.
    if (on || !stream_.connected()) return;
    // Must come before hangUp(), while the descriptor can still be set.
    if (tty_) {
        // Speed 0 is the terminal's way of dropping DTR.
        termios t;
        if (tcgetattr(stream_.fd(), &t) == 0) {
            cfsetospeed(&t, B0);
            tcsetattr(stream_.fd(), TCSANOW, &t);
        }
    }
    stream_.hangUp();
}

void InheritedLine::purgeOutput() {
    stream_.closeWindow(window);
    stream_.purgeOutput();
    if (tty_ && stream_.connected()) tcflush(stream_.fd(), TCOFLUSH);
}

// For a terminal the system's input queue is emptied as well; for a socket only the bytes already
// in rx_ go.
void InheritedLine::purgeInput() {
    rx_.clear();
    if (tty_ && stream_.connected()) tcflush(stream_.fd(), TCIFLUSH);
}

void InheritedLine::flush() {
    stream_.closeWindow(window);
    lastServiceMs_ = clock_.monotonicMs();
    stream_.flush();
    stream_.takeLost();
}

void InheritedLine::service() {
    stream_.closeWindow(window);
    lastServiceMs_ = clock_.monotonicMs();
    stream_.service();
    stream_.takeLost();
}

} // namespace zk
