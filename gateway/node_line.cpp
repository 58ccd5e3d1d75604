/*
 * Speaks telnet to a node over a TCP socket, with libtelnet doing the protocol and this code the
 * reading and writing. connect or adopt supplies the socket and start offers the options; the
 * node's answers are handled only while receive runs. Outgoing keys and commands pass through
 * libtelnet, which hands the finished bytes back as send events for write. Incoming bytes take a
 * shortcut past libtelnet as long as they are plain data, and follow keeps track of when that is
 * allowed.
 */
#include "gateway/node_line.h"

#include <arpa/inet.h>
#include <libtelnet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zk {

namespace {

constexpr int TELOPT_CHARSET = 42;
// The first byte of a CHARSET subnegotiation, telling what kind of message it is.
constexpr char CHARSET_REQUEST = 1, CHARSET_ACCEPTED = 2;

// We take on NAWS and CHARSET, let the node echo and send binary.
const telnet_telopt_t CLIENT_TELOPTS[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},   {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {TELOPT_CHARSET, TELNET_WILL, TELNET_DONT},     {-1, 0, 0},
};

} // namespace

NodeLine::NodeLine() {
    // libtelnet keeps this pointer for its callbacks, so the object must stay at one address;
    // copying is deleted for that reason too.
    telnet_ = telnet_init(CLIENT_TELOPTS, &NodeLine::onEvent, 0, this);
}

NodeLine::~NodeLine() {
    close();
    if (telnet_) telnet_free(telnet_);
}

// Tries the resolved addresses in turn with blocking connects. A line already open is replaced
// only on success, when adopt closes it; a failure leaves it alone.
bool NodeLine::connect(const std::string& address, std::string& reason) {
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos) {
        reason = "\"" + address + "\" is not host:port";
        return false;
    }
    std::string host = address.substr(0, colon);
    const std::string port = address.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        reason = address + ": " + gai_strerror(rc);
        return false;
    }
    int err = 0;
    for (addrinfo* a = found; a; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            freeaddrinfo(found);
            adopt(fd);
            return true;
        }
        err = errno;
        ::close(fd);
    }
    freeaddrinfo(found);
    reason = address + ": " + std::strerror(err);
    return false;
}

// Takes ownership: the descriptor is closed by close, by the next adopt or by the destructor.
void NodeLine::adopt(int fd) {
    close();
    fd_ = fd;
}

void NodeLine::start(bool utf8) {
    // Remembered before the offer, because the node's DO for CHARSET is answered only if it is
    // set.
    askUtf8_ = utf8;
    if (!telnet_) return;
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_NAWS);
    if (utf8) telnet_negotiate(telnet_, TELNET_WILL, TELOPT_CHARSET);
}

// May be called before the node has agreed; the size is kept and goes out with its DO, 80 by 25 if
// none was ever set.
void NodeLine::setWindow(uint16_t columns, uint16_t rows) {
    columns_ = columns;
    rows_ = rows;
    if (nawsAgreed_) sendWindow();
}

void NodeLine::sendWindow() {
    // NAWS wants each number as two bytes, high byte first: 300 columns go as 1 and 44. libtelnet
    // doubles any byte of 255 among them.
    const unsigned char size[4] = {
        static_cast<unsigned char>(columns_ >> 8), static_cast<unsigned char>(columns_ & 0xFF),
        static_cast<unsigned char>(rows_ >> 8), static_cast<unsigned char>(rows_ & 0xFF)};
    telnet_subnegotiation(telnet_, TELNET_TELOPT_NAWS, reinterpret_cast<const char*>(size), 4);
}

void NodeLine::sendKeys(const char* bytes, size_t n) {
    if (telnet_ && fd_ >= 0) telnet_send(telnet_, bytes, n);
}

// most must be above 0: a recv of no bytes returns 0, which is taken here for the node hanging up.
bool NodeLine::receive(std::string& out, size_t most) {
    if (fd_ < 0) return false;
    char buf[RECEIVE_MOST];
    ssize_t n = ::recv(fd_, buf, std::min(most, sizeof buf), MSG_DONTWAIT);
    if (n == 0) {
        close();
        return false;
    }
    if (n < 0) {
        // Nothing to read just now is not an end, so the line stays open.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
        close();
        return false;
    }
    size_t plain = 0;
    // Outside any command, bytes up to the first 255 are data as they stand. Of 'A', 'B', 255,
    // 251, 1 the first two are copied straight to out and the other three go to the parser, after
    // which parse_ is back at Data.
    if (parse_ == Parse::Data && !parserOnly_) {
        const void* iac = std::memchr(buf, 0xFF, static_cast<size_t>(n));
        plain =
            iac ? static_cast<size_t>(static_cast<const char*>(iac) - buf) : static_cast<size_t>(n);
        out.append(buf, plain);
    }
    if (plain < static_cast<size_t>(n)) {
        // Data events append to the caller's string, so the pointer is set only for the time of
        // this call.
        sink_ = &out;
        follow(buf + plain, static_cast<size_t>(n) - plain);
        telnet_recv(telnet_, buf + plain, static_cast<size_t>(n) - plain);
        sink_ = nullptr;
    }
    // Events handled during telnet_recv can close the line, so this is checked afresh; out may
    // hold new data even when the result is false.
    return fd_ >= 0;
}

// Carries parse_ across calls, since a command can be cut anywhere between two reads. It decides
// only whether the next read may use the shortcut; the bytes themselves are interpreted by
// libtelnet.
void NodeLine::follow(const char* bytes, size_t n) {
    constexpr unsigned char IAC = 255, SB = 250, SE = 240, WILL = 251, DONT = 254;
    for (size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        switch (parse_) {
        case Parse::Data: parse_ = b == IAC ? Parse::Iac : Parse::Data; break;
        case Parse::Iac:
            // WILL to DONT, 251 to 254, are followed by an option byte. Anything else but SB is
            // complete here, including a second 255, which stands for one data byte.
            parse_ = b == SB                  ? Parse::SbOption
                     : b >= WILL && b <= DONT ? Parse::Option
                                              : Parse::Data;
            break;
        case Parse::Option: parse_ = Parse::Data; break;
        // The option number is skipped whatever its value, so it is not mistaken for the start of
        // a command.
        case Parse::SbOption: parse_ = Parse::Sb; break;
        case Parse::Sb: parse_ = b == IAC ? Parse::SbIac : Parse::Sb; break;
        case Parse::SbIac:
            // Anything but IAC or SE there is a warning, which ends following.
            parse_ = b == SE ? Parse::Data : Parse::Sb;
            break;
        }
    }
}

// May be called repeatedly. It leaves telnet_ alone, because event can call it while libtelnet is
// still at work; only the destructor frees that.
void NodeLine::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    writeFailed_ = false;
}

void NodeLine::write(const char* bytes, size_t n) {
    // The node reads its line all the time, so a blocking write is short;
    // a node that stopped is gone (its socket closed), not full.
    while (n > 0 && fd_ >= 0 && !writeFailed_) {
        // MSG_NOSIGNAL turns a write to a closed line into an error return instead of a SIGPIPE.
        ssize_t w = ::send(fd_, bytes, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Reached when the socket is non-blocking, as an adopted one may be. A node that takes
            // nothing for ten seconds loses the line, and the loop then ends because fd_ is -1.
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 10000) <= 0) close();
            continue;
        }
        if (w <= 0) {
            // The node hung up; what it sent first (a busy line) is still
            // to be read, so the socket stays until receive sees the end.
            writeFailed_ = true;
            return;
        }
        // send may take only part of the bytes, so the rest goes round again.
        bytes += w;
        n -= static_cast<size_t>(w);
    }
}

void NodeLine::onEvent(telnet_t*, telnet_event_t* ev, void* self) {
    static_cast<NodeLine*>(self)->event(ev);
}

void NodeLine::event(telnet_event_t* ev) {
    switch (ev->type) {
    case TELNET_EV_DATA:
        if (sink_) sink_->append(ev->data.buffer, ev->data.size);
        break;
    case TELNET_EV_SEND: write(ev->data.buffer, ev->data.size); break;
    case TELNET_EV_DO:
        if (ev->neg.telopt == TELNET_TELOPT_NAWS) {
            nawsAgreed_ = true;
            sendWindow();
        }
        if (ev->neg.telopt == TELOPT_CHARSET && askUtf8_) {
            // The byte after the request code is the separator, then comes the name. It is an
            // array and not a string, so sizeof gives 7 with no closing zero.
            const char request[] = {CHARSET_REQUEST, ';', 'U', 'T', 'F', '-', '8'};
            telnet_subnegotiation(telnet_, TELOPT_CHARSET, request, sizeof request);
        }
        break;
    case TELNET_EV_DONT:
        // Later window changes are then only remembered, until the node asks again.
        if (ev->neg.telopt == TELNET_TELOPT_NAWS) nawsAgreed_ = false;
        break;
    case TELNET_EV_SUBNEGOTIATION:
        if (ev->sub.telopt == TELOPT_CHARSET && ev->sub.size >= 1 &&
            ev->sub.buffer[0] == CHARSET_ACCEPTED)
            utf8Accepted_ = true;
        break;
    case TELNET_EV_WARNING:
    // From here follow's idea of the position may differ from libtelnet's, so the shortcut is
    // given up for the rest of the object's life.
    case TELNET_EV_COMPRESS: parserOnly_ = true; break;
    case TELNET_EV_ERROR: close(); break;
    default: break;
    }
}

} // namespace zk
