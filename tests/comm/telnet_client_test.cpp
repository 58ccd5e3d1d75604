// End to end with real clients on 127.0.0.1: Debian's telnet on a pty, and
// socat as a raw client that answers no negotiation at all.

#include <gtest/gtest.h>

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>

#include "comm/telnet_modem.h"
#include "net_client.h"

namespace zk {
namespace {

using test::pumpUntil;
using test::readAll;
using test::realMs;

// A client program on a pty; we type into it and read its screen.
struct PtyProgram {
    pid_t pid = -1;
    int master = -1;
    std::string screen;

    explicit PtyProgram(std::vector<std::string> argv) {
        winsize ws{};
        ws.ws_col = 80;
        ws.ws_row = 25;
        pid = forkpty(&master, nullptr, nullptr, &ws);
        if (pid == 0) {
            std::vector<char*> args;
            for (auto& a : argv)
                args.push_back(a.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~PtyProgram() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) ::close(master);
    }
    void type(std::string_view s) { (void)!::write(master, s.data(), s.size()); }
    void readSome() {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(master, buf, sizeof buf)) > 0)
            screen.append(buf, static_cast<size_t>(n));
    }
    bool exited(int ms) {
        int64_t end = realMs() + ms;
        while (realMs() < end) {
            readSome();
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return true;
            }
            pollfd p{master, POLLIN, 0};
            ::poll(&p, 1, 20);
        }
        return false;
    }
};

struct ClientTest : ::testing::Test {
    RealClock clock;
    FossilLink link{clock};
    TelnetModem* modem = nullptr;

    void SetUp() override {
        auto m = std::make_unique<TelnetModem>(clock, "127.0.0.1:0");
        modem = m.get();
        link.driver = std::move(m);
        ASSERT_TRUE(fossilInit(link)) << link.failure;
        fossilSetLine(link, 38400, 0, 1, 8);
    }
    void answer() {
        ASSERT_TRUE(pumpUntil(
            link, [&] { return fossilRing(link); }, 5000));
        fossilSendCommand(link, "ATA\r");
        ASSERT_TRUE(fossilCarrier(link));
        readAll(link);
    }
    void send(std::string_view s) {
        for (char c : s)
            fossilTransmit(link, static_cast<uint8_t>(c));
        ASSERT_TRUE(fossilWaitOutputDrained(link, clock.monotonicMs() + 3000));
    }
    // What the node reads within ms, once want bytes are there.
    std::string receive(size_t want, int ms = 5000) {
        std::string got;
        pumpUntil(
            link,
            [&] {
                got += readAll(link);
                return got.size() >= want;
            },
            ms);
        return got;
    }
};

TEST_F(ClientTest, DebianTelnetNegotiatesAndTalksBothWays) {
    PtyProgram telnet({"telnet", "127.0.0.1", std::to_string(modem->localPort())});
    answer();
    // The client switches to character mode with our echo and reports its
    // window size; none of it holds up the first screen.
    send("\x1b[2JWelcome \xb2\xdb\r\n");
    ASSERT_TRUE(pumpUntil(
        link,
        [&] {
            telnet.readSome();
            return modem->telnetOptions().windowSize &&
                   telnet.screen.find("Welcome \xb2\xdb") != std::string::npos;
        },
        5000))
        << telnet.screen;
    const TelnetOptions& o = modem->telnetOptions();
    EXPECT_TRUE(o.echo);
    EXPECT_TRUE(o.suppressGoAhead);
    EXPECT_TRUE(o.binaryOut);
    EXPECT_EQ(o.width, 80);
    EXPECT_EQ(o.height, 25);

    // Typed keys arrive one by one; Enter is one CR.
    telnet.type("ab\r");
    EXPECT_EQ(receive(3), "ab\r");
    telnet.type("\r");
    EXPECT_EQ(receive(1, 500), "\r");
    // Byte 255 both ways.
    send("x\xffy");
    ASSERT_TRUE(pumpUntil(link, [&] {
        telnet.readSome();
        return telnet.screen.find("x\xffy") != std::string::npos;
    }));

    // The node hangs up: the client sees the connection closed.
    EXPECT_TRUE(fossilHangUp(link, "ATH0\r"));
    EXPECT_TRUE(telnet.exited(5000));
    EXPECT_NE(telnet.screen.find("closed"), std::string::npos) << telnet.screen;
}

TEST_F(ClientTest, DebianTelnetHangingUpDropsCarrier) {
    PtyProgram telnet({"telnet", "127.0.0.1", std::to_string(modem->localPort())});
    answer();
    send("hello\r\n");
    ASSERT_TRUE(pumpUntil(link, [&] {
        telnet.readSome();
        return telnet.screen.find("hello") != std::string::npos;
    }));
    // Escape to the client's prompt and quit.
    telnet.type("\x1d");
    ASSERT_TRUE(pumpUntil(link, [&] {
        telnet.readSome();
        return telnet.screen.find("telnet>") != std::string::npos;
    })) << telnet.screen;
    telnet.type("quit\r");
    EXPECT_TRUE(pumpUntil(
        link, [&] { return !fossilCarrier(link); }, 5000));
    EXPECT_NE(readAll(link).find("NO CARRIER"), std::string::npos);
}

TEST_F(ClientTest, SilentRawClientIsServedAllTheSame) {
    // socat answers no telnet option: the session runs regardless.
    PtyProgram socat({"socat", "-", "TCP:127.0.0.1:" + std::to_string(modem->localPort())});
    answer();
    send("Login: ");
    ASSERT_TRUE(pumpUntil(link, [&] {
        socat.readSome();
        return socat.screen.find("Login: ") != std::string::npos;
    })) << socat.screen;
    socat.type("guest\r");
    std::string got = receive(6);
    EXPECT_EQ(got.substr(0, 5), "guest");
    EXPECT_TRUE(fossilCarrier(link));
    kill(socat.pid, SIGTERM);
    EXPECT_TRUE(pumpUntil(
        link, [&] { return !fossilCarrier(link); }, 5000));
}

} // namespace
} // namespace zk
