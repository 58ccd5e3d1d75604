#include "comm/telnet_modem.h"

#include <gtest/gtest.h>

#include <span>
#include <thread>

#include "comm/port_stream.h"
#include "net_client.h"
#include "tests/support/fake_clock.h"

namespace zk {
namespace {

using test::NetClient;
using test::pumpUntil;
using test::readAll;
using test::splitTelnet;

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s.push_back(static_cast<char>(b));
    return s;
}

// A telnet modem on link at address, opened; nullptr (and the reason in
// the test's output) when it does not open.
TelnetModem* openModem(FossilLink& link, Clock& clock, const std::string& address = "127.0.0.1:0",
                       int fd = -1) {
    auto m = std::make_unique<TelnetModem>(clock, address, fd);
    TelnetModem* modem = m.get();
    link.driver = std::move(m);
    if (fossilInit(link)) return modem;
    ADD_FAILURE() << link.failure;
    return nullptr;
}

struct ModemTest : ::testing::Test {
    RealClock clock;
    FossilLink link{clock};
    TelnetModem* modem = nullptr;

    void open(const std::string& address = "127.0.0.1:0", int fd = -1) {
        modem = openModem(link, clock, address, fd);
        ASSERT_NE(modem, nullptr);
        fossilSetLine(link, 38400, 0, 1, 8);
    }
    // Sends a command and returns what the modem answered.
    std::string command(std::string_view s) {
        readAll(link);
        fossilSendCommand(link, s);
        return readAll(link);
    }
    // A caller rings and is answered.
    std::unique_ptr<NetClient> call() {
        auto client = std::make_unique<NetClient>(modem->localPort());
        EXPECT_TRUE(client->connected());
        EXPECT_TRUE(pumpUntil(link, [&] { return fossilRing(link); }));
        readAll(link);
        fossilSendCommand(link, "ATA\r");
        EXPECT_TRUE(fossilCarrier(link));
        EXPECT_NE(readAll(link).find("CONNECT 38400"), std::string::npos);
        return client;
    }
};

TEST_F(ModemTest, AnswersCommandsLikeAHayesModem) {
    open();
    EXPECT_GT(modem->localPort(), 0);
    struct Case {
        const char* sent;
        const char* answer;
    };
    const Case cases[] = {
        {"ATZ\r", "ATZ\r\r\nOK\r\n"},
        {"at\r", "at\r\r\nOK\r\n"},
        {"ATG\r", "ATG\r\r\nERROR\r\n"},
        {"ATH0=0\r", "ATH0=0\r\r\nERROR\r\n"},
        {"ATS0=2S0?\r", "ATS0=2S0?\r\r\n002\r\n\r\nOK\r\n"},
        {"ATA\r", "ATA\r\r\nNO CARRIER\r\n"},
        {"ATDT5551234\r", "ATDT5551234\r\r\nNO DIALTONE\r\n"},
        {"hello\r", ""},
        {"ATX\b\r", "ATX\b\r\r\nOK\r\n"},
        {"ATE0\r", "ATE0\r\r\nOK\r\n"},
        {"ATM1L2\r", "\r\nOK\r\n"},
        {"ATV0\r", "0\r"},
        {"ATQ1V1\r", ""},
        {"ATQ0\r", "\r\nOK\r\n"},
        {"A/", "\r\nOK\r\n"},
        {"AT&FE1\r", "\r\nOK\r\n"}, // echo was off while the line came
        {"ATI\r", "ATI\r\r\n"},     // describes the port, then OK
    };
    for (const Case& c : cases) {
        std::string answer = command(c.sent);
        if (std::string_view(c.sent) == "ATI\r")
            EXPECT_EQ(answer.substr(0, 6), c.answer) << answer;
        else
            EXPECT_EQ(answer, c.answer) << c.sent;
    }
    EXPECT_EQ(command(("AT" + std::string(100, 'X') + "\r").c_str()).substr(103), "\r\nERROR\r\n");
    EXPECT_FALSE(fossilCarrier(link));
    EXPECT_TRUE(fossilOutputDrained(link));
}

TEST_F(ModemTest, AddressInUseOrBadIsNoDriver) {
    open();
    FossilLink second(clock);
    second.driver =
        std::make_unique<TelnetModem>(clock, "127.0.0.1:" + std::to_string(modem->localPort()));
    EXPECT_FALSE(fossilInit(second));
    EXPECT_NE(second.failure.find("in use"), std::string::npos) << second.failure;
    FossilLink bad(clock);
    bad.driver = std::make_unique<TelnetModem>(clock, "no-port-here");
    EXPECT_FALSE(fossilInit(bad));
    EXPECT_NE(bad.failure.find("no-port-here"), std::string::npos) << bad.failure;
}

TEST_F(ModemTest, RingAnswerNegotiationAndBytesBothWays) {
    open();
    auto client = std::make_unique<NetClient>(modem->localPort());
    ASSERT_TRUE(pumpUntil(link, [&] { return fossilRing(link); }));
    EXPECT_NE(readAll(link).find("RING"), std::string::npos);
    EXPECT_FALSE(fossilCarrier(link));
    fossilSendCommand(link, "ATA\r");
    ASSERT_TRUE(fossilCarrier(link));
    EXPECT_FALSE(fossilRing(link));
    EXPECT_NE(readAll(link).find("CONNECT 38400"), std::string::npos);

    // Output goes at once, before the client said anything.
    for (char c : std::string("a\xff"
                              "b\x07\r\n",
                              6))
        fossilTransmit(link, static_cast<uint8_t>(c));
    ASSERT_TRUE(fossilWaitOutputDrained(link, clock.monotonicMs() + 3000));
    ASSERT_TRUE(client->readContains("\r\n"));
    auto split = splitTelnet(client->received);
    EXPECT_EQ(split.data, std::string("a\xff"
                                      "b\x07\r\n",
                                      6));
    EXPECT_EQ(client->received.find("a\xff\xff"
                                    "b"),
              client->received.size() - 7);
    for (const char* offer : {"WILL 1", "WILL 3", "DO 3", "WILL 0", "DO 0", "DO 31"})
        EXPECT_NE(std::find(split.commands.begin(), split.commands.end(), offer),
                  split.commands.end())
            << offer;

    // The client agrees and reports its window.
    const int IAC = 255, WILL = 251, DO = 253, SB = 250, SE = 240;
    client->send(bytes({IAC, DO,  1,    IAC, DO,  3,  IAC, WILL, 3,  IAC, DO, 0,   IAC, WILL,
                        0,   IAC, WILL, 31,  IAC, SB, 31,  0,    80, 0,   25, IAC, SE}));
    // Enter in every form arrives as one CR; an escaped 255 as one 255.
    client->send(std::string("hi\r\nx\r\0y\r\xff\xffz", 12));
    std::string got;
    ASSERT_TRUE(pumpUntil(link, [&] {
        got += readAll(link);
        return got.size() >= 8;
    }));
    EXPECT_EQ(got, "hi\rx\ry\r\xffz");
    const TelnetOptions& o = modem->telnetOptions();
    EXPECT_TRUE(o.echo);
    EXPECT_TRUE(o.suppressGoAhead);
    EXPECT_TRUE(o.binaryIn);
    EXPECT_TRUE(o.binaryOut);
    EXPECT_TRUE(o.windowSize);
    EXPECT_EQ(o.width, 80);
    EXPECT_EQ(o.height, 25);
}

TEST_F(ModemTest, AWindowSizeEndsAPortWaitAndIsTheCallersWindow) {
    open();
    auto client = call();
    EXPECT_EQ(fossilCallerWindow(link), std::nullopt);
    const int IAC = 255, SB = 250, SE = 240, NAWS = 31;
    // A door's relay waits on the port and must hear of the change at
    // once, though no byte of data came with it.
    const std::pair<std::string, CallerWindow> sizes[] = {
        {bytes({IAC, SB, NAWS, 0, 100, 0, 30, IAC, SE}), {100, 30}},
        {bytes({IAC, SB, NAWS, 0, 120, 0, 40, IAC, SE}), {120, 40}},
    };
    for (const auto& [naws, window] : sizes) {
        client->send(naws);
        EXPECT_GT(fossilWait(link, {}, clock.monotonicMs() + 5000), 0);
        EXPECT_EQ(fossilCallerWindow(link), window);
        EXPECT_FALSE(fossilDataReady(link));
    }
}

TEST_F(ModemTest, DroppingDtrHangsUpAndTheNextCallWorks) {
    open();
    auto client = call();
    fossilTransmit(link, 'q');
    EXPECT_TRUE(fossilHangUp(link, "ATH0\r"));
    EXPECT_TRUE(client->waitEof());
    EXPECT_NE(splitTelnet(client->received).data.find('q'), std::string::npos);
    EXPECT_FALSE(fossilCarrier(link));
    auto next = call();
    EXPECT_TRUE(fossilCarrier(link));
}

TEST_F(ModemTest, CallerHangingUpDropsTheCarrier) {
    open();
    auto client = call();
    client->close();
    ASSERT_TRUE(pumpUntil(link, [&] { return !fossilCarrier(link); }));
    EXPECT_NE(readAll(link).find("NO CARRIER"), std::string::npos);
    // Output after the loss is dropped without waiting.
    for (int i = 0; i < 100000; ++i)
        fossilTransmit(link, 'x');
    EXPECT_TRUE(fossilOutputDrained(link));
    auto next = call();
    EXPECT_TRUE(fossilCarrier(link));
}

TEST_F(ModemTest, SharedListenerFirstAnswerTakesTheCall) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    open("", fd);
    FossilLink other(clock);
    auto m = std::make_unique<TelnetModem>(clock, "", fd);
    TelnetModem* otherModem = m.get();
    other.driver = std::move(m);
    ASSERT_TRUE(fossilInit(other));

    NetClient client(modem->localPort());
    EXPECT_EQ(otherModem->localPort(), modem->localPort());
    ASSERT_TRUE(pumpUntil(link, [&] { return fossilRing(link) && fossilRing(other); }));
    fossilSendCommand(link, "ATA\r");
    fossilSendCommand(other, "ATA\r");
    EXPECT_TRUE(fossilCarrier(link));
    EXPECT_FALSE(fossilCarrier(other));
    EXPECT_NE(readAll(other).find("NO CARRIER"), std::string::npos);
    fossilDeinit(link);
    fossilDeinit(other);
    // Handed down, so still ours to close, not the modems'.
    EXPECT_EQ(::close(fd), 0);
}

// Callers who connected and hung up before the answer wait in the queue as
// live ones do; the answer drops them (counted) and takes the first caller
// still there, or says "NO CARRIER" when none is, and the ring ends either way.
TEST(ModemDeadCalls, AnswerDropsCallersWhoHungUpAndTakesTheNextLiveOne) {
    struct Case {
        const char* name;
        int gone;     // connected and closed at once
        bool live;    // then a caller who stays
        int goneLate; // closed after the live one connected
        const char* reply;
    };
    const Case cases[] = {
        {"one live caller", 0, true, 0, "CONNECT"},
        {"three gone, then a live one", 3, true, 0, "CONNECT"},
        {"only gone ones", 2, false, 0, "NO CARRIER"},
        {"a live one between gone ones", 1, true, 2, "CONNECT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        FossilLink link(clock);
        TelnetModem* modem = openModem(link, clock);
        ASSERT_NE(modem, nullptr);
        for (int i = 0; i < c.gone; ++i)
            NetClient(modem->localPort()).close();
        std::unique_ptr<NetClient> caller;
        if (c.live) caller = std::make_unique<NetClient>(modem->localPort());
        for (int i = 0; i < c.goneLate; ++i)
            NetClient(modem->localPort()).close();
        ASSERT_TRUE(pumpUntil(link, [&] { return fossilRing(link); }));
        readAll(link);
        fossilSendCommand(link, "ATA\r");
        EXPECT_NE(readAll(link).find(c.reply), std::string::npos);
        EXPECT_EQ(fossilCarrier(link), c.live);
        EXPECT_EQ(modem->stats().callsDropped, static_cast<uint64_t>(c.gone));
        if (c.live) {
            // It is the caller who stayed: bytes go both ways.
            ASSERT_TRUE(caller->send("hi"));
            std::string got;
            EXPECT_TRUE(pumpUntil(link, [&] {
                got += readAll(link);
                return got == "hi";
            }));
            fossilLowerDtr(link);
            fossilRaiseDtr(link);
        }
        // What is left in the queue is answered in turn, and then the line
        // is quiet.
        for (int i = 0; i < c.goneLate && fossilRing(link); ++i)
            fossilSendCommand(link, "ATA\r");
        EXPECT_FALSE(fossilRing(link));
        EXPECT_FALSE(fossilCarrier(link));
        EXPECT_EQ(modem->stats().callsDropped, static_cast<uint64_t>(c.gone + c.goneLate));
    }
}

TEST(ModemEscape, PlusesWithGuardTimeReturnToCommandMode) {
    FakeClock clock;
    FossilLink link(clock);
    TelnetModem* modem = openModem(link, clock);
    ASSERT_NE(modem, nullptr);
    NetClient client(modem->localPort());
    for (int i = 0; i < 1000 && !fossilRing(link); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    fossilSendCommand(link, "ATA\r");
    ASSERT_TRUE(modem->online());
    readAll(link);

    // Without the silence before, "+++" is data.
    fossilSendCommand(link, "data+++");
    clock.advanceMs(1100);
    fossilCarrier(link);
    EXPECT_TRUE(modem->online());
    // With it, the modem answers OK and takes commands; the call stays up.
    clock.advanceMs(1100);
    fossilSendCommand(link, "+++");
    clock.advanceMs(1100);
    EXPECT_TRUE(fossilCarrier(link));
    EXPECT_FALSE(modem->online());
    EXPECT_EQ(readAll(link), "\r\nOK\r\n");
    fossilSendCommand(link, "ATO\r");
    EXPECT_TRUE(modem->online());
    EXPECT_NE(readAll(link).find("CONNECT"), std::string::npos);
    clock.advanceMs(1100);
    fossilSendCommand(link, "+++");
    clock.advanceMs(1100);
    fossilSendCommand(link, "ATH0\r");
    EXPECT_FALSE(fossilCarrier(link));
    EXPECT_TRUE(client.waitEof());
    EXPECT_NE(splitTelnet(client.received).data.find("data+++"), std::string::npos);
}

// Hostile callers: the node keeps running with bounded buffers and the
// next call works.
TEST_F(ModemTest, GarbageAndIacFloodsStayBounded) {
    open();
    auto client = call();
    std::string flood;
    for (int i = 0; i < 100000; ++i)
        flood += (i % 2) ? "\xff\xfd\x63" : "\xff\xfb\x64";
    // The client never reads; the node's replies wait in bounded buffers.
    size_t offset = 0;
    int64_t end = test::realMs() + 10000;
    while (offset < flood.size() && test::realMs() < end) {
        offset += client->sendSome(std::string_view(flood).substr(offset));
        fossilWait(link, {}, clock.monotonicMs() + 5);
        readAll(link);
    }
    EXPECT_TRUE(fossilCarrier(link));
    EXPECT_EQ(offset, flood.size());
    // Garbage with stray IAC commands still reaches the node as bytes.
    client->received.clear();
    client->send(std::string("\x01\x02\xff\xf1junk\xff\xf9\x80\x90", 12));
    std::string got;
    ASSERT_TRUE(pumpUntil(link, [&] {
        client->readUntil([](const std::string&) { return true; }, 1);
        got += readAll(link);
        return got.find('\x90') != std::string::npos;
    }));
    EXPECT_NE(got.find("junk"), std::string::npos);
    fossilTransmit(link, '!');
    EXPECT_TRUE(fossilWaitOutputDrained(link, clock.monotonicMs() + 5000));
}

TEST_F(ModemTest, EndlessSubnegotiationAndHugeWindow) {
    open();
    auto client = call();
    client->send("\xff\xfa\x1f\xff\xff\xff\xff\xff\xff\xff\xff\xff\xf0");
    ASSERT_TRUE(pumpUntil(link, [&] { return modem->telnetOptions().windowSize; }));
    EXPECT_EQ(modem->telnetOptions().width, 65535);
    EXPECT_EQ(modem->telnetOptions().height, 65535);
    std::string sub = "\xff\xfa\x18";
    for (int i = 0; i < 50000; ++i)
        sub += (i % 3) ? "xy" : "\xff\xff";
    client->send(sub);
    pumpUntil(
        link,
        [&] {
            readAll(link);
            return false;
        },
        300);
    EXPECT_TRUE(fossilCarrier(link));
    fossilTransmit(link, 'k');
    EXPECT_TRUE(fossilWaitOutputDrained(link, clock.monotonicMs() + 3000));
    EXPECT_TRUE(client->readContains("k"));
}

TEST_F(ModemTest, AMegabyteWithoutLineEndArrivesWhole) {
    open();
    auto client = call();
    const size_t total = 1 << 20;
    std::thread writer([&] {
        std::string chunk(4096, 'm');
        for (size_t sent = 0; sent < total; sent += chunk.size())
            client->send(chunk);
    });
    size_t got = 0;
    pumpUntil(
        link,
        [&] {
            got += readAll(link).size();
            return got >= total;
        },
        20000);
    writer.join();
    EXPECT_EQ(got, total);
    EXPECT_EQ(modem->stats().inputDropped, 0u);
}

TEST_F(ModemTest, CallerVanishingMidOutputIsNoticed) {
    open();
    auto client = call();
    client->readUntil([](const std::string& r) { return r.size() > 10; }, 2000);
    client->close();
    int64_t start = test::realMs();
    for (int i = 0; i < (4 << 20) && fossilCarrier(link); ++i)
        fossilTransmit(link, static_cast<uint8_t>(i));
    pumpUntil(link, [&] { return !fossilCarrier(link); });
    EXPECT_FALSE(fossilCarrier(link));
    EXPECT_LT(test::realMs() - start, 15000);
    auto next = call();
    EXPECT_TRUE(fossilCarrier(link));
}

// A display that lets its drain go on its way (fossilDrainSoon): what it
// showed leaves with what follows, in one write, when the node next waits;
// a purge never throws it away; fossilFinishDrain sends it at once.
TEST_F(ModemTest, ADrainLetGoOnItsWayCostsNoWriteOfItsOwnAndSurvivesAPurge) {
    open();
    auto client = call();
    ASSERT_TRUE(fossilWaitOutputDrained(link, clock.monotonicMs() + 3000));
    auto send = [&](std::string_view s) {
        fossilTransmitBytes(link, std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
    };
    auto writes = [&] { return modem->stats().writeCalls; };

    // A key's echo and the display after it, then the next prompt and the
    // wait for the next key: one write.
    uint64_t before = writes();
    send("q<q>");
    fossilDrainSoon(link);
    send("\r\nPrompt: ");
    EXPECT_EQ(writes(), before);
    fossilWait(link, {}, clock.monotonicMs() + 20);
    EXPECT_EQ(writes(), before + 1);
    EXPECT_FALSE(link.drainDue);
    ASSERT_TRUE(client->readContains("q<q>\r\nPrompt: "));

    // A purge (the caller's keyboard shut with F1 typed ahead) never throws
    // away what a display showed: the drain is carried out first.
    send("shown");
    fossilDrainSoon(link);
    send(" more");
    fossilPurgeOutput(link);
    EXPECT_FALSE(link.drainDue);
    send("END");
    fossilPurgeOutput(link);
    send("NEXT");
    fossilWait(link, {}, clock.monotonicMs() + 20);
    ASSERT_TRUE(client->readContains("NEXT"));
    const std::string data = splitTelnet(client->received).data;
    EXPECT_NE(data.find("shown"), std::string::npos) << data;
    EXPECT_EQ(data.find("END"), std::string::npos) << "a purge without a drain due purges";

    // Before an icon that may take time the drain is carried out at once.
    send("Searching...");
    fossilDrainSoon(link);
    before = writes();
    fossilFinishDrain(link);
    EXPECT_EQ(writes(), before + 1);
    EXPECT_TRUE(fossilOutputDrained(link));
    ASSERT_TRUE(client->readContains("Searching..."));
}

TEST_F(ModemTest, OutputByTheTransmitWindowArrivesExactly) {
    open();
    auto client = call();
    // Plain bytes go by the window, 255 and "+" by a call; the order holds
    // across both, and 255 is doubled on the wire.
    std::string sent;
    for (int i = 0; i < 3000; ++i)
        sent += static_cast<char>(i % 7 == 0 ? '+' : i % 256);
    fossilTransmit(link, 'x');
    EXPECT_NE(modem->window.limit, nullptr);
    for (char c : sent)
        fossilTransmit(link, static_cast<uint8_t>(c));
    ASSERT_TRUE(fossilWaitOutputDrained(link, clock.monotonicMs() + 3000));
    // Bytes still in the window are thrown away by a purge like the rest.
    fossilTransmit(link, 'x');
    for (char c : std::string("lost"))
        fossilTransmit(link, static_cast<uint8_t>(c));
    fossilPurgeOutput(link);
    fossilSendCommand(link, "END");
    ASSERT_TRUE(fossilWaitOutputDrained(link, clock.monotonicMs() + 3000));
    ASSERT_TRUE(client->readContains("END"));
    const std::string data = splitTelnet(client->received).data;
    const size_t at = data.find(sent);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(data.find("lost"), std::string::npos);
    EXPECT_EQ(data.substr(data.size() - 3), "END");
}

// A gateway in front of the line says its caller takes UTF-8 with the
// CHARSET option; any other set is refused. Output through the transmit
// window is translated as the byte-by-call path is.
TEST_F(ModemTest, CharsetRequestAndUtf8ThroughTheWindow) {
    open();
    auto client = call();
    const int IAC = 255, WILL = 251, SB = 250, SE = 240, CHARSET = 42;
    client->send(bytes(
        {IAC, WILL, CHARSET, IAC, SB, CHARSET, 1, ';', 'K', 'O', 'I', '8', '-', 'R', IAC, SE}));
    ASSERT_TRUE(pumpUntil(link, [&] {
        return client->readContains(bytes({IAC, SB, CHARSET, 3}), 10);
    }));
    EXPECT_EQ(link.driver->announcedCharset(), std::nullopt);
    client->send(bytes({IAC, SB,  CHARSET, 1,   ' ', 'i', 's', 'o', '-', '8', '8', '5',
                        '9', '-', '1',     ' ', 'u', 't', 'f', '-', '8', IAC, SE}));
    ASSERT_TRUE(pumpUntil(link, [&] { return link.driver->announcedCharset().has_value(); }));
    EXPECT_EQ(link.driver->announcedCharset(), LineCharset::Utf8);
    ASSERT_TRUE(pumpUntil(link, [&] {
        return client->readContains(bytes({IAC, SB, CHARSET, 2, 'U', 'T', 'F', '-', '8', IAC, SE}),
                                    10);
    }));
    EXPECT_EQ(fossilKnownCharset(link), LineCharset::Utf8);

    fossilSetCharset(link, LineCharset::Utf8);
    std::string sent, expected;
    for (int i = 0; i < 600; ++i) {
        const uint8_t b = i % 3 == 0 ? 0xC4 : static_cast<uint8_t>('a' + i % 26);
        sent += static_cast<char>(b);
        expected += b == 0xC4 ? std::string("─") : std::string(1, static_cast<char>(b));
    }
    fossilTransmit(link, 'x');
    EXPECT_NE(modem->window.limit, nullptr);
    for (char c : sent)
        fossilTransmit(link, static_cast<uint8_t>(c));
    fossilSendCommand(link, "END");
    ASSERT_TRUE(fossilWaitOutputDrained(link, clock.monotonicMs() + 3000));
    ASSERT_TRUE(client->readContains("END"));
    EXPECT_NE(splitTelnet(client->received).data.find(expected + "END"), std::string::npos);
}

// A UTF-8 line's runs go into the window glyph by glyph. Whatever the
// run's cuts (a glyph at the window's edge, an escape character that is
// a byte of a glyph), the caller gets what byte-by-byte transmits send.
TEST_F(ModemTest, RunsOnAUtf8LineSendWhatBytesSend) {
    std::string screen;
    for (int round = 0; round < 12; ++round)
        for (int b = 0; b < 256; ++b)
            screen += static_cast<char>((b * 37 + round * 11) & 0xFF);
    const std::string expected = cp437ToUtf8Line(screen);
    struct Case {
        const char* name;
        const char* escape; // ATS2= value
        bool watchCarrier;
    };
    const Case cases[] = {
        {"plain runs", "43", false},
        {"runs while the carrier is watched", "43", true},
        {"the escape character is a glyph's byte", "148", false},
        {"the same, carrier watched", "148", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        command(std::string("ATS2=") + c.escape + "\r");
        auto client = call();
        fossilSetCharset(link, LineCharset::Utf8);
        size_t at = 0;
        for (size_t cut = 1; at < screen.size(); cut = cut % 301 + 7) {
            const size_t n = std::min(cut, screen.size() - at);
            const auto* p = reinterpret_cast<const uint8_t*>(screen.data()) + at;
            if (c.watchCarrier)
                EXPECT_EQ(fossilTransmitWhileCarrier(link, {p, n}), n);
            else
                fossilTransmitBytes(link, {p, n});
            at += n;
        }
        fossilSendCommand(link, "END");
        ASSERT_TRUE(fossilWaitOutputDrained(link, clock.monotonicMs() + 3000));
        ASSERT_TRUE(client->readContains("END"));
        EXPECT_EQ(splitTelnet(client->received).data, expected + "END");
        fossilDeinit(link);
    }
}

// The output path believes the window's carrier for a while: a byte it
// gives by a call in that time may find the line gone. That byte was the
// call's, lost with it, and must not start a modem command.
TEST(ModemLoss, AByteGivenAsTheLineGoesIsNoCommand) {
    FakeClock clock;
    FossilLink link(clock);
    TelnetModem* modem = openModem(link, clock);
    ASSERT_NE(modem, nullptr);
    auto client = std::make_unique<NetClient>(modem->localPort());
    ASSERT_TRUE(pumpUntil(link, [&] { return fossilRing(link); }));
    fossilSendCommand(link, "ATA\r");
    ASSERT_TRUE(modem->online());
    readAll(link);
    client->close();
    // A full window, then a byte by a call once it is time to send: the
    // driver finds the line gone in that call.
    const int64_t until = test::realMs() + 5000;
    while (modem->connected() && test::realMs() < until) {
        fossilTransmit(link, 'x');
        while (modem->window.put < modem->window.limit)
            fossilTransmit(link, 'x');
        clock.advanceMs(FLUSH_AGE_MS);
        fossilTransmit(link, 'A');
    }
    ASSERT_FALSE(modem->connected());
    EXPECT_EQ(readAll(link), "\r\nNO CARRIER\r\n");
    EXPECT_GE(modem->stats().bytesDropped, 1u);
}

TEST_F(ModemTest, CarrierLossIsNoticedWhileOnlyTheCarrierIsAsked) {
    open();
    auto client = call();
    fossilTransmit(link, 'x'); // the window opens, with carrier
    ASSERT_TRUE(fossilCarrier(link));
    client->close();
    // No output and a plain wait: the window's carrier is only believed
    // for a while, then the driver is asked and finds the line gone.
    int checks = 0;
    while (checks < 5000 && fossilCarrier(link)) {
        ++checks;
        clock.wait({}, clock.monotonicMs() + 1);
    }
    EXPECT_FALSE(fossilCarrier(link));
    EXPECT_LT(checks, 2000);
}

} // namespace
} // namespace zk
