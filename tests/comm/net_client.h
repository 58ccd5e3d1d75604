/*
 * Gives the port tests a real TCP peer, a telnet splitter and helpers that drive a link. NetClient
 * gathers what it reads in received, and its waits test a condition on that text until it holds or
 * time runs out. On the other side pumpUntil keeps serving the link, and readAll empties its
 * input. Nothing here starts a thread, so a test must pump the link itself for the driver to make
 * progress.
 */
#pragma once

// A plain TCP client on 127.0.0.1 for the port tests, with bounded waits,
// and a splitter of the telnet commands in what it receives.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "comm/port.h"

namespace zk::test {

// The monotonic clock keeps the time limits right even if the system time is changed during a
// test.
inline int64_t realMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

class NetClient {
  public:
    explicit NetClient(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        // Set only after connect, so that connecting itself still blocks until it has succeeded or
        // failed.
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~NetClient() { close(); }
    NetClient(const NetClient&) = delete;
    NetClient& operator=(const NetClient&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        // With -1 stored, a later close, including the destructor's, does nothing.
        fd_ = -1;
    }

    // Sends all of s (waiting up to 5 s for room).
    bool send(std::string_view s) {
        int64_t end = realMs() + 5000;
        while (!s.empty() && realMs() < end) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE that would end the test program.
            ssize_t n = ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL);
            if (n > 0) {
                s.remove_prefix(static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno != EAGAIN) return false;
            // The wait is cut into 50 ms slices so that the loop looks at its deadline again.
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 50);
        }
        return s.empty();
    }
    // Sends what the kernel takes now.
    size_t sendSome(std::string_view s) {
        ssize_t n = ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        return n > 0 ? static_cast<size_t>(n) : 0;
    }

    // Reads into received until done(received) or ms pass; false on time-out.
    bool readUntil(const std::function<bool(const std::string&)>& done, int ms) {
        int64_t end = realMs() + ms;
        while (!done(received)) {
            int64_t left = end - realMs();
            if (left <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            // A time-out or an interrupted poll goes round again, where the time left is worked
            // out anew.
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[65536];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n == 0) {
                // Set before done is asked one last time, since waitEof's condition looks at this
                // flag and not at the text.
                eof = true;
                return done(received);
            }
            if (n > 0) received.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    bool readContains(std::string_view what, int ms = 3000) {
        return readUntil([&](const std::string& r) { return r.find(what) != std::string::npos; },
                         ms);
    }
    bool waitEof(int ms = 3000) {
        readUntil([&](const std::string&) { return eof; }, ms);
        return eof;
    }

    std::string received;
    bool eof = false;

  private:
    int fd_ = -1;
    bool connected_ = false;
};

// The data bytes of a telnet stream and the commands in it.
struct TelnetSplit {
    std::string data;
    std::vector<std::string> commands; // "WILL 1", "DO 31", "SB 31"
};

inline TelnetSplit splitTelnet(std::string_view s) {
    static const char* VERBS[] = {"WILL", "WONT", "DO", "DONT"};
    TelnetSplit out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(s[i]);
        // A 255 as the very last byte has no command after it and is kept as data.
        if (b != 255 || i + 1 >= s.size()) {
            out.data += s[i];
            continue;
        }
        uint8_t cmd = static_cast<uint8_t>(s[++i]);
        // A doubled 255 is the escape for one data byte of that value.
        if (cmd == 255) {
            out.data += '\xff';
        } else if (cmd >= 251 && cmd <= 254 && i + 1 < s.size()) {
            // For FF FD 1F the command is 253, index 2, which gives "DO 31"; the option byte is
            // consumed here too.
            out.commands.push_back(std::string(VERBS[cmd - 251]) + " " +
                                   std::to_string(static_cast<uint8_t>(s[++i])));
        } else if (cmd == 250) {
            // A subnegotiation runs up to FF F0. Only its option number is recorded, and i is left
            // on the F0 so that the loop's step moves past it; without an end mark the rest of the
            // input is skipped.
            size_t end = s.find("\xff\xf0", i);
            out.commands.push_back("SB " + std::to_string(static_cast<uint8_t>(s[i + 1])));
            i = end == std::string_view::npos ? s.size() : end + 1;
        }
    }
    return out;
}

// Serves the port (real time) until done() or ms pass.
inline bool pumpUntil(FossilLink& link, const std::function<bool()>& done, int ms = 3000) {
    int64_t end = realMs() + ms;
    // done is called before each round of serving and may have effects of its own, such as
    // appending readAll's bytes to a string.
    while (!done()) {
        if (realMs() >= end) return false;
        fossilWait(link, {}, link.clock.monotonicMs() + 10);
    }
    return true;
}

// Everything the node has received so far.
inline std::string readAll(FossilLink& link) {
    // Reading consumes the bytes, so a caller waiting for more has to add up the results of
    // several calls.
    std::string s;
    while (fossilDataReady(link))
        s += static_cast<char>(fossilReadByte(link));
    return s;
}

} // namespace zk::test
