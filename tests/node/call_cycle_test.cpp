#include "node/call_cycle.h"

#include <gtest/gtest.h>

#include "platform/termination.h"
#include "tests/node/fake_node.h"

namespace zk {
namespace {

TEST(EndOfCall, ReasonsInTheirOrder) {
    struct Case {
        int32_t minutes;
        bool password, hungUp, idle, sysop;
        const char* reason;
    } cases[] = {
        {0, true, true, true, true, "User`s time exceeded"}, // also after carrier loss
        {-3, false, false, false, false, "User`s time exceeded"},
        {5, true, true, false, true, "User was hung up - password fail"},
        {5, false, true, true, true, "User was rude - he hung up!"},
        {5, false, false, true, true, "User was hung due to inactivity"},
        {5, false, false, false, true, "User was hung up by sysop"},
        {5, false, false, false, false, "User logged off"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(endOfCallReason(c.minutes, c.password, c.hungUp, c.idle, c.sysop), c.reason);
}

TEST(EndOfCall, CursorPositionReports) {
    EXPECT_TRUE(isCursorPositionReport("\x1b[12;40R"));
    EXPECT_TRUE(isCursorPositionReport("junk\x1b[1;1R"));
    EXPECT_FALSE(isCursorPositionReport("R\x1b["));
    EXPECT_FALSE(isCursorPositionReport(""));
}

TEST(EndOfCall, CursorReportColumns) {
    struct Case {
        const char* reply;
        int column;
        size_t next; // where the search goes on
    } cases[] = {
        {"\x1b[1;2R", 2, 6},
        {"\x1b[12;40Rx", 40, 8},
        {"junk\x1b[3;4R", 4, 10},
        {"\x1b[A\x1b[5;7R", 7, 9}, // a key before the report
        {"\x1b[1;", 0, 0},         // still arriving
        {"\x1b[1;2", 0, 0},
        {"\x1b[;2R", 0, 5},                 // no row: not a report
        {"\x1b[123456;2R\x1b[1;4R", 4, 17}, // an absurd number is no report
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        size_t from = 0;
        EXPECT_EQ(cursorReportColumn(c.reply, from), c.column) << c.reply + 1;
        if (c.column) {
            EXPECT_EQ(from, c.next) << c.reply + 1;
        }
    }
}

int count(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        ++n;
    return n;
}

TEST_F(NodeTest, ModemIsRefreshedAfterTheQuietMinutes) {
    ConfigRecord c = defaultConfigRecord("C:\\BBS\\", "John Doe", "Hollow");
    c.modemReinitMinutes = 5;
    c.image = encodeConfigRecord(c);
    std::ofstream(root + "/BBS/ZELKOR.CFG", std::ios::binary)
        .write(reinterpret_cast<const char*>(c.image.data()), c.image.size());
    FakeNode n(settings);
    // Eleven and a half minutes of waiting: two refreshes after the first ATZ.
    n.clock.schedule(690000, [&] { n.keyboard.press({0, scan::ALT_X}); });
    EXPECT_EQ(n.node->run(std::vector<std::string>{}), 0);
    EXPECT_EQ(count(n.port->sent, "ATZ\r"), 3);
}

TEST_F(NodeTest, RingWithoutCarrierIsAnsweredThenGivenUp) {
    FakeNode n(settings);
    int64_t answeredAt = -1;
    const int64_t t0 = n.clock.monotonicMs();
    n.clock.schedule(20000, [&] {
        n.port->setRing(true);
        n.port->onTransmit = [&, prev = n.port->onTransmit](uint8_t b) {
            prev(b);
            if (n.port->sent.size() >= 4 && n.port->sent.substr(n.port->sent.size() - 4) == "ATA\r")
                answeredAt = n.clock.monotonicMs() - t0;
        };
    });
    n.clock.schedule(22500, [&] { n.port->setRing(false); });
    n.clock.schedule(120000, [&] { n.keyboard.press({0, scan::ALT_X}); });
    EXPECT_EQ(n.node->run(std::vector<std::string>{}), 0);
    // The ring is answered after answerDelay (2 s); no carrier comes, so after
    // carrierWaitExtra + 25 s the node waits again and no session started.
    EXPECT_GE(answeredAt, 22000);
    EXPECT_LT(answeredAt, 23000);
    EXPECT_EQ(count(n.port->sent, "ATA\r"), 1);
    std::ifstream log(root + "/BBS/ZELKOR.LOG");
    std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all.find("User logs in"), std::string::npos);
}

// When each ATA was sent, in milliseconds from t0.
std::vector<int64_t>& recordAnswers(FakeNode& n, int64_t t0, std::vector<int64_t>& at,
                                    const char* reply = nullptr) {
    n.port->onTransmit = [&n, &at, t0, reply, prev = n.port->onTransmit](uint8_t b) {
        prev(b);
        const std::string& sent = n.port->sent;
        if (sent.size() < 4 || sent.compare(sent.size() - 4, 4, "ATA\r") != 0) return;
        at.push_back(n.clock.monotonicMs() - t0);
        if (reply) n.port->pushInput(reply);
    };
    return at;
}

// A ring that goes on after an answer that brought no carrier is the next
// caller (a telnet queue, a caller who rings again): it is answered in
// turn, after the carrier wait, or at once when the modem said it gave up.
TEST_F(NodeTest, RingThatOutlastsAFailedAnswerIsAnsweredAgain) {
    struct Case {
        const char* name;
        const char* reply; // the modem's word after ATA
        int64_t minGap, maxGap;
    };
    const Case cases[] = {
        {"silent modem: after carrierWaitExtra + 25 s", nullptr, 35000, 40000},
        {"NO CARRIER: after answerDelay", "\r\nNO CARRIER\r\n", 2000, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNode n(settings);
        const int64_t t0 = n.clock.monotonicMs();
        std::vector<int64_t> answers;
        n.clock.schedule(20000, [&] {
            n.port->setRing(true);
            recordAnswers(n, t0, answers, c.reply);
        });
        n.clock.schedule(100000, [&] { n.keyboard.press({0, scan::ALT_X}); });
        EXPECT_EQ(n.node->run(std::vector<std::string>{}), 0);
        ASSERT_GE(answers.size(), 2u);
        EXPECT_GE(answers[1] - answers[0], c.minGap);
        EXPECT_LT(answers[1] - answers[0], c.maxGap);
    }
}

// A caller the modem connected who is gone before the session begins is
// logged like one dropped at the answer, not lost without a word.
TEST_F(NodeTest, CallerConnectedAndGoneBeforeTheSessionIsLogged) {
    FakeNode n(settings);
    std::vector<int64_t> answers;
    n.clock.schedule(20000, [&] {
        n.port->setRing(true);
        recordAnswers(n, n.clock.monotonicMs(), answers, "\r\nCONNECT 2400\r\nNO CARRIER\r\n");
        n.port->onTransmit = [&, prev = n.port->onTransmit](uint8_t b) {
            prev(b);
            if (!answers.empty()) n.port->setRing(false);
        };
    });
    n.clock.schedule(100000, [&] { n.keyboard.press({0, scan::ALT_X}); });
    EXPECT_EQ(n.node->run(std::vector<std::string>{}), 0);
    ASSERT_EQ(answers.size(), 1u);
    std::ifstream in(root + "/BBS/ZELKOR.LOG");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t count = 0;
    for (size_t at = log.find("Caller hung up before answer"); at != std::string::npos;
         at = log.find("Caller hung up before answer", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << log;
    EXPECT_EQ(log.find("User logs in"), std::string::npos) << log;
}

TEST_F(NodeTest, SigtermDuringTheCarrierWaitEndsTheNodeAtOnce) {
    FakeNode n(settings);
    const int64_t t0 = n.clock.monotonicMs();
    std::vector<int64_t> answers;
    n.clock.schedule(20000, [&] {
        n.port->setRing(true);
        recordAnswers(n, t0, answers);
    });
    int64_t requestedAt = 0;
    n.clock.schedule(30000, [&] {
        requestedAt = n.clock.monotonicMs();
        requestTermination();
    });
    EXPECT_EQ(n.node->run(std::vector<std::string>{}), 0);
    clearTerminationRequest();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_LT(answers[0], 30000); // the node was in the carrier wait
    EXPECT_LT(n.clock.monotonicMs() - requestedAt, 1000);
}

TEST_F(NodeTest, AltAWithoutCarrierCannotAnswer) {
    FakeNode n(settings);
    n.clock.schedule(5000, [&] { n.keyboard.press({0, scan::ALT_A}); });
    n.clock.schedule(8000, [&] { n.keyboard.press({0, scan::ALT_X}); });
    EXPECT_EQ(n.node->run(std::vector<std::string>{}), 0);
    std::ifstream log(root + "/BBS/ZELKOR.LOG");
    std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("Can`t answer - No carrier"), std::string::npos);
    // The sysop's keys also go to the modem: Alt-A as its scan code 1Eh.
    EXPECT_NE(n.port->sent.find('\x1e'), std::string::npos);
}

TEST_F(NodeTest, ForcedEventWhileWaitingLeavesWithItsErrorLevel) {
    ConfigRecord c = defaultConfigRecord("C:\\BBS\\", "John Doe", "Hollow");
    // The fake clock starts on Thursday 5 March 2026 at 09:04:03.
    c.events[4] = {9, 6, 3, 0x7F, 77, 0, 0, 0};
    c.image = encodeConfigRecord(c);
    std::ofstream(root + "/BBS/ZELKOR.CFG", std::ios::binary)
        .write(reinterpret_cast<const char*>(c.image.data()), c.image.size());
    FakeNode n(settings);
    EXPECT_EQ(n.node->run(std::vector<std::string>{}), 77);
    EXPECT_EQ(n.node->state().eventNumber, 5);
    // The date it ran is saved in the configuration.
    std::ifstream in(root + "/BBS/ZELKOR.CFG", std::ios::binary);
    std::array<uint8_t, CONFIG_RECORD_SIZE> bytes{};
    in.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
    ConfigRecord saved = decodeConfigRecord(bytes);
    EXPECT_EQ(saved.events[4].lastDay, 5);
    EXPECT_EQ(saved.events[4].lastYear, 2026);
    EXPECT_EQ(n.clock.now().hour * 60 + n.clock.now().minute, 9 * 60 + 6);
}

} // namespace
} // namespace zk
