// Hostile callers against a running node on the demo board, each kind in a
// test of its own: callers who connect and close, who give up while the
// node is busy, who never read, who send random or flow-driving input,
// option and subnegotiation floods, a megabyte as one line. After each
// attack a normal caller registers and then logs in again; the node's
// resident memory and open descriptors before and after are printed and
// must stay within bounds. 127.0.0.1 only, bounded in time and count.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <functional>
#include <random>

#include "tests/e2e/demo_node.h"
#include "tests/e2e/harness.h"

namespace zk::e2e {
namespace {

using Clock = std::chrono::steady_clock;

int64_t msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

struct Usage {
    long rssKb = -1;
    int fds = -1;
};

Usage usageOf(int pid) {
    Usage u;
    const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmRSS:");
    if (at != std::string::npos) u.rssKb = std::atol(status.c_str() + at + 6);
    if (DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        u.fds = 0;
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++u.fds;
        ::closedir(d);
    }
    return u;
}

// A caller of our own making: non-blocking, every wait bounded.
class RawCaller {
  public:
    explicit RawCaller(int port, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~RawCaller() { close(); }
    bool connected() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Sends what the line takes within ms; reads and drops what comes back
    // unless the caller never reads. Returns the bytes sent.
    size_t send(const std::string& bytes, int ms, bool read = true) {
        size_t done = 0;
        const auto start = Clock::now();
        while (fd_ >= 0 && done < bytes.size() && msSince(start) < ms) {
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
            pollfd p{fd_, static_cast<short>(POLLOUT | (read ? POLLIN : 0)), 0};
            ::poll(&p, 1, 20);
            if (read) drain();
        }
        return done;
    }
    // Reads (and keeps) until text was seen or ms passed.
    bool waitFor(const std::string& text, int ms) {
        const auto start = Clock::now();
        while (seen_.find(text) == std::string::npos) {
            if (fd_ < 0 || msSince(start) >= ms) return false;
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, 50);
            if (!drain()) return seen_.find(text) != std::string::npos;
        }
        return true;
    }

  private:
    bool drain() {
        char buf[65536];
        for (;;) {
            ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                // Only the tail matters for the prompts we look for.
                seen_.append(buf, static_cast<size_t>(n));
                if (seen_.size() > 65536) seen_.erase(0, seen_.size() - 32768);
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    int fd_ = -1;
    std::string seen_;
};

// The demo board's prompts, as they arrive (colour codes split the texts,
// so a prompt is recognised by its words).
::testing::AssertionResult step(Client& c, const std::string& prompt, const std::string& reply,
                                size_t& from, int ms = 20000) {
    if (!c.waitForAfter(prompt, from, ms))
        return ::testing::AssertionFailure()
               << "no \"" << prompt << "\"; the last of it: "
               << c.text().substr(c.text().size() > 400 ? c.text().size() - 400 : 0);
    from = c.text().find(prompt, from) + prompt.size();
    c.send(reply);
    return ::testing::AssertionSuccess();
}

// From the menu: up to "Log off" (round to the last item), Enter, and yes;
// then the node hangs up.
::testing::AssertionResult logOff(Client& c, size_t& from) {
    auto r = step(c, "Log off", "\x1b[A\r", from);
    if (!r) return r;
    r = step(c, "Log off now", "y", from);
    if (!r) return r;
    if (!c.waitClosed(20000)) return ::testing::AssertionFailure() << "not hung up";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult registerCaller(int port, const std::string& name,
                                          const std::string& password) {
    Client c(port);
    if (!c.connected()) return ::testing::AssertionFailure() << "cannot connect";
    size_t from = 0;
    for (auto [prompt, reply] : std::initializer_list<std::pair<const char*, std::string>>{
             {"Your name", name + "\r"},
             {"Register as a new caller", "y"},
             {"Choose a password", password + "\r"},
             {"Your city", "Hostile Falls\r"},
             {"Your phone number", "555-0100\r"},
             {"You are registered", " "}}) {
        auto r = step(c, prompt, reply, from);
        if (!r) return r;
    }
    return logOff(c, from);
}

::testing::AssertionResult logIn(int port, const std::string& name, const std::string& password) {
    Client c(port);
    if (!c.connected()) return ::testing::AssertionFailure() << "cannot connect";
    size_t from = 0;
    for (auto [prompt, reply] : std::initializer_list<std::pair<const char*, std::string>>{
             {"Your name", name + "\r"}, {"Password", password + "\r"}, {"Welcome back", " "}}) {
        auto r = step(c, prompt, reply, from);
        if (!r) return r;
    }
    return logOff(c, from);
}

struct Scenario {
    const char* name;
    const char* caller; // the normal caller after the attack
    // The attack; waits for what it needs itself, all bounded.
    std::function<void(int port, Process& node)> attack;
};

// For the test names CTest shows.
void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

int count(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        ++n;
    return n;
}

// Waits (bounded) until the node's log shows the line n times.
void waitForLogCount(Process& node, const std::string& line, int n, int ms = 20000) {
    EXPECT_TRUE(node.waitForOutputCount(line + "\n", n, ms))
        << count(node.out(), line) << " of " << n << " \"" << line << "\"";
}

// Waits (bounded) until n callers who closed at once are done with: dropped
// at the answer, or (when the node accepted before the close arrived) a
// session that noticed the hang-up.
void waitForClosedCallers(Process& node, int n, int ms = 20000) {
    const std::string dropped = "Caller hung up before answer\n";
    const std::string rude = "User was rude - he hung up!\n";
    const auto start = Clock::now();
    auto done = [&] { return count(node.out(), dropped) + count(node.out(), rude); };
    while (done() < n && msSince(start) < ms)
        node.waitForOutput("\x01never", 100);
    EXPECT_GE(done(), n) << count(node.out(), dropped) << " dropped and " << count(node.out(), rude)
                         << " sessions of " << n << " closed callers";
    EXPECT_GT(count(node.out(), dropped), 0) << "no caller was dropped at the answer";
}

std::string randomBytes(std::mt19937& rng, size_t n) {
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng() & 0xFF);
    return s;
}

const Scenario SCENARIOS[] = {
    {"ConnectAndCloseLoops", "Ada Loops",
     [](int port, Process& node) {
         // Rounds smaller than the listen backlog, so no connect ever waits
         // on a full queue; each round is mostly dropped by one answer. A
         // caller the node accepts before its close arrives is a call that
         // ends as a hang-up.
         for (int round = 1; round <= 6; ++round) {
             for (int i = 0; i < 10; ++i)
                 RawCaller(port).close();
             waitForClosedCallers(node, round * 10);
         }
     }},
    {"GiveUpsWhileBusy", "Bea Busy",
     [](int port, Process& node) {
         // A caller on line; others ring, wait and give up meanwhile.
         Client onLine(port);
         size_t from = 0;
         ASSERT_TRUE(step(onLine, "Your name", "", from));
         for (int i = 0; i < 10; ++i) {
             RawCaller waiting(port);
             waiting.send("hello?", 100);
         }
         onLine.close();
         ASSERT_TRUE(node.waitForOutput("User was rude - he hung up!\n", 20000)) << node.out();
         waitForLogCount(node, "Caller hung up before answer", 10);
     }},
    {"NeverReadingCaller", "Cy Deaf",
     [](int port, Process& node) {
         // Drives the welcome screen and prompts again and again with a
         // tiny receive buffer that is never read: the node's output backs
         // up. It must stay bounded and notice the hang-up.
         RawCaller deaf(port, 2048);
         ASSERT_TRUE(deaf.waitFor("Your name", 20000));
         std::string keys;
         for (int i = 0; i < 400; ++i)
             keys += "x\rn";
         deaf.send(keys, 3000, false);
         deaf.close();
         ASSERT_TRUE(node.waitForOutput("User was rude - he hung up!\n", 30000)) << node.out();
     }},
    {"RandomAndFlowDrivingInput", "Di Noise",
     [](int port, Process& node) {
         std::mt19937 rng(20261223);
         {
             RawCaller noise(port);
             ASSERT_TRUE(noise.waitFor("Your name", 20000));
             noise.send(randomBytes(rng, 256 * 1024), 4000);
         }
         ASSERT_TRUE(node.waitForOutputCount("User logs in, BaudRate:", 1, 20000));
         // Keys that mean something to the flows, in random order.
         const char* keys[] = {"\r", "y", "n", " ", "\x1b[A", "\x1b[B", "\x08", "a", "Q", "\x1b"};
         {
             RawCaller driver(port);
             ASSERT_TRUE(driver.waitFor("Your name", 20000));
             std::string input;
             for (int i = 0; i < 3000; ++i)
                 input += keys[rng() % (sizeof keys / sizeof keys[0])];
             driver.send(input, 4000);
         }
         ASSERT_TRUE(node.waitForOutputCount("User logs in, BaudRate:", 2, 30000));
     }},
    {"OptionAndSubnegotiationFloods", "Ed Flood",
     [](int port, Process&) {
         std::mt19937 rng(7);
         RawCaller flood(port);
         ASSERT_TRUE(flood.waitFor("Your name", 20000));
         std::string s;
         for (int i = 0; i < 50000; ++i) {
             s += '\xff';
             s += static_cast<char>(251 + rng() % 4); // WILL WONT DO DONT
             s += static_cast<char>(rng() % 256 == 255 ? 1 : rng() % 255);
         }
         // Window sizes, a terminal type past libtelnet's buffer, and one
         // that never ends before the caller hangs up.
         for (int i = 0; i < 1000; ++i)
             s += std::string("\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0", 9);
         s += "\xff\xfa\x18" + std::string(40000, 'T') + "\xff\xf0";
         s += "\xff\xfa\x18" + std::string(40000, 'U');
         flood.send(s, 5000);
     }},
    {"MegabyteLine", "Flo Long",
     [](int port, Process&) {
         RawCaller longLine(port);
         ASSERT_TRUE(longLine.waitFor("Your name", 20000));
         const size_t sent = longLine.send(std::string(1 << 20, 'M') + "\r", 8000);
         std::printf("[ measure  ] megabyte line: %zu bytes taken in 8 s at most\n", sent);
     }},
};

class HostileCallers : public ::testing::TestWithParam<Scenario>, protected DemoBoardNode {
  protected:
    void SetUp() override { start(); }
    void TearDown() override { stop(); }
    // The node's usage once it waits again with as many descriptors as at
    // the start (bounded: whatever it has after 10 s otherwise).
    Usage settled(int fds) {
        Usage u = usageOf(node->pid());
        const auto start = Clock::now();
        while (u.fds > fds && msSince(start) < 10000) {
            node->waitForOutput("\x01never", 100);
            u = usageOf(node->pid());
        }
        return u;
    }
};

TEST_P(HostileCallers, NodeServesTheNextCallerAndStaysBounded) {
    const Scenario& s = GetParam();
    const Usage before = usageOf(node->pid());
    ASSERT_GT(before.fds, 0);
    const auto start = Clock::now();
    s.attack(port, *node);
    if (HasFatalFailure()) return;
    const int64_t attackMs = msSince(start);
    const std::string shortName = s.caller;
    ASSERT_TRUE(registerCaller(port, shortName, "hostile42"));
    ASSERT_TRUE(node->waitForOutput("User logged off\n", 20000)) << node->out();
    ASSERT_TRUE(logIn(port, shortName, "hostile42"));
    ASSERT_TRUE(node->waitForOutputCount("User logged off\n", 2, 20000)) << node->out();
    const Usage after = settled(before.fds);
    std::printf("[ measure  ] %s: attack %lld ms; node RSS %ld kB -> %ld kB, descriptors %d -> "
                "%d\n",
                s.name, static_cast<long long>(attackMs), before.rssKb, after.rssKb, before.fds,
                after.fds);
    EXPECT_LE(after.fds, before.fds) << "descriptors left open";
    EXPECT_LT(after.rssKb - before.rssKb, 32 * 1024);
    const std::string log = readFile(board() + "/ZELKOR.LOG");
    EXPECT_NE(log.find("User Identified - New user:" + shortName), std::string::npos) << log;
    EXPECT_NE(log.find("User Identified - Known user:" + shortName), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Attacks, HostileCallers, ::testing::ValuesIn(SCENARIOS),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace zk::e2e
