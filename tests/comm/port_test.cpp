/*
 * Checks the line-settings byte and the behaviour of a FossilLink against a FakePort and a
 * FakeClock, so waits of many seconds cost no real time. A test changes the fake (input, carrier,
 * refusals, held output), calls the fossil functions on the link, then looks at what the fake
 * recorded and how far the clock moved. Events set with clock.schedule fire while the code under
 * test is waiting, because its waiting is what moves the time. The driver is owned by the link,
 * and the termination request lives outside it and must be cleared after use.
 */
#include "comm/port.h"

#include <gtest/gtest.h>

#include "comm/port_clock.h"
#include "common/stops.h"
#include "platform/exit_chain.h"
#include "platform/host_settings.h"
#include "platform/termination.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_port.h"

namespace zk {
namespace {

// The top three bits hold the rate code, the low bits stop and data lengths. For 2400 with 2 stop
// and 7 data bits: code 5 gives 0xA0, stop adds 4, data adds 2, so 0xA6. A rate without a code,
// such as 14400, falls back to code 0, and lengths out of range (3 stop, 9 data) add nothing.
TEST(LineSettings, RateCodesLengthsAndStopBits) {
    struct Case {
        uint16_t rate;
        uint8_t stop, data, byte;
    };
    const Case cases[] = {
        {300, 1, 8, 0x43},   {600, 1, 8, 0x63},
        {1200, 1, 8, 0x83},  {2400, 1, 8, 0xA3},
        {4800, 1, 8, 0xC3},  {9600, 1, 8, 0xE3},
        {19200, 1, 8, 0x03}, {38400, 1, 8, 0x23},
        {14400, 1, 8, 0x03}, {57600 & 0xFFFF, 1, 8, 0x03},
        {2400, 2, 7, 0xA6},  {2400, 1, 6, 0xA1},
        {2400, 1, 5, 0xA0},  {2400, 3, 9, 0xA0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lineSettingsByte(c.rate, 0, c.stop, c.data), c.byte) << c.rate;
    // RATE_TABLE must stay in code order: the index of a rate has to equal the code that encoding
    // it yields.
    for (int code = 0; code < 8; ++code)
        EXPECT_EQ(lineSettingsByte(static_cast<uint16_t>(RATE_TABLE[code]), 0, 1, 8) >> 5, code);
}

struct PortTest : ::testing::Test {
    FakeClock clock;
    // Built from clock, so clock has to be declared first: members are constructed in order and
    // destroyed in reverse.
    FossilLink link{clock};
};

TEST_F(PortTest, WithoutDriverEverythingIsIdle) {
    fossilSelectPort(link, 2);
    // Ports are selected by their one-based number and stored zero-based, so 2 becomes 1.
    EXPECT_EQ(link.fossilPort, 1);
    EXPECT_FALSE(fossilInit(link));
    EXPECT_FALSE(link.failure.empty());
    EXPECT_FALSE(fossilDataReady(link));
    EXPECT_FALSE(fossilCarrier(link));
    EXPECT_FALSE(fossilRing(link));
    // With no driver, output counts as drained; otherwise a caller waiting for it would have
    // nothing to end the wait.
    EXPECT_TRUE(fossilOutputDrained(link));
    fossilTransmit(link, 'x');
    fossilSendCommand(link, "ATZ\r");
    fossilDeinit(link);
    fossilDeinit(link);
    // Ctrl+Alt rings even without a driver.
    link.keyboardFlags = [] { return CTRL_ALT_FLAGS; };
    EXPECT_TRUE(fossilRing(link));
    // The flags are asked for anew at each call, so a different value stops the ringing at once.
    link.keyboardFlags = [] { return uint8_t{0x0D}; };
    EXPECT_FALSE(fossilRing(link));
}

TEST_F(PortTest, PortsWithoutBackendReportNoDriverWithAReason) {
    HostSettings settings; // COM1 telnet on 127.0.0.1:2323, the rest none
    FossilLink com2(clock, portDriverFactory(settings, clock));
    fossilSelectPort(com2, 2);
    EXPECT_FALSE(fossilInit(com2));
    EXPECT_NE(com2.failure.find("COM2"), std::string::npos) << com2.failure;

    PortSettings serial;
    serial.backend = PortBackend::Serial;
    serial.device = "/nonexistent/ttyS9";
    // The array is zero-based, so index 2 is COM3, the port selected as 3 below.
    settings.ports[2] = serial;
    FossilLink com3(clock, portDriverFactory(settings, clock));
    fossilSelectPort(com3, 3);
    EXPECT_FALSE(fossilInit(com3));
    EXPECT_NE(com3.failure.find("/nonexistent/ttyS9"), std::string::npos) << com3.failure;
}

TEST_F(PortTest, OpenFailureIsReported) {
    auto port = std::make_unique<FakePort>();
    port->openFailure = "device busy";
    // The driver is put in by hand, with its failure already set, so that fossilInit itself meets
    // the refused open and must pass the driver's reason on unchanged.
    link.driver = std::move(port);
    EXPECT_FALSE(fossilInit(link));
    EXPECT_EQ(link.failure, "device busy");
}

TEST_F(PortTest, BelArrivesAs255AndBytesInOrder) {
    FakePort& port = useFakePort(link);
    // The input is 61 07 FF. BEL is mapped to 255 and a real 255 stays 255, so a reader cannot
    // tell the two apart.
    port.pushInput(std::string("a\x07") + "\xff");
    ASSERT_TRUE(fossilDataReady(link));
    EXPECT_EQ(fossilReadByte(link), 'a');
    EXPECT_EQ(fossilReadByte(link), 255);
    EXPECT_EQ(fossilReadByte(link), 255);
    EXPECT_FALSE(fossilDataReady(link));
}

TEST_F(PortTest, ReadingAMissingByteWaitsBoundedly) {
    useFakePort(link);
    int64_t start = clock.monotonicMs();
    EXPECT_EQ(fossilReadByte(link), 0);
    // The wait is exactly the bound, after which the read gives 0 instead of blocking.
    EXPECT_EQ(clock.monotonicMs() - start, READ_BYTE_WAIT_MS);
}

TEST_F(PortTest, ReadingWaitsForAByteThatComes) {
    FakePort& port = useFakePort(link);
    clock.schedule(700, [&] { port.pushInput("k"); });
    EXPECT_EQ(fossilReadByte(link), 'k');
}

TEST_F(PortTest, TildePausesHalfASecondAndIsNotSent) {
    FakePort& port = useFakePort(link);
    int64_t start = clock.monotonicMs();
    // Each tilde is worth 500 ms, so two make the 1000 ms expected below, and the rest is sent
    // without further delay.
    fossilSendCommand(link, "AT~~Z\r");
    EXPECT_EQ(port.sent, "ATZ\r");
    EXPECT_EQ(clock.monotonicMs() - start, 1000);
}

TEST_F(PortTest, KillRequestStopsReadsAndTransmits) {
    FakePort& port = useFakePort(link);
    // The request is not used up by the first throw: each later read or transmit here stops again,
    // even with a byte waiting to be read.
    link.killRequested = 1;
    EXPECT_THROW(fossilTransmit(link, 'x'), KillStop);
    port.pushInput("y");
    EXPECT_THROW(fossilReadByte(link), KillStop);
    EXPECT_TRUE(fossilDataReady(link)); // does not look at it
    int hooked = 0;
    link.killHook = [&] { ++hooked; };
    EXPECT_THROW(fossilTransmit(link, 'x'), KillStop); // even when the hook returns
    EXPECT_EQ(hooked, 1);
    // A hook that throws decides how the program ends: its exception comes out in place of
    // KillStop.
    link.killHook = [] { throw ProgramHalt{0}; };
    EXPECT_THROW(fossilReadByte(link), ProgramHalt);
}

TEST_F(PortTest, DrainedAtOnceWithoutCarrier) {
    FakePort& port = useFakePort(link);
    port.autoDrain = false;
    fossilTransmit(link, 'x');
    EXPECT_FALSE(fossilOutputDrained(link));
    // Output still held can no longer reach a caller who is gone, so losing the carrier ends the
    // drain wait.
    port.setCarrier(false);
    EXPECT_TRUE(fossilOutputDrained(link));
}

TEST_F(PortTest, DrainWaitEndsWhenTheBufferEmptiesOrTheLineStalls) {
    FakePort& port = useFakePort(link);
    port.autoDrain = false;
    fossilTransmit(link, 'x');
    clock.schedule(300, [&] { port.drainOutput(); });
    EXPECT_TRUE(fossilWaitOutputDrained(link));
    // Nothing is scheduled to empty the buffer this time, so the wait runs into its bound, returns
    // false and marks the link stalled.
    fossilTransmit(link, 'y');
    int64_t start = clock.monotonicMs();
    EXPECT_FALSE(fossilWaitOutputDrained(link));
    EXPECT_TRUE(link.stalled);
    EXPECT_LE(clock.monotonicMs() - start, TRANSMIT_ATTEMPTS * TRANSMIT_RETRY_MS);
}

TEST_F(PortTest, RefusedBytesAreRetriedThenDroppedOnce) {
    FakePort& port = useFakePort(link);
    port.refuseTransmits = 5;
    fossilTransmit(link, 'a');
    EXPECT_EQ(port.sent, "a");
    // A line that never takes anything: the byte goes after the bound, and
    // the next ones are dropped without waiting.
    port.refuseTransmits = -1;
    int64_t start = clock.monotonicMs();
    fossilTransmit(link, 'b');
    EXPECT_TRUE(link.stalled);
    int64_t waited = clock.monotonicMs() - start;
    EXPECT_GT(waited, 0);
    EXPECT_LE(waited, TRANSMIT_ATTEMPTS * TRANSMIT_RETRY_MS);
    start = clock.monotonicMs();
    for (int i = 0; i < 100; ++i)
        fossilTransmit(link, 'c');
    EXPECT_EQ(clock.monotonicMs(), start);
    // A stalled link still offers each byte once without waiting. That is how 'd' gets through and
    // clears the mark, while 'b' and the 'c' bytes are lost.
    port.refuseTransmits = 0;
    fossilTransmit(link, 'd');
    EXPECT_FALSE(link.stalled);
    EXPECT_EQ(port.sent, "ad");
}

TEST_F(PortTest, HangUpByDtrNeedsNoModemCommand) {
    FakePort& port = useFakePort(link);
    int64_t start = clock.monotonicMs();
    EXPECT_TRUE(fossilHangUp(link, "ATH0\r"));
    // DTR goes down and must come up again, or the line could not be used for the next call.
    EXPECT_EQ(port.dtrChanges, (std::vector<bool>{false, true}));
    EXPECT_EQ(port.sent, "");
    EXPECT_EQ(clock.monotonicMs() - start, 600);
}

TEST_F(PortTest, HangUpFallsBackToEscapeAndCommand) {
    FakePort& port = useFakePort(link);
    port.dtrHangsUp = false;
    std::vector<std::pair<int64_t, char>> timeline;
    int64_t start = clock.monotonicMs();
    port.onTransmit = [&](uint8_t b) {
        timeline.push_back({clock.monotonicMs() - start, static_cast<char>(b)});
        if (b == '\r') port.setCarrier(false);
    };
    EXPECT_TRUE(fossilHangUp(link, "ATH0\r"));
    EXPECT_EQ(port.sent, "+++ATH0\r");
    // DTR is tried first and takes 600 ms. The escape follows at 600, the command 3000 ms later at
    // 3600, and another 3000 ms pass before the result at 6600. Index 3 is the 'A' after the three
    // plus signs.
    EXPECT_EQ(timeline.front().first, 600);
    EXPECT_EQ(timeline[3].first, 3600);
    EXPECT_EQ(clock.monotonicMs() - start, 6600);
    // Tried once: a modem that ignores it leaves the carrier up.
    port.setCarrier(true);
    port.onTransmit = nullptr;
    EXPECT_FALSE(fossilHangUp(link, "ATH0\r"));
}

TEST_F(PortTest, RateAndLineSettings) {
    FakePort& port = useFakePort(link);
    fossilSetLine(link, 9600, 0, 1, 8);
    EXPECT_EQ(port.settings, 0xE3);
    EXPECT_EQ(fossilCurrentRate(link), 9600);
    // 14400 has no code of its own and is stored as code 0, which reads back as 19200.
    fossilSetLine(link, 14400, 0, 1, 8);
    EXPECT_EQ(fossilCurrentRate(link), 19200);
}

TEST_F(PortTest, WaitEndsOnInputCarrierOrDeadline) {
    FakePort& port = useFakePort(link);
    int64_t start = clock.monotonicMs();
    // The deadline is a point on the clock, not a duration. 0 means it was reached, 1 that
    // something happened on the port.
    EXPECT_EQ(fossilWait(link, {}, start + 2000), 0);
    EXPECT_EQ(clock.monotonicMs() - start, 2000);
    clock.schedule(500, [&] { port.pushInput("x"); });
    EXPECT_EQ(fossilWait(link, {}, WAIT_FOREVER), 1);
    // The unread 'x' would end the next wait at once, before the carrier drops.
    fossilPurgeInput(link);
    clock.schedule(500, [&] { port.setCarrier(false); });
    EXPECT_EQ(fossilWait(link, {}, clock.monotonicMs() + 10000), 1);
    EXPECT_FALSE(fossilCarrier(link));
}

// Every wait of the line ends within a second of a termination request (a
// SIGTERM) or of the caller's hang-up, however long it would have waited.
TEST_F(PortTest, WaitsEndSoonAfterTerminationOrCarrierLoss) {
    struct Case {
        const char* name;
        bool carrierLoss; // else termination
        std::function<void(FossilLink&, FakePort&)> wait;
    };
    const Case cases[] = {
        {"read of a byte that is not there", false,
         [](FossilLink& l, FakePort&) { fossilReadByte(l); }},
        {"read of a byte that is not there", true,
         [](FossilLink& l, FakePort&) { fossilReadByte(l); }},
        {"wait on the port", false,
         [](FossilLink& l, FakePort&) { fossilWait(l, {}, l.clock.monotonicMs() + 60000); }},
        {"output drain", false,
         [](FossilLink& l, FakePort& p) {
             p.autoDrain = false;
             fossilTransmit(l, 'x');
             fossilWaitOutputDrained(l);
         }},
        {"transmit the line refuses", false,
         [](FossilLink& l, FakePort& p) {
             p.refuseTransmits = -1;
             fossilTransmit(l, 'x');
         }},
        {"pauses of a modem command", false,
         [](FossilLink& l, FakePort&) { fossilSendCommand(l, "~~~~~~~~~~ATZ\r"); }},
        {"hang-up a modem ignores", false,
         [](FossilLink& l, FakePort& p) {
             // Uninterrupted, this would take 6600 ms; the request at 2000 falls into the pause
             // after the escape.
             p.dtrHangsUp = false;
             fossilHangUp(l, "ATH0\r");
         }},
        {"pause of the servicing clock", false,
         [](FossilLink& l, FakePort&) { PortServicingClock(l.clock, l).pauseMs(60000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.carrierLoss ? ", carrier lost" : ", terminated"));
        // A fresh clock, link and port for each case hide the fixture's own, so a stalled link or
        // refusing port does not carry over to the next.
        FakeClock clock;
        FossilLink link(clock);
        FakePort& port = useFakePort(link);
        const int64_t at = clock.monotonicMs() + 2000;
        clock.schedule(2000, [&] {
            if (c.carrierLoss)
                port.setCarrier(false);
            else
                requestTermination();
        });
        c.wait(link, port);
        // The request is global to the process and would cut short the waits of the next case.
        clearTerminationRequest();
        // The lower bound proves that the wait was still running when the event came. Ten tildes,
        // for example, would last 5000 ms and are cut off between 2000 and 3000.
        EXPECT_GE(clock.monotonicMs(), at);
        EXPECT_LT(clock.monotonicMs(), at + 1000);
    }
}

TEST_F(PortTest, DeinitDropsDtrAndReleases) {
    FakePort& port = useFakePort(link);
    fossilDeinit(link);
    EXPECT_FALSE(port.dtr);
    EXPECT_EQ(port.closeCalls, 1);
    EXPECT_FALSE(link.fossilPresent);
    // A second deinit must not close the driver again.
    fossilDeinit(link);
    EXPECT_EQ(port.closeCalls, 1);
}

} // namespace
} // namespace zk
