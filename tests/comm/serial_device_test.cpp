// The serial backend against a socat pty pair: what a pty can show (bytes
// both ways, the line settings, carrier while the other side is there).

#include "comm/serial_device.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>

#include <filesystem>

#include "net_client.h"

// POSIX leaves this declaration to the program; it hands our environment on to socat.
extern char** environ;

namespace zk {
namespace {

using test::pumpUntil;
using test::readAll;
using test::realMs;

// Has socat join two ptys and link them under a fresh directory: a is the device under test, b the
// far end of the line.
struct PtyPair : ::testing::Test {
    std::filesystem::path dir;
    pid_t socat = -1;
    std::string a, b;

    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/zk-serial-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        a = (dir / "a").string();
        b = (dir / "b").string();
        std::string pa = "pty,raw,echo=0,link=" + a, pb = "pty,raw,echo=0,link=" + b;
        const char* argv[] = {"socat", pa.c_str(), pb.c_str(), nullptr};
        ASSERT_EQ(
            posix_spawnp(&socat, "socat", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        // The spawn returns before socat has made its links, so they are polled for, up to 5
        // seconds.
        int64_t end = realMs() + 5000;
        while ((!std::filesystem::exists(a) || !std::filesystem::exists(b)) && realMs() < end)
            usleep(5000);
        ASSERT_TRUE(std::filesystem::exists(b));
    }
    void TearDown() override {
        stopSocat();
        std::filesystem::remove_all(dir);
    }
    void stopSocat() {
        // The check matters: kill with pid -1 would signal every process we may signal. Resetting
        // the pid after waitpid lets the test stop socat itself and TearDown call this again
        // without hitting a reused pid.
        if (socat > 0) {
            kill(socat, SIGTERM);
            waitpid(socat, nullptr, 0);
            socat = -1;
        }
    }
};

TEST_F(PtyPair, BytesBothWaysLineSettingsAndCarrier) {
    RealClock clock;
    FossilLink link(clock);
    auto dev = std::make_unique<SerialDevice>(clock, a);
    // Kept before the move, as the link owns the device from then on.
    SerialDevice* serial = dev.get();
    link.driver = std::move(dev);
    ASSERT_TRUE(fossilInit(link)) << link.failure;
    EXPECT_FALSE(serial->hasModemLines());
    fossilSetLine(link, 9600, 0, 1, 8);
    termios t;
    // Asks the terminal itself, so the settings are known to have reached it and not just the
    // link. CSIZE masks a field of several bits, hence the comparison with CS8.
    ASSERT_EQ(tcgetattr(serial->fd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(fossilCurrentRate(link), 9600);
    EXPECT_TRUE(fossilCarrier(link));
    EXPECT_FALSE(fossilRing(link));

    // O_NOCTTY keeps the pty from becoming our controlling terminal, and O_NONBLOCK lets the read
    // loop below keep to its deadline.
    int other = ::open(b.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    termios raw;
    tcgetattr(other, &raw);
    cfmakeraw(&raw);
    tcsetattr(other, TCSANOW, &raw);

    // Out: every byte as it is, 255 and control codes included.
    const std::string out("AT\r\n\xff\x00\x1b[0m", 10);
    // The length 10 is given because of the zero byte inside; without it the string would end
    // after 5 bytes. The cast keeps 255 from turning negative where char is signed.
    for (char c : out)
        fossilTransmit(link, static_cast<uint8_t>(c));
    ASSERT_TRUE(fossilWaitOutputDrained(link, clock.monotonicMs() + 3000));
    std::string seen;
    int64_t end = realMs() + 3000;
    // The bytes may come in several pieces, so they are gathered until all are there or 3 seconds
    // have passed.
    while (seen.size() < out.size() && realMs() < end) {
        char buf[256];
        ssize_t n = ::read(other, buf, sizeof buf);
        if (n > 0) seen.append(buf, static_cast<size_t>(n));
        pollfd p{other, POLLIN, 0};
        ::poll(&p, 1, 20);
    }
    EXPECT_EQ(seen, out);

    // In: bytes as they are (a serial line has no telnet; BEL still 255).
    ASSERT_EQ(::write(other, "OK\r\n\x07", 5), 5);
    std::string got;
    ASSERT_TRUE(pumpUntil(link,
                          [&] {
                              // Reading takes the bytes off the link, so they are added up across
                              // calls.
                              got += readAll(link);
                              return got.size() >= 5;
                          }))
        << got.size() << " " << got;
    EXPECT_EQ(got, "OK\r\n\xff");

    // DTR on a pty is a no-op; purges are harmless.
    fossilLowerDtr(link);
    fossilRaiseDtr(link);
    fossilPurgeInput(link);
    fossilPurgeOutput(link);
    EXPECT_TRUE(fossilCarrier(link));

    // The other side goes away: the carrier is gone.
    ::close(other);
    stopSocat();
    // Ending socat closes its side of both ptys; the loss shows up a little later, so the link is
    // pumped for up to 5 seconds.
    EXPECT_TRUE(pumpUntil(
        link, [&] { return !fossilCarrier(link); }, 5000));
    fossilDeinit(link);
}

TEST(SerialDevice, MissingOrNonTerminalDeviceIsNoDriver) {
    RealClock clock;
    std::string reason;
    SerialDevice missing(clock, "/nonexistent/ttyS7");
    EXPECT_FALSE(missing.open(reason));
    EXPECT_NE(reason.find("/nonexistent/ttyS7"), std::string::npos);
    // This one can be opened but is not a terminal, so it reaches a later check than the missing
    // path and gives a different reason.
    SerialDevice plain(clock, "/dev/null");
    EXPECT_FALSE(plain.open(reason));
    EXPECT_NE(reason.find("not a terminal"), std::string::npos) << reason;
}

} // namespace
} // namespace zk
