#include "comm/port_stream.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "comm/telnet_session.h"

namespace zk {

size_t ByteQueue::push(std::string_view bytes) {
    size_t n = 0;
    for (char c : bytes) {
        if (!push(static_cast<uint8_t>(c))) break;
        ++n;
    }
    return n;
}

void ByteQueue::compact() {
    if (begin_ == 0) return;
    std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
}

LineStream::LineStream(ByteQueue& rx, PortStats& stats) : rx_(rx), stats_(stats) {}

LineStream::~LineStream() {
    close();
}

void LineStream::attach(int fd, bool telnet, bool ownsFd) {
    close();
    fd_ = fd;
    ownsFd_ = ownsFd;
    telnet_ = telnet;
    lost_ = false;
    lastWasCr_ = false;
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (telnet) {
        session_ = std::make_unique<TelnetSession>(*this);
        session_->start();
        writeOut();
    }
}

void LineStream::close() {
    if (fd_ >= 0 && ownsFd_) ::close(fd_);
    fd_ = -1;
    wire_.clear();
    session_.reset();
}

void LineStream::hangUp() {
    if (fd_ < 0) return;
    writeOut();
    if (fd_ < 0) return;
    char buf[4096];
    for (int i = 0; i < 64 && ::read(fd_, buf, sizeof buf) > 0; ++i) {
    }
    ::shutdown(fd_, SHUT_WR);
    close();
}

const TelnetOptions& LineStream::options() const {
    static const TelnetOptions none;
    return session_ ? session_->options() : none;
}

void LineStream::openWindow(TransmitWindow& w, size_t max) {
    closeWindow(w);
    if (fd_ < 0) return;
    // transmit() takes a byte while two would fit: up to capacity - 1.
    const size_t used = wire_.size() + 1;
    size_t room = used < wire_.capacity() ? wire_.capacity() - used : 0;
    if (room > max) room = max;
    if (room == 0) return;
    size_t n = 0;
    uint8_t* back = wire_.reserve(room, n);
    if (n > room) n = room;
    w.clearSpecials();
    if (telnet_) w.markSpecial(255);
    w.put = back;
    w.limit = back + n;
    w.carrier = true;
    w.carrierCredit = TRANSMIT_WINDOW_BYTES;
}

size_t LineStream::closeWindow(TransmitWindow& w) {
    size_t n = 0;
    if (w.limit) {
        // Nothing moved the buffer while the window was open.
        n = static_cast<size_t>(w.put - wire_.back());
        wire_.commit(n);
    }
    w.put = w.limit = nullptr;
    w.carrier = false;
    w.carrierCredit = 0;
    return n;
}

void LineStream::service() {
    if (fd_ < 0) return;
    writeOut();
    if (fd_ >= 0) readIn();
    if (fd_ >= 0) writeOut();
}

void LineStream::writeOut() {
    while (fd_ >= 0 && !wire_.empty()) {
        ssize_t n = ::send(fd_, wire_.front(), wire_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == ENOTSOCK) n = ::write(fd_, wire_.front(), wire_.size());
        ++stats_.writeCalls;
        if (n > 0) {
            stats_.bytesWritten += static_cast<uint64_t>(n);
            wire_.consume(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // EPIPE, ECONNRESET, EIO: the other side is gone.
        stats_.bytesDropped += wire_.size();
        lost_ = true;
        close();
        return;
    }
}

void LineStream::readIn() {
    char buf[4096];
    for (int rounds = 0; rounds < 16 && fd_ >= 0; ++rounds) {
        // Read no more than the receive buffer can take, and (on a telnet
        // line) no more than the output buffer has room for replies, so a
        // flood waits in the kernel instead of in our memory.
        size_t want = std::min(sizeof buf, rx_.room());
        if (telnet_) want = std::min(want, wire_.room() / 2);
        if (want == 0) {
            checkHangUp();
            return;
        }
        ssize_t n = ::read(fd_, buf, want);
        if (n > 0) {
            if (session_)
                session_->receive(buf, static_cast<size_t>(n));
            else
                deliver(buf, static_cast<size_t>(n));
            if (lost_) {
                close();
                return;
            }
            if (static_cast<size_t>(n) < want) return;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // EOF or an error: the caller hung up.
        lost_ = true;
        close();
        return;
    }
}

void LineStream::checkHangUp() {
    // Not reading (the buffers are full) must not hide a line that is gone.
    pollfd p{fd_, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLRDHUP))) {
        lost_ = true;
        close();
    }
}

void LineStream::addPollFds(std::vector<pollfd>& fds) const {
    if (fd_ < 0) return;
    short events = 0;
    if (rx_.room() > 0 && (!telnet_ || wire_.room() >= 2)) events |= POLLIN;
    if (!wire_.empty()) events |= POLLOUT;
    fds.push_back({fd_, events, 0});
}

void LineStream::queueProtocol(const char* bytes, size_t n) {
    // Room was left for replies when the input was read.
    if (wire_.push(std::string_view(bytes, n)) < n) stats_.bytesDropped += n;
}

void LineStream::deliver(const char* bytes, size_t n) {
    // After a violation libtelnet may go on decoding the rest of the read
    // (inflating what follows a claimed compression): none of it was sent
    // as data.
    if (lost_) return;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = static_cast<uint8_t>(bytes[i]);
        if (telnet_) {
            // Enter is CR LF, CR NUL or CR alone: the node gets one CR.
            bool swallow = lastWasCr_ && (b == '\n' || b == 0);
            lastWasCr_ = b == '\r';
            if (swallow) continue;
        }
        if (!rx_.push(b)) ++stats_.inputDropped;
    }
}

void LineStream::protocolViolation() {
    // Closed by the reader once libtelnet has returned.
    lost_ = true;
}

} // namespace zk
