// The sysop's keys during a call, on a node with a fake line and keyboard.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"
#include "tests/node/fake_node.h"
#include "tools/zkdesign/module_source.h"

namespace zk {
namespace {

// A flow that waits for keys for ever.
const char* const LOOP = R"(
icon 1 input key
  foreColorText = "15"
  backColorText = "0"
  body = "Key: "
  varName = "^KY0"
  next = 1
)";

class SessionKeysTest : public NodeTest {
  protected:
    void SetUp() override {
        NodeTest::SetUp();
        std::filesystem::create_directories(root + "/BBS/MODULE");
        CompiledModule m = compileModuleSource(LOOP, "MAIN.zks");
        std::ofstream(root + "/BBS/MODULE/MAIN.ZKM", std::ios::binary)
            .write(reinterpret_cast<const char*>(m.bytes.data()), m.bytes.size());
        e2e::writeDefaultLimits(root + "/BBS/LIMITS.ZK");
    }
    std::string log() {
        std::ifstream in(root + "/BBS/ZELKOR.LOG");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

TEST_F(SessionKeysTest, CtrlKDuringALocalLoginKillsTheNode) {
    FakeNode n(settings);
    n.clock.schedule(5000, [&] { n.keyboard.press({0, scan::ALT_L}); });
    n.clock.schedule(60000, [&] { n.keyboard.press({11, scan::ALT_K}); });
    EXPECT_EQ(n.node->run(std::vector<std::string>{}), 0);
    EXPECT_EQ(text(*n.node, 1, 1, 15), "Process killed!");
    EXPECT_NE(log().find("Logging in localy"), std::string::npos);
}

// The node's keyboard handler raises the requests of the key table on the
// node's own flags, at the moment the key is pressed.
TEST_F(SessionKeysTest, KeysRaiseTheNodesOwnRequestsAtOnce) {
    ConfigRecord c = defaultConfigRecord("C:\\BBS\\", "John Doe", "Hollow");
    c.hotkeyCommands[2] = "HOT3.BAT";
    c.image = encodeConfigRecord(c);
    std::ofstream(root + "/BBS/ZELKOR.CFG", std::ios::binary)
        .write(reinterpret_cast<const char*>(c.image.data()), c.image.size());
    FakeNode n(settings);
    n.clock.schedule(5000, [&] {
        n.keyboard.press({0, scan::CTRL_F1 + 2});
        EXPECT_EQ(n.node->output().sysop.hotkeyCommand(), "HOT3.BAT");
        n.keyboard.press({0, scan::F1 + 7}); // F8
        EXPECT_TRUE(n.node->output().sessionEnded());
        n.keyboard.press({11, scan::ALT_K});
        EXPECT_TRUE(n.node->link().killRequested);
    });
    n.clock.schedule(60000, [&] { n.keyboard.press({0, scan::ALT_X}); }); // if the kill got lost
    EXPECT_EQ(n.node->run(std::vector<std::string>{}), 0);
    EXPECT_EQ(text(*n.node, 1, 1, 15), "Process killed!");
}

TEST_F(SessionKeysTest, F8HangsUpARemoteCaller) {
    FakeNode n(settings);
    n.clock.schedule(5000, [&] { n.ringAndConnectOnAnswer(); });
    n.clock.schedule(60000, [&] { n.keyboard.press({0, scan::F1 + 7}); }); // F8
    n.clock.schedule(120000, [&] { n.keyboard.press({0, scan::ALT_X}); });
    EXPECT_EQ(n.node->run(std::vector<std::string>{}), 0);
    const std::string all = log();
    EXPECT_NE(all.find("User logs in, BaudRate:"), std::string::npos) << all;
    EXPECT_NE(all.find("User was hung up by sysop"), std::string::npos) << all;
    EXPECT_NE(n.port->sent.find("Key: "), std::string::npos);
    EXPECT_FALSE(n.port->dtr); // the line was dropped, then released
}

// A caller who hangs up between the answer and the session's start must not
// leave the node in a session that waits for the sysop's keyboard.
TEST_F(SessionKeysTest, CallerGoneBeforeTheSessionStartsEndsItAsAHangUp) {
    FakeNode n(settings);
    n.clock.schedule(5000, [&] {
        n.ringAndConnectOnAnswer();
        n.port->onTransmit = [&, prev = n.port->onTransmit](uint8_t b) {
            const bool wasUp = n.port->carrier;
            prev(b);
            if (!wasUp && n.port->carrier)
                n.clock.schedule(300, [&] { n.port->setCarrier(false); });
        };
    });
    n.clock.schedule(120000, [&] { n.keyboard.press({0, scan::ALT_X}); });
    EXPECT_EQ(n.node->run(std::vector<std::string>{}), 0);
    const std::string all = log();
    EXPECT_NE(all.find("User logs in, BaudRate:"), std::string::npos) << all;
    EXPECT_NE(all.find("User was rude - he hung up!"), std::string::npos) << all;
}

TEST_F(SessionKeysTest, ForcedEventCutsALocalSessionAndTheProgramLeavesWithItsLevel) {
    ConfigRecord c = defaultConfigRecord("C:\\BBS\\", "John Doe", "Hollow");
    // The fake clock starts at 09:04:03; the event is at 09:14, every day.
    c.events[0] = {9, 14, 3, 0x7F, 42, 0, 0, 0};
    c.image = encodeConfigRecord(c);
    std::ofstream(root + "/BBS/ZELKOR.CFG", std::ios::binary)
        .write(reinterpret_cast<const char*>(c.image.data()), c.image.size());
    FakeNode n(settings);
    bool announced = false;
    n.node->hooks().presentScreen = [&] {
        for (int row = 1; row <= 24 && !announced; ++row) {
            std::string line;
            for (int col = 1; col <= 80; ++col)
                line += static_cast<char>(n.node->video().charAt(col, row));
            announced = line.find("You have 10 minutes till event") != std::string::npos;
        }
    };
    // A key a minute keeps inactivity away; the time runs out at the event.
    for (int m = 1; m <= 15; ++m)
        n.clock.schedule(m * 60000, [&] { n.keyboard.press({'x', 0x2D}); });
    EXPECT_EQ(n.node->run(std::vector<std::string>{"-L"}), 42);
    EXPECT_TRUE(announced);
    EXPECT_EQ(n.node->state().eventNumber, 1);
    EXPECT_LE(n.node->users().currentUser.timeLeft, 0);
}

} // namespace
} // namespace zk
