#pragma once

// The buffers of a port backend and the byte stream on a non-blocking
// descriptor that they drain into and fill from: raw (a tty, a pipe) or
// with the telnet protocol (a TCP connection).

#include <poll.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "comm/port.h"

namespace zk {

// A byte queue of fixed capacity in one contiguous block: bytes are taken
// from the front, added at the back; the block is compacted when the back
// reaches its end, so a write() can always take the front in one piece.
class ByteQueue {
  public:
    explicit ByteQueue(size_t capacity) : buf_(capacity) {}

    size_t size() const { return end_ - begin_; }
    bool empty() const { return end_ == begin_; }
    size_t capacity() const { return buf_.size(); }
    size_t room() const { return buf_.size() - size(); }

    bool push(uint8_t b) {
        if (end_ == buf_.size()) {
            if (begin_ == 0) return false;
            compact();
        }
        buf_[end_++] = b;
        return true;
    }
    // Adds as much of bytes as fits; returns how many were taken.
    size_t push(std::string_view bytes);
    int pop() { return empty() ? -1 : buf_[begin_++]; }

    const uint8_t* front() const { return buf_.data() + begin_; }
    void consume(size_t n) {
        begin_ += n;
        if (begin_ == end_) begin_ = end_ = 0;
    }
    // Free space at the back (after compacting) for a read() to fill.
    uint8_t* tail(size_t& n) {
        compact();
        n = buf_.size() - end_;
        return buf_.data() + end_;
    }
    void commit(size_t n) { end_ += n; }
    uint8_t* back() { return buf_.data() + end_; }
    // Free space at the back for up to want bytes, compacting only when the
    // back has less; n is how much there is.
    uint8_t* reserve(size_t want, size_t& n) {
        if (buf_.size() - end_ < want) compact();
        n = buf_.size() - end_;
        return buf_.data() + end_;
    }
    void clear() { begin_ = end_ = 0; }

  private:
    void compact();

    std::vector<uint8_t> buf_;
    size_t begin_ = 0, end_ = 0;
};

// Output buffer of a line, and the input buffer: as large as a FOSSIL
// driver's, and the most the node keeps of a caller's bytes at any time.
constexpr size_t TX_BUFFER_SIZE = 16384;
constexpr size_t RX_BUFFER_SIZE = 4096;
// Queued output older than this goes out at the next port call even when
// the buffer is not full.
constexpr int64_t FLUSH_AGE_MS = 5;

// What the telnet negotiation has settled so far.
struct TelnetOptions {
    bool binaryIn = false;  // the client sends binary (it said WILL BINARY)
    bool binaryOut = false; // we send binary (it said DO BINARY)
    bool echo = false;      // we echo (it said DO ECHO)
    bool suppressGoAhead = false;
    bool windowSize = false; // it sent its window size
    uint16_t width = 0;
    uint16_t height = 0;
    // It asked for UTF-8 with the CHARSET option and we accepted.
    bool utf8 = false;
};

// The window size the client reported, if it did.
inline std::optional<CallerWindow> windowOf(const TelnetOptions& o) {
    if (!o.windowSize) return std::nullopt;
    return CallerWindow{o.width, o.height};
}

class TelnetSession;

// One connection or device: the descriptor, the protocol, the output
// buffer. Input is delivered into the owner's receive buffer.
class LineStream {
  public:
    LineStream(ByteQueue& rx, PortStats& stats);
    ~LineStream();
    LineStream(const LineStream&) = delete;
    LineStream& operator=(const LineStream&) = delete;

    // Takes fd (made non-blocking); with telnet the negotiation offers are
    // queued at once and never waited for. ownsFd: close() closes it.
    void attach(int fd, bool telnet, bool ownsFd = true);
    // Drops the connection; pending output is lost.
    void close();
    // Hangs up in an orderly way: what the line takes at once still goes,
    // unread input is thrown away (so the kernel does not reset the
    // connection and lose the last screen), then the descriptor is closed.
    void hangUp();
    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // True once after the line went away by itself (EOF, error, protocol
    // violation); the stream is then closed.
    bool takeLost() {
        bool l = lost_;
        lost_ = false;
        return l;
    }

    // Queues one byte (255 doubled on a telnet line); false when full.
    bool transmit(uint8_t b) {
        if (wire_.size() + 2 > wire_.capacity()) return false;
        wire_.push(b);
        if (b == 255 && telnet_) wire_.push(255);
        return true;
    }
    size_t outputPending() const { return wire_.size(); }
    void purgeOutput() { wire_.clear(); }

    // Opens w onto the output buffer for plain bytes (255 is special on a
    // telnet line), as many as transmit() would take, at most max; closed
    // when the line is down. The owner closes it before any other call.
    void openWindow(TransmitWindow& w, size_t max);
    // Takes the bytes put through w into the buffer and closes it; returns
    // how many there were.
    size_t closeWindow(TransmitWindow& w);

    // Writes what the line takes and reads what fits, without blocking.
    void service();
    // Writes what the line takes, without reading.
    void flush() {
        if (fd_ >= 0) writeOut();
    }
    void addPollFds(std::vector<pollfd>& fds) const;

    const TelnetOptions& options() const;

    // Used by the telnet session.
    void queueProtocol(const char* bytes, size_t n);
    void deliver(const char* bytes, size_t n);
    void protocolViolation();

  private:
    void writeOut();
    void readIn();
    void checkHangUp();

    ByteQueue& rx_;
    PortStats& stats_;
    ByteQueue wire_{TX_BUFFER_SIZE};
    int fd_ = -1;
    bool ownsFd_ = true;
    bool lost_ = false;
    bool telnet_ = false;
    bool lastWasCr_ = false;
    std::unique_ptr<TelnetSession> session_;
};

} // namespace zk
