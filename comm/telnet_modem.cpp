/*
 * Plays a modem to the node while the calls are really TCP connections. A connection waiting on
 * the listening socket is a ring; answer() accepts it, on command or after the number of rings in
 * S0. While online_ is set, transmit() passes bytes to the stream; otherwise they go through the
 * collector to executeLine(), whose replies land in rx_ like received data. The escape sequence
 * clears online_ but keeps the connection. The node may also write straight into a transmit
 * window, so the methods that act on the stream call takeWindow() first.
 */
#include "comm/telnet_modem.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zk {

namespace {

const char* resultText(ModemResult r) {
    switch (r) {
    case ModemResult::Ok: return "OK";
    case ModemResult::Connect: return "CONNECT";
    case ModemResult::Ring: return "RING";
    case ModemResult::NoCarrier: return "NO CARRIER";
    case ModemResult::Error: return "ERROR";
    case ModemResult::NoDialtone: return "NO DIALTONE";
    }
    return "ERROR";
}

// Splits "host:port" / "[v6]:port".
bool splitAddress(const std::string& address, std::string& host, std::string& port) {
    // Searches from the right because an IPv6 host has colons of its own: "[::1]:2323" gives host
    // "::1" and port "2323". An empty host, also written "*", later means every local address.
    size_t colon = address.rfind(':');
    if (colon == std::string::npos) return false;
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host == "*") host.clear();
    return !port.empty();
}

std::string threeDigits(int v) {
    char text[8];
    std::snprintf(text, sizeof text, "%03d", v);
    return text;
}

void tuneCallSocket(int fd) {
    int one = 1;
    // Our own buffer already gathers output; the kernel should not wait.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A caller whose line died without a word is noticed: keepalives after
    // a minute of silence, and unacknowledged output fails after a minute.
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    int idle = 60, interval = 10, count = 3;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    // This option counts in milliseconds, while the keepalive times above are in seconds.
    unsigned timeout = 60000;
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout);
}

// The caller closed the connection (or it was reset) before we took it.
bool callerGone(int fd) {
    // POLLRDHUP also catches a caller who only shut down the sending side. The zero timeout makes
    // this a look, not a wait.
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

} // namespace

TelnetModem::TelnetModem(Clock& clock, std::string address, int listenFd)
    : clock_(clock), address_(std::move(address)), handedFd_(listenFd) {
    resetProfile();
}

TelnetModem::~TelnetModem() {
    close();
}

// Touches neither the connection nor online_, so &F during a call does not end it. S0 becomes 0,
// which turns automatic answering off until the node sets it again. S12 at 50 makes a guard time
// of one second.
void TelnetModem::resetProfile() {
    echo_ = true;
    verbose_ = true;
    quiet_ = false;
    dtrMode_ = 2;
    sreg_.fill(0);
    sreg_[2] = '+';
    sreg_[3] = '\r';
    sreg_[4] = '\n';
    sreg_[5] = 8;
    sreg_[12] = 50; // guard time in 1/50 s
    plusCount_ = 0;
    collector_.reset();
}

bool TelnetModem::open(std::string& reason) {
    takeWindow();
    // Already listening: a repeated open only raises DTR and leaves a call in progress and the
    // profile alone.
    if (listenFd_ >= 0) {
        dtr_ = true;
        return true;
    }
    if (handedFd_ >= 0) {
        int listening = 0;
        socklen_t len = sizeof listening;
        if (getsockopt(handedFd_, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) {
            reason = "descriptor " + std::to_string(handedFd_) + " is not a listening socket";
            return false;
        }
        // Shared with other nodes: accept must never block when another
        // node was quicker.
        fcntl(handedFd_, F_SETFL, fcntl(handedFd_, F_GETFL) | O_NONBLOCK);
        fcntl(handedFd_, F_SETFD, FD_CLOEXEC);
        listenFd_ = handedFd_;
    } else {
        std::string host, port;
        if (!splitAddress(address_, host, port)) {
            reason = "bad telnet address \"" + address_ + "\" (host:port expected)";
            return false;
        }
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
        if (rc != 0) {
            reason = "cannot listen on " + address_ + ": " + gai_strerror(rc);
            return false;
        }
        int err = 0;
        // The first address that can be bound and listened on wins. Failures before it are
        // forgotten, and the last error is reported only when no address worked.
        for (addrinfo* a = found; a; a = a->ai_next) {
            int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                              a->ai_protocol);
            if (fd < 0) {
                err = errno;
                continue;
            }
            int one = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 16) == 0) {
                listenFd_ = fd;
                break;
            }
            // Saved before the close, which may change errno.
            err = errno;
            ::close(fd);
        }
        freeaddrinfo(found);
        if (listenFd_ < 0) {
            reason = "cannot listen on " + address_ + ": " + std::strerror(err);
            return false;
        }
    }
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    // Reads the address back from the socket, so port_ and boundHost_ are right for a handed
    // descriptor too, and for port 0, where the kernel picks the number.
    if (getsockname(listenFd_, reinterpret_cast<sockaddr*>(&ss), &len) == 0) {
        char text[INET6_ADDRSTRLEN] = "";
        if (ss.ss_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&ss);
            port_ = ntohs(in->sin_port);
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        } else if (ss.ss_family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&ss);
            port_ = ntohs(in6->sin6_port);
            inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        }
        boundHost_ = text;
    }
    dtr_ = true;
    online_ = false;
    ringing_ = false;
    resetProfile();
    return true;
}

void TelnetModem::close() {
    takeWindow();
    hangUp();
    // A handed descriptor is shared with other nodes and stays open; only a socket made by open()
    // is closed here.
    if (listenFd_ >= 0 && listenFd_ != handedFd_) ::close(listenFd_);
    listenFd_ = -1;
    dtr_ = false;
    ringing_ = false;
}

std::string TelnetModem::describe() const {
    std::string where = boundHost_.empty() ? address_ : boundHost_ + ":" + std::to_string(port_);
    if (handedFd_ >= 0) return "telnet on shared socket " + std::to_string(handedFd_) + " " + where;
    return "telnet " + where;
}

// Ends the direct window and returns how many bytes the node had put in it. It has to run before
// the output state or the escape timing is looked at, as those bytes did not pass through
// transmit().
size_t TelnetModem::takeWindow() {
    size_t n = stream_.closeWindow(window);
    // Window bytes are never the escape character: data, as transmit() has it.
    if (n > 0) dataPending_ = true;
    return n;
}

void TelnetModem::offerWindow() {
    // No window while a "+" is being counted: the next byte must come through transmit(), which
    // resets the count if it is ordinary data.
    if (!online_ || plusCount_ != 0 || listenFd_ < 0) return;
    stream_.openWindow(window, TRANSMIT_WINDOW_BYTES);
    window.markSpecial(static_cast<uint8_t>(sreg_[2]));
}

void TelnetModem::tick() {
    // Cheap enough for every byte: the clock is read once in 64 calls.
    if ((++calls_ & 63) != 0) return;
    sendIfOld();
}

void TelnetModem::sendIfOld() {
    int64_t now = clock_.monotonicMs();
    if (now - lastServiceMs_ >= FLUSH_AGE_MS) service();
}

// Data is only flagged when it is sent and gets its time at the next clock read. That time can be
// late but not early, so the silence before a "+" is never overrated.
void TelnetModem::noteTime(int64_t now) {
    if (dataPending_) {
        lastDataMs_ = now;
        dataPending_ = false;
    }
}

void TelnetModem::checkEscape(int64_t now) {
    // Example with a guard time of 1000 ms: after a quiet second, "+" at 5000, 5200 and 5400
    // brings the count to 3, and the first check at 6400 or later switches to command mode. The
    // stream stays connected, so ATO can resume the call.
    if (plusCount_ == 3 && online_ && now - lastPlusMs_ >= guardMs()) {
        plusCount_ = 0;
        online_ = false;
        collector_.reset();
        result(ModemResult::Ok);
    }
}

uint16_t TelnetModem::status() {
    takeWindow();
    tick();
    if (plusCount_ == 3) checkEscape(clock_.monotonicMs());
    if (!stream_.connected() && listenFd_ >= 0) refreshRing(clock_.monotonicMs());
    uint16_t s = STATUS_ALWAYS;
    if (!rx_.empty()) s |= STATUS_DATA_READY;
    if (stream_.outputPending() + 2 <= TX_BUFFER_SIZE) s |= STATUS_TX_ROOM;
    if (stream_.outputPending() == 0) s |= STATUS_TX_EMPTY;
    // Carrier follows the connection, not online_, so the node still sees it in command mode after
    // an escape.
    if (stream_.connected()) s |= STATUS_CARRIER;
    if (ringing_) s |= STATUS_RING;
    return s;
}

bool TelnetModem::transmit(uint8_t b) {
    // A full window stands for the calls it saved: time to look at the clock.
    const bool windowFull = window.limit && window.put == window.limit;
    const bool onCall = online_;
    const bool tookData = takeWindow() > 0;
    if (windowFull) sendIfOld();
    if (listenFd_ < 0) return true; // not open: gone like into a port without a modem
    if (plusCount_ == 3) checkEscape(clock_.monotonicMs());
    if (!online_) {
        // The call's byte, given while the line went (found just now): lost
        // with the call, never read as a command ("A" and "T" start one).
        if (onCall && !stream_.connected()) {
            ++stats_.bytesDropped;
            return true;
        }
        // With DTR low the byte is accepted but ignored, so no command can run.
        if (dtr_) commandByte(b);
        return true;
    }
    if (b == sreg_[2] && plusCount_ == 0 && tookData) {
        // Data went by the window since the driver was last called (every
        // wait calls it): no silence before this "+", data like the rest,
        // without a look at the clock ("+" is common in text).
        dataPending_ = true;
    } else if (b == sreg_[2]) {
        int64_t now = clock_.monotonicMs();
        noteTime(now);
        // The first "+" counts only after a full guard time without data, the second and third
        // only within a guard time of the one before. A late "+" or a fourth one sets the count
        // back to 0 and is treated as data.
        if (plusCount_ == 0)
            plusCount_ = now - lastDataMs_ >= guardMs() ? 1 : 0;
        else if (plusCount_ < 3 && now - lastPlusMs_ < guardMs())
            ++plusCount_;
        else
            plusCount_ = 0;
        if (plusCount_ == 0) lastDataMs_ = now;
        lastPlusMs_ = now;
    } else {
        plusCount_ = 0;
        dataPending_ = true;
    }
    if (!stream_.transmit(b)) {
        if (b != sreg_[2]) dataPending_ = true;
        return false;
    }
    // Goes before offerWindow(), because a service() started here would close a new window at once
    // and may also find that the call is gone.
    tick();
    offerWindow();
    return true;
}

void TelnetModem::setDtr(bool on) {
    takeWindow();
    noteTime(clock_.monotonicMs());
    // Acts only when DTR goes from on to off. Mode 2 ends the call, mode 1 keeps it and returns to
    // command mode, and with other modes nothing happens to the call.
    if (!on && dtr_) {
        if (dtrMode_ == 2 && stream_.connected()) {
            hangUp();
            result(ModemResult::NoCarrier);
        } else if (dtrMode_ == 1 && online_) {
            online_ = false;
            result(ModemResult::Ok);
        }
    }
    dtr_ = on;
}

void TelnetModem::addPollFds(std::vector<pollfd>& fds) {
    takeWindow();
    stream_.addPollFds(fds);
    // A waiting caller keeps the listening socket readable, so polling it during a ring would wake
    // the node over and over. From then on nextEventMs() supplies the time of the next ring.
    if (!stream_.connected() && listenFd_ >= 0 && !ringing_) fds.push_back({listenFd_, POLLIN, 0});
}

int64_t TelnetModem::nextEventMs() const {
    int64_t next = WAIT_FOREVER;
    if (plusCount_ == 3 && online_) next = lastPlusMs_ + guardMs();
    if (ringing_ && (next == WAIT_FOREVER || nextRingMs_ < next)) next = nextRingMs_;
    return next;
}

void TelnetModem::service() {
    takeWindow();
    int64_t now = clock_.monotonicMs();
    lastServiceMs_ = now;
    noteTime(now);
    // Follows noteTime() and precedes the stream's service, so an escape that is due takes effect
    // before new input is handled.
    checkEscape(now);
    stream_.service();
    if (stream_.takeLost()) lineLost();
    // Comes after the loss check, so a caller already waiting can start ringing in the same pass
    // that ended the old call.
    if (!stream_.connected() && listenFd_ >= 0) refreshRing(now);
}

void TelnetModem::flush() {
    if (!stream_.connected()) {
        service(); // the ring is looked at by a service
        return;
    }
    takeWindow();
    int64_t now = clock_.monotonicMs();
    lastServiceMs_ = now;
    noteTime(now);
    checkEscape(now);
    stream_.flush();
    if (stream_.takeLost()) lineLost();
}

void TelnetModem::refreshRing(int64_t now) {
    pollfd p{listenFd_, POLLIN, 0};
    bool pending = ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
    if (pending && !ringing_) {
        ringing_ = true;
        sreg_[1] = 0;
        // Makes the first RING due at once; later ones follow at RING_INTERVAL_MS.
        nextRingMs_ = now;
    }
    if (!pending) {
        ringing_ = false;
        sreg_[1] = 0;
        return;
    }
    // Catches up on missed rings: a pass two and a half intervals after the first due time reports
    // three. answer() clears ringing_, which ends the loop.
    while (ringing_ && now >= nextRingMs_) {
        result(ModemResult::Ring);
        nextRingMs_ += RING_INTERVAL_MS;
        ++sreg_[1];
        // S1 holds the rings so far. With S0=2 the first ring leaves S1 at 1 and the second makes
        // it 2, which answers. While DTR is low the rings go on unanswered.
        if (sreg_[0] > 0 && sreg_[1] >= sreg_[0] && dtr_) answer();
    }
}

void TelnetModem::answer() {
    // ATA during a call that was escaped from just goes back online, as ATO does.
    if (stream_.connected()) {
        online_ = true;
        reportConnect();
        return;
    }
    ringing_ = false;
    sreg_[1] = 0;
    const int fd = acceptLiveCall();
    if (fd < 0) {
        // Nobody there any more, or another node took the call.
        result(ModemResult::NoCarrier);
        return;
    }
    tuneCallSocket(fd);
    stream_.attach(fd, true);
    online_ = true;
    plusCount_ = 0;
    // Counts the connect as data, so an escape needs a full guard time after it.
    lastDataMs_ = clock_.monotonicMs();
    // Queued before the stream is serviced, so the node reads CONNECT ahead of anything the caller
    // sent.
    reportConnect();
    // The client's answers to our offers arrive whenever they do.
    stream_.service();
}

int TelnetModem::acceptLiveCall() {
    // Callers who connected and hung up again wait in the queue like live
    // ones; each is taken and dropped so the ring ends with them.
    for (int taken = 0; listenFd_ >= 0 && taken < MAX_ACCEPTS_PER_ANSWER; ++taken) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return -1;
        }
        if (!callerGone(fd)) return fd;
        ::close(fd);
        ++stats_.callsDropped;
    }
    return -1;
}

void TelnetModem::reportConnect() {
    // Appended rather than " " + to_string(): gcc 12 at -O3 reports a false
    // overlap (-Wrestrict) in operator+(const char*, string&&).
    std::string rate = " ";
    rate += std::to_string(rateOfSettings(settings_));
    result(ModemResult::Connect, rate);
}

// Reports nothing itself: a DTR drop adds NO CARRIER, while H and Z go on to the OK at the end of
// their line.
void TelnetModem::hangUp() {
    stream_.hangUp();
    online_ = false;
    plusCount_ = 0;
}

void TelnetModem::lineLost() {
    online_ = false;
    plusCount_ = 0;
    // A command half typed when the line went is dropped and does not mix with the next one.
    collector_.reset();
    result(ModemResult::NoCarrier);
}

void TelnetModem::commandByte(uint8_t b) {
    int echo = -1;
    HayesLineCollector::Result r = collector_.feed(b, echo);
    // The echo goes into rx_ before the command runs, so the node sees its own CR ahead of the
    // reply.
    if (echo >= 0 && echo_) rx_.push(static_cast<uint8_t>(echo));
    switch (r) {
    case HayesLineCollector::Result::None: break;
    case HayesLineCollector::Result::Line: executeLine(collector_.line()); break;
    case HayesLineCollector::Result::Repeat: executeLine(collector_.lastLine()); break;
    case HayesLineCollector::Result::Overflow: result(ModemResult::Error); break;
    }
}

void TelnetModem::executeLine(const std::string& line) {
    std::vector<HayesCommand> commands;
    // Parsing finishes before any command runs, because &F and Z reset the collector and so clear
    // the string that line refers to. Commands ahead of a malformed one are still carried out, and
    // the line then ends in ERROR.
    bool wellFormed = parseHayesLine(line, commands);
    for (const HayesCommand& c : commands) {
        if (c.prefix == '&') {
            if (c.letter == 'D') dtrMode_ = c.number;
            if (c.letter == 'F') resetProfile();
            continue;
        }
        if (c.prefix != 0) continue; // '\' and '%' settings mean nothing here
        switch (c.letter) {
        // A, D and O give their own result, so they end the line without the closing OK.
        case 'A': answer(); return;
        case 'D': result(ModemResult::NoDialtone); return;
        case 'E': echo_ = c.number != 0; break;
        case 'H':
            if (c.number == 0) hangUp();
            break;
        case 'I': reply(describe()); break;
        case 'O':
            if (stream_.connected()) {
                online_ = true;
                reportConnect();
            } else {
                result(ModemResult::NoCarrier);
            }
            return;
        case 'Q': quiet_ = c.number != 0; break;
        case 'V': verbose_ = c.number != 0; break;
        case 'Z':
            hangUp();
            resetProfile();
            break;
        case 'S':
            // The number comes from digits alone and cannot be negative, so the upper bound is
            // enough.
            if (c.number >= static_cast<int>(sreg_.size())) {
                result(ModemResult::Error);
                return;
            }
            // Values keep their low eight bits: "S2=300" stores 44. The parser lets S through only
            // as a set or a query, so the other branch is the query.
            if (c.op == HayesCommand::RegisterOp::Set)
                sreg_[static_cast<size_t>(c.number)] = c.value & 255;
            else
                reply(threeDigits(sreg_[static_cast<size_t>(c.number)]));
            break;
        // Accepted without effect, so a setup string that uses them still ends in OK.
        case 'B':
        case 'C':
        case 'L':
        case 'M':
        case 'N':
        case 'P':
        case 'T':
        case 'W':
        case 'X':
        case 'Y': break;
        default: result(ModemResult::Error); return;
        }
    }
    result(wellFormed ? ModemResult::Ok : ModemResult::Error);
}

void TelnetModem::result(ModemResult r, const std::string& suffix) {
    if (quiet_) return;
    if (verbose_)
        reply(std::string(resultText(r)) + suffix);
    else
        rx_.push(std::to_string(static_cast<int>(r)) + "\r");
}

void TelnetModem::reply(const std::string& text) {
    rx_.push("\r\n" + text + "\r\n");
}

} // namespace zk
