// A caller's bytes through the telnet virtual modem, the node's output at the
// same time. The real TelnetModem listens on a Unix-domain socket handed to
// it as a shared listener, so every call is a real connection without TCP.
//
// Input: byte 0 holds flags, bytes 1..8 a table of chunk sizes, the rest a
// list of steps (a step byte, then its bytes): the caller sends a chunk (raw,
// or in the "clean" mode as data with 255 escaped plus well-formed
// negotiation), the node sends a chunk (command bytes before the call is
// answered, data online), "+++" with its guard times, AT commands, time
// passing, DTR dropped, the caller vanishing, a new caller, purges.
//
// Checked: no crash; the memory the modem holds stays within its buffers
// (RX_BUFFER_SIZE, TX_BUFFER_SIZE, libtelnet's largest subnegotiation
// buffer and a zlib stream); no drain of the receive buffer yields more than
// RX_BUFFER_SIZE; what the node reads online is a subsequence of what the
// callers sent (each byte at most once, in order); in the clean mode it is
// exactly the data, IAC IAC as one 255 and Enter as one CR (none of a
// subnegotiation, even one longer than libtelnet's buffer); what the callers
// decode is a subsequence of the node's online output (exactly it when
// nothing was purged or lost), with 255 always escaped; and after all of it
// the next call is answered and carries bytes both ways.

#include <fcntl.h>
#include <sanitizer/allocator_interface.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "comm/port_stream.h"
#include "comm/telnet_hayes.h"
#include "comm/telnet_modem.h"
#include "tests/support/fake_clock.h"

namespace {

using namespace zk;

// Memory the modem holds: counted for allocations made inside its calls.
thread_local bool g_inModem = false;
thread_local int64_t g_live = 0;
thread_local int64_t g_peak = 0;

// Runs f as the modem's own work, for the memory count.
template <typename F> void inModem(F&& f) {
    g_inModem = true;
    f();
    g_inModem = false;
}

void mallocHook(const volatile void*, size_t size) {
    if (!g_inModem) return;
    g_live += static_cast<int64_t>(size);
    if (g_live > g_peak) g_peak = g_live;
}

void freeHook(const volatile void* p) {
    if (!g_inModem || !p) return;
    g_live -= static_cast<int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(p)));
}

// The receive and transmit buffers, libtelnet's subnegotiation buffer at its
// largest (16 KiB), a zlib inflate stream (a client may claim compression)
// and the small things: the session, a reply text, a command line.
constexpr int64_t MEMORY_BOUND =
    static_cast<int64_t>(RX_BUFFER_SIZE + TX_BUFFER_SIZE) + 16384 + 48 * 1024 + 8 * 1024;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "telnet_fuzz: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// Is needle a subsequence of hay? Both are consumed greedily from where the
// previous call stopped.
struct Subsequence {
    size_t at = 0;
    bool feed(const std::string& hay, uint8_t b) {
        while (at < hay.size())
            if (static_cast<uint8_t>(hay[at++]) == b) return true;
        return false;
    }
};

int listener() {
    static int fd = [] {
        int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // Abstract name: nothing on disk, unique per process.
        int len = std::snprintf(a.sun_path + 1, sizeof a.sun_path - 1, "zk-telnet-fuzz-%d",
                                static_cast<int>(::getpid()));
        socklen_t alen = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + len);
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), alen) != 0 || ::listen(s, 8) != 0)
            fail("cannot listen");
        return s;
    }();
    return fd;
}

int connectCaller() {
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un a{};
    socklen_t alen = sizeof a;
    ::getsockname(listener(), reinterpret_cast<sockaddr*>(&a), &alen);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), alen) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Calls nobody answered: gone before the next input.
void clearBacklog() {
    for (;;) {
        int fd = ::accept4(listener(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        ::close(fd);
    }
}

// The server side as the caller sees it: data with 255 doubled and the
// option commands; anything else means a 255 went out unescaped.
struct ServerDecoder {
    int state = 0; // 0 data, 1 after IAC, 2 after an option command
    std::string data;
    void feed(uint8_t b) {
        switch (state) {
        case 0:
            if (b == 255)
                state = 1;
            else
                data.push_back(static_cast<char>(b));
            break;
        case 1:
            if (b == 255) {
                data.push_back(static_cast<char>(b));
                state = 0;
            } else if (b >= 251 && b <= 254) {
                state = 2;
            } else {
                fail("the server sent IAC followed by something other than IAC or an option");
            }
            break;
        default: state = 0; break;
        }
    }
};

struct Caller {
    int fd = -1;
    bool writeShut = false;
    bool answered = false; // the modem's session spoke to it
    std::string pending;   // bytes not yet taken by the socket
    ServerDecoder decoder;

    ~Caller() { hangUp(); }
    void hangUp() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

const char* const COMMANDS[16] = {
    "ATA\r",   "ATO\r",   "ATH0\r",  "ATZ\r", "ATS0=1\r", "ATE0\r", "ATV0\r",    "ATQ1\r",
    "AT&D0\r", "AT&D1\r", "AT&D2\r", "ATI\r", "ATS2?\r",  "A/",     "ATS12=0\r", "AT&F\r",
};

class Run {
  public:
    Run(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    void go();

  private:
    // Input.
    bool more() const { return pos_ < size_; }
    uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::string_view take(size_t n) {
        n = std::min(n, size_ - pos_);
        std::string_view s(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return s;
    }

    // Every call into the modem goes through here: the node reads what the
    // modem left, and the bytes count as caller data only when the same call
    // stayed online throughout (otherwise results and echo are mixed in).
    // A call can lose the line and answer the next caller in one go: that
    // shows as a caller receiving the offers of a new session.
    template <typename F> void modemCall(F&& f) {
        const bool before = modem_->online() && modem_->connected();
        inModem(f);
        checkMemory();
        const bool answered = noteAnswers();
        const bool after = modem_->online() && modem_->connected();
        if (before && !(after && !answered)) exact_ = false; // the rest is unverifiable
        if (before && !(after && !answered) && nodeReads_ && !transmitting_) {
            lostCallDrain();
        } else if (!(before && after && !answered)) {
            nodeDrain(false);
        } else if (nodeReads_) {
            nodeDrain(true);
        }
    }

    // True when a caller not answered before has now been (its socket has
    // the session's first bytes).
    bool noteAnswers() {
        bool any = false;
        for (auto& c : callers_list_) {
            if (c->answered || c->fd < 0) continue;
            int n = 0;
            if (::ioctl(c->fd, FIONREAD, &n) == 0 && n > 0) {
                c->answered = true;
                any = true;
            }
        }
        return any;
    }

    void checkMemory() const {
        check(g_peak <= MEMORY_BOUND, "the modem holds more memory than its buffers");
    }

    void nodeDrain(bool data) {
        size_t n = 0;
        for (;;) {
            int b = 0;
            inModem([&] { b = modem_->receive(); });
            if (b < 0) break;
            ++n;
            // Caller data read with the results cannot be told apart.
            if (!data && !caller_raw_.empty()) dataGap_ = true;
            if (!data) continue;
            if (!sentAll_.feed(caller_raw_, static_cast<uint8_t>(b))) {
                std::fprintf(stderr, "byte %02x after %zu data bytes; %zu sent; connected %d:", b,
                             nodeAll_.size(), caller_raw_.size(), modem_->connected());
                for (int r; (r = modem_->receive()) >= 0;)
                    std::fprintf(stderr, "%c", r);
                std::fprintf(stderr, "\n");
                fail("the node read a byte no caller sent (or twice, or out of order)");
            }
            nodeAll_.push_back(static_cast<char>(b));
            if (exactEligible()) nodeData_.push_back(static_cast<char>(b));
        }
        check(n <= RX_BUFFER_SIZE, "more than the receive buffer in one read");
    }

    // The call that lost the line (or escaped) leaves the caller's last data
    // between the modem's results: an "OK" before it, "NO CARRIER", "RING"
    // and "CONNECT" after. With those taken off, the rest must be the
    // caller's bytes.
    void lostCallDrain() {
        std::string got;
        for (;;) {
            int b = 0;
            inModem([&] { b = modem_->receive(); });
            if (b < 0) break;
            got.push_back(static_cast<char>(b));
        }
        check(got.size() <= RX_BUFFER_SIZE, "more than the receive buffer in one read");
        if (!caller_raw_.empty()) dataGap_ = true;
        // A full buffer takes only the start of a result: the end is not checked.
        if (got.size() == RX_BUFFER_SIZE) got.resize(got.size() - 24);
        // Taken out wherever they are (a byte of data lost with them only
        // makes the check milder): a call can end one line and answer the next.
        auto erase = [&](std::string_view t) {
            for (size_t at; (at = got.find(t)) != std::string::npos;)
                got.erase(at, t.size());
        };
        for (;;) {
            size_t at = got.find("\r\nCONNECT ");
            if (at == std::string::npos) break;
            size_t end = got.find("\r\n", at + 2);
            got.erase(at, end == std::string::npos ? std::string::npos : end + 2 - at);
        }
        for (const char* t :
             {"\r\nNO CARRIER\r\n", "\r\nRING\r\n", "\r\nOK\r\n", "3\r", "2\r", "1\r", "0\r"})
            erase(t);
        for (char ch : got)
            if (!sentAll_.feed(caller_raw_, static_cast<uint8_t>(ch))) {
                std::fprintf(stderr,
                             "byte %02x in the call that lost the line:", static_cast<uint8_t>(ch));
                for (char x : got)
                    std::fprintf(stderr, " %02x", static_cast<uint8_t>(x));
                std::fprintf(stderr, "\n");
                fail("the node read a byte no caller sent as the line went");
            }
    }

    bool exactEligible() const { return clean_ && callers_ == 1 && !inputPurged_ && !dataGap_; }

    // Node output, the way fossilTransmit hands it over.
    void nodeSend(uint8_t b) {
        PortDriver& d = *modem_;
        if (d.window.takes(b)) {
            *d.window.put++ = b;
            expectedOut_.push_back(static_cast<char>(b));
            return;
        }
        for (int attempt = 0; attempt < 3; ++attempt) {
            bool taken = false;
            bool online = modem_->online();
            transmitting_ = true; // a command byte's echo may join the results
            modemCall([&] { taken = modem_->transmit(b); });
            transmitting_ = false;
            if (taken) {
                // Data when the modem was online, unless the escape took effect
                // first (then it is a command); a line lost after taking it may
                // still have sent it.
                if (online && !modem_->online() && !modem_->connected()) {
                    outputLost_ = true;
                    expectedOut_.push_back(static_cast<char>(b));
                } else if (online && modem_->online()) {
                    expectedOut_.push_back(static_cast<char>(b));
                }
                return;
            }
            modemCall([&] { modem_->service(); });
            callerRead();
        }
        outputLost_ = true; // the line would not take it: dropped, as a stalled line does
    }

    void nodeSend(std::string_view s) {
        for (char c : s)
            nodeSend(static_cast<uint8_t>(c));
    }

    Caller* current() { return callers_list_.empty() ? nullptr : callers_list_.back().get(); }

    void newCaller() {
        if (Caller* c = current()) c->hangUp();
        int fd = connectCaller();
        if (fd < 0) return; // backlog full: the call did not get through
        auto c = std::make_unique<Caller>();
        c->fd = fd;
        callers_list_.push_back(std::move(c));
        ++callers_;
        cleanLastCr_ = false; // a new connection: no Enter begun on it
    }

    // False when there is no caller to send them: the bytes never existed.
    bool callerQueue(std::string_view bytes, std::string_view decoded) {
        Caller* c = current();
        if (!c || c->fd < 0 || c->writeShut) return false;
        c->pending.append(bytes);
        if (exactEligible()) expectedIn_.append(decoded);
        return true;
    }

    void callerFlush() {
        Caller* c = current();
        if (!c || c->fd < 0 || c->pending.empty()) return;
        // Clean callers wait for the answer, so no byte is read in command mode.
        if (clean_ && !modem_->online()) return;
        while (!c->pending.empty()) {
            ssize_t n =
                ::send(c->fd, c->pending.data(), c->pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) break;
            caller_raw_.append(c->pending, 0, static_cast<size_t>(n));
            c->pending.erase(0, static_cast<size_t>(n));
        }
    }

    void callerRead() {
        for (auto& c : callers_list_) {
            if (c->fd < 0) continue;
            if (!callerReads_ && c.get() == current()) continue;
            char buf[4096];
            for (;;) {
                ssize_t n = ::recv(c->fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n <= 0) break;
                c->answered = true;
                for (ssize_t i = 0; i < n; ++i)
                    c->decoder.feed(static_cast<uint8_t>(buf[i]));
            }
        }
    }

    // Clean caller data: the node must see it with Enter as one CR. Whether
    // a NUL or LF is the second half of an Enter depends on the byte before
    // it on the same connection, so a chunk nobody sent changes nothing.
    void cleanData(std::string_view s) {
        std::string wire, decoded;
        bool lastCr = cleanLastCr_;
        for (char ch : s) {
            uint8_t b = static_cast<uint8_t>(ch);
            wire.push_back(ch);
            if (b == 255) wire.push_back(ch);
            bool swallow = lastCr && (b == '\n' || b == 0);
            lastCr = b == '\r';
            if (!swallow) decoded.push_back(ch);
        }
        if (callerQueue(wire, decoded) && !s.empty()) cleanLastCr_ = lastCr;
    }

    // Well-formed negotiation, none of which the node may see.
    void cleanNegotiation(std::string_view s) {
        std::string wire;
        size_t i = 0;
        while (i < s.size()) {
            uint8_t kind = static_cast<uint8_t>(s[i++]);
            uint8_t opt = i < s.size() ? static_cast<uint8_t>(s[i++]) : 1;
            if (opt == 86 || opt == 85 || opt == 255) opt = 1; // no compression claims
            switch (kind & 7) {
            case 0:
            case 1:
            case 2:
            case 3:
                wire += '\xff';
                wire += static_cast<char>(251 + (kind & 3));
                wire += static_cast<char>(opt);
                break;
            case 4: { // a subnegotiation, 255 escaped inside
                size_t n = std::min<size_t>(kind >> 3, s.size() - i);
                wire += "\xff\xfa";
                wire += static_cast<char>(opt);
                for (size_t k = 0; k < n; ++k) {
                    wire += s[i + k];
                    if (static_cast<uint8_t>(s[i + k]) == 255) wire += '\xff';
                }
                i += n;
                wire += "\xff\xf0";
                break;
            }
            case 5: { // window size
                wire += "\xff\xfa\x1f";
                for (int k = 0; k < 4; ++k) {
                    char v = i < s.size() ? s[i++] : '\xff';
                    wire += v;
                    if (static_cast<uint8_t>(v) == 255) wire += '\xff';
                }
                wire += "\xff\xf0";
                break;
            }
            case 6: { // a subnegotiation past libtelnet's buffer: still not data
                if (overlongSubnegotiations_ >= 2) break;
                ++overlongSubnegotiations_;
                const char fill = static_cast<char>(opt);
                wire += "\xff\xfa";
                wire += static_cast<char>(opt);
                for (size_t k = 0; k < 16384 + (kind >> 3) * 256u; ++k) {
                    wire += fill;
                    if (fill == '\xff') wire += '\xff';
                }
                wire += "\xff\xf0";
                break;
            }
            default: // NOP, GA, AYT and friends
                wire += '\xff';
                wire += static_cast<char>(241 + (opt % 9));
                break;
            }
        }
        callerQueue(wire, {});
    }

    void step();
    void finish();
    void nextCallWorks();

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    size_t chunk_[8] = {};

    FakeClock clock_;
    std::unique_ptr<TelnetModem> modem_;
    std::deque<std::unique_ptr<Caller>> callers_list_;
    int callers_ = 0;

    bool clean_ = false;
    bool nodeReads_ = true;
    bool callerReads_ = true;
    bool cleanLastCr_ = false;
    int overlongSubnegotiations_ = 0;

    std::string caller_raw_; // every byte the callers' sockets took, in order
    Subsequence sentAll_;
    std::string expectedIn_; // clean mode: what the node must read
    std::string nodeData_;
    std::string nodeAll_; // every byte the node read online, for the trace
    bool exact_ = true;
    bool inputPurged_ = false;
    bool dataGap_ = false;
    bool transmitting_ = false;
    std::string expectedOut_; // what the node sent online
    bool outputLost_ = false;
};

void Run::step() {
    uint8_t op = next();
    size_t n = chunk_[(op >> 4) & 7];
    bool bit = (op & 0x80) != 0;
    switch (op & 15) {
    case 0:
    case 1:
    case 2: {
        std::string_view s = take(n);
        if (!clean_) {
            if ((op & 15) == 2 && bit) {
                // A flood: the chunk over and over, no line end needed.
                std::string flood;
                for (int k = 0; k < 32; ++k)
                    flood.append(s);
                callerQueue(flood, {});
            } else {
                callerQueue(s, {});
            }
        } else if ((op & 15) == 2) {
            cleanNegotiation(s);
        } else {
            cleanData(s);
        }
        callerFlush();
        modemCall([&] { modem_->service(); });
        break;
    }
    case 3:
    case 4: nodeSend(take(n)); break;
    case 5:
        modemCall([&] { modem_->service(); });
        modemCall([&] { modem_->status(); });
        break;
    case 6:
        clock_.advanceMs(static_cast<int64_t>(n) * 10);
        modemCall([&] { modem_->status(); });
        break;
    case 7: nodeDrain(modem_->online()); break;
    case 8: callerRead(); break;
    case 9:
        if (bit)
            nodeReads_ = !nodeReads_;
        else
            callerReads_ = !callerReads_;
        break;
    case 10:
        // The escape: silence, "+++", silence (the longest guard S12 allows).
        clock_.advanceMs(5200);
        nodeSend("+++");
        clock_.advanceMs(5200);
        modemCall([&] { modem_->status(); });
        break;
    case 11: nodeSend(COMMANDS[((op >> 4) & 7) | (bit ? 8 : 0)]); break;
    case 12:
        modemCall([&] { modem_->setDtr(false); });
        if (!bit) modemCall([&] { modem_->setDtr(true); });
        outputLost_ = true;
        break;
    case 13:
        if (Caller* c = current()) {
            if (bit && c->fd >= 0) {
                ::shutdown(c->fd, SHUT_WR);
                c->writeShut = true;
            } else {
                c->hangUp();
            }
        }
        outputLost_ = true;
        break;
    case 14:
        newCaller();
        outputLost_ = true;
        break;
    case 15:
        if (bit) {
            modemCall([&] { modem_->purgeOutput(); });
            outputLost_ = true;
        } else {
            modemCall([&] { modem_->purgeInput(); });
            inputPurged_ = true; // what was waiting is gone: no exact comparison
        }
        break;
    }
    callerFlush();
    callerRead();
}

void Run::finish() {
    // Let everything queued on either side arrive.
    nodeReads_ = true;
    callerReads_ = true;
    for (int round = 0; round < 64; ++round) {
        callerFlush();
        modemCall([&] { modem_->service(); });
        callerRead();
        Caller* c = current();
        uint16_t s = 0;
        modemCall([&] { s = modem_->status(); });
        bool callerIdle = !c || c->fd < 0 || c->pending.empty();
        if (callerIdle && (s & STATUS_TX_EMPTY) && !(s & STATUS_DATA_READY)) break;
    }
    callerRead();

    // What the callers decoded, in call order, against the node's output.
    std::string decoded;
    for (auto& c : callers_list_)
        decoded += c->decoder.data;
    if (std::getenv("ZK_TELNET_FUZZ_TRACE")) {
        auto hex = [](const char* name, const std::string& v) {
            std::fprintf(stderr, "%s:", name);
            for (char ch : v)
                std::fprintf(stderr, " %02x", static_cast<uint8_t>(ch));
            std::fprintf(stderr, "\n");
        };
        hex("expected in", expectedIn_);
        hex("node data  ", nodeData_);
        hex("node all   ", nodeAll_);
        hex("caller raw ", caller_raw_);
        hex("node out   ", expectedOut_);
        hex("decoded    ", decoded);
    }
    Subsequence out;
    for (char ch : decoded)
        check(out.feed(expectedOut_, static_cast<uint8_t>(ch)),
              "a caller received a byte the node did not send (or twice, or out of order)");
    Caller* c = current();
    const bool stillUp = c && c->fd >= 0 && modem_->connected() && modem_->online();
    if (!outputLost_ && stillUp && callers_ == 1 && modem_->stats().bytesDropped == 0)
        check(decoded == expectedOut_, "the caller did not receive the node's output exactly");

    if (exactEligible()) {
        check(expectedIn_.compare(0, nodeData_.size(), nodeData_) == 0,
              "the node's data differs from what the clean caller sent");
        if (exact_ && stillUp && c->pending.empty())
            check(nodeData_ == expectedIn_, "the node did not get all of the clean caller's data");
        check(modem_->stats().inputDropped == 0, "input was dropped although the node read");
    }
    if (std::getenv("ZK_TELNET_FUZZ_TRACE"))
        std::fprintf(stderr,
                     "callers %d up %d clean %d exact %d: in %zu/%zu, out %zu/%zu, lost %d\n",
                     callers_, stillUp, clean_, exact_, nodeData_.size(), expectedIn_.size(),
                     decoded.size(), expectedOut_.size(), outputLost_);
}

void Run::nextCallWorks() {
    modemCall([&] { modem_->close(); });
    std::string reason;
    bool opened = false;
    modemCall([&] { opened = modem_->open(reason); });
    check(opened, "the modem did not open again");
    callers_list_.clear();
    clearBacklog();
    int fd = connectCaller();
    check(fd >= 0, "cannot call");
    std::string seen;
    auto drain = [&] {
        int b = 0;
        for (;;) {
            inModem([&] { b = modem_->receive(); });
            if (b < 0) break;
            seen.push_back(static_cast<char>(b));
        }
    };
    auto send = [&](std::string_view s) {
        for (char ch : s)
            inModem([&] { modem_->transmit(static_cast<uint8_t>(ch)); });
    };
    inModem([&] { modem_->status(); });
    drain();
    check(seen.find("RING") != std::string::npos, "no RING for the next call");
    send("ATA\r");
    drain();
    check(seen.find("CONNECT") != std::string::npos, "the next call was not answered");
    check(modem_->online(), "the next call is not online");
    check(::send(fd, "ok\r\n", 4, MSG_NOSIGNAL) == 4, "the next caller cannot send");
    seen.clear();
    for (int round = 0; round < 8 && seen.size() < 3; ++round) {
        inModem([&] { modem_->service(); });
        drain();
    }
    check(seen == "ok\r", "the next call's bytes did not arrive");
    send("hi\xff");
    inModem([&] { modem_->service(); });
    ServerDecoder d;
    char buf[512];
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    for (ssize_t i = 0; i < n; ++i)
        d.feed(static_cast<uint8_t>(buf[i]));
    check(d.data == "hi\xff", "the next caller did not get the node's bytes");
    inModem([&] { modem_->close(); });
    checkMemory();
    ::close(fd);
    clearBacklog();
}

void Run::go() {
    clearBacklog();
    g_live = g_peak = 0;
    uint8_t flags = next();
    clean_ = (flags & 1) != 0;
    nodeReads_ = (flags & 4) == 0;
    for (size_t& c : chunk_)
        c = static_cast<size_t>(next()) + 1;

    bool opened = false;
    inModem([&] {
        modem_ = std::make_unique<TelnetModem>(clock_, "unix", listener());
        std::string reason;
        opened = modem_->open(reason);
    });
    check(opened, "the modem does not open on a handed-down listener");
    modemCall([&] { modem_->setLine(0x23); }); // 38400 bps
    if (flags & 2) {
        newCaller();
        modemCall([&] { modem_->status(); });
        nodeSend("ATA\r");
    }
    for (int steps = 0; more() && steps < 4096; ++steps) {
        step();
        checkMemory();
    }
    finish();
    nextCallWorks();
    callers_list_.clear();
    inModem([&] { modem_.reset(); });
    check(g_live == 0, "the modem kept memory after it was gone");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Run run(data, size);
    run.go();
    return 0;
}
