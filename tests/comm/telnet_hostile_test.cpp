// Hostile telnet callers found by the telnet fuzz target, replayed over a
// real connection on 127.0.0.1.

#include <gtest/gtest.h>

#include "comm/port_stream.h"
#include "comm/telnet_modem.h"
#include "net_client.h"

namespace zk {
namespace {

using test::NetClient;
using test::pumpUntil;
using test::readAll;

struct HostileCaller : ::testing::Test {
    RealClock clock;
    FossilLink link{clock};
    TelnetModem* modem = nullptr;

    void SetUp() override {
        auto m = std::make_unique<TelnetModem>(clock, "127.0.0.1:0");
        modem = m.get();
        link.driver = std::move(m);
        ASSERT_TRUE(fossilInit(link)) << link.failure;
    }
    std::unique_ptr<NetClient> call() {
        auto client = std::make_unique<NetClient>(modem->localPort());
        EXPECT_TRUE(pumpUntil(link, [&] { return fossilRing(link); }));
        readAll(link);
        fossilSendCommand(link, "ATA\r");
        EXPECT_TRUE(fossilCarrier(link));
        readAll(link);
        return client;
    }
};

// A client that claims to start compression is hung up on; what follows
// the claim (here a valid zlib stream of "INFLATED") was never sent as data
// and must not reach the node inflated.
TEST_F(HostileCaller, ClaimedCompressionDeliversNothingAfterTheClaim) {
    auto client = call();
    const char zlibStream[] = "\x78\x9c\xf3\xf4\x73\xf3\x71\x0c\x71\x75\x01\x00\x0a\x60\x02\x48";
    std::string sent = "ok";
    sent += "\xff\xfa\x56\xff\xf0"; // IAC SB COMPRESS2 IAC SE
    sent.append(zlibStream, sizeof zlibStream - 1);
    client->send(sent);
    std::string got;
    ASSERT_TRUE(pumpUntil(link, [&] {
        got += readAll(link);
        return !fossilCarrier(link);
    }));
    got += readAll(link);
    EXPECT_EQ(got.find("INFLATED"), std::string::npos) << got;
    EXPECT_EQ(got.rfind("ok", 0), 0u) << got;
    auto next = call();
    EXPECT_TRUE(fossilCarrier(link));
}

// A subnegotiation longer than libtelnet's buffer is the client's payload
// to the end (IAC SE), never keystrokes; one that fits, and the data around
// either, arrive as sent.
TEST_F(HostileCaller, OverlongSubnegotiationNeverBecomesInput) {
    auto overlong = [](const std::string& unit, size_t bytes) {
        std::string s = "\xff\xfa\x18"; // IAC SB TERMINAL-TYPE
        while (s.size() < bytes)
            s += unit;
        return s + "\xff\xf0";
    };
    struct Case {
        const char* name;
        std::string sent;
        std::string typed;
    };
    const Case cases[] = {
        {"letters", "before" + overlong("94q40vyz", 40000) + "after", "beforeafter"},
        {"escaped IAC", "before" + overlong("a\xff\xff", 40000) + "after", "beforeafter"},
        {"window size fits",
         "before" + std::string("\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0", 9) + "after",
         "beforeafter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = call();
        client->send(c.sent);
        std::string got;
        EXPECT_TRUE(pumpUntil(link, [&] {
            got += readAll(link);
            return got.find("after") != std::string::npos;
        }));
        // (Compared as a flag: the failing text is tens of kilobytes.)
        EXPECT_TRUE(got == c.typed) << got.size() << " bytes: " << got.substr(0, 40);
        fossilLowerDtr(link);
        fossilRaiseDtr(link);
    }
}

} // namespace
} // namespace zk
