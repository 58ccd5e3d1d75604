// Forced events during a call, on a node with a fake clock: what the caller
// is told and what is counted as time used.
#include <gtest/gtest.h>

#include "common/user_record.h"
#include "tests/e2e/harness.h"
#include "tests/node/fake_node.h"
#include "tools/zkdesign/module_source.h"

namespace zk {
namespace {

const char* const IDENTIFY = R"(
icon 1 userdata identify
  body = "Your name: "
  maxLength = 30
  next = 0
)";

class EventSessionTest : public NodeTest {
  protected:
    void SetUp() override {
        NodeTest::SetUp();
        std::filesystem::create_directories(root + "/BBS/MODULE");
        CompiledModule m = compileModuleSource(IDENTIFY, "MAIN.zks");
        std::ofstream(root + "/BBS/MODULE/MAIN.ZKM", std::ios::binary)
            .write(reinterpret_cast<const char*>(m.bytes.data()), m.bytes.size());
        e2e::writeDefaultLimits(root + "/BBS/LIMITS.ZK"); // guest 60, sysop 240 minutes
        // The fake clock starts at 09:04:03; a forced event at 09:14, every day.
        ConfigRecord c = defaultConfigRecord("C:\\BBS\\", "John Doe", "Hollow");
        c.events[0] = {9, 14, 3, 0x7F, 42, 0, 0, 0};
        c.inactivityMinutes = 0;
        c.nameEditor = false;
        c.image = encodeConfigRecord(c);
        std::ofstream(root + "/BBS/ZELKOR.CFG", std::ios::binary)
            .write(reinterpret_cast<const char*>(c.image.data()), c.image.size());
    }
    void type(FakeNode& n, const std::string& text) {
        for (char ch : text)
            n.keyboard.press({static_cast<uint8_t>(ch), 0});
    }
    UserRecord firstUser() {
        std::ifstream in(root + "/BBS/USERS.ZK", std::ios::binary);
        std::array<uint8_t, USER_RECORD_SIZE> b{};
        in.read(reinterpret_cast<char*>(b.data()), b.size());
        return decodeUserRecord(b);
    }
};

// The caller at the name prompt has the event's time: the last-minutes
// warnings are those of the event.
TEST_F(EventSessionTest, GuestAtTheNamePromptIsWarnedOfTheEvent) {
    FakeNode n(settings);
    bool eventWarning = false, timeWarning = false;
    n.node->hooks().presentScreen = [&] {
        eventWarning = eventWarning || n.screenShows("Warning: 2 minutes till event!");
        timeWarning = timeWarning || n.screenShows("Your time is running out");
    };
    EXPECT_EQ(n.node->run(std::vector<std::string>{"-L"}), 42);
    EXPECT_TRUE(eventWarning);
    EXPECT_FALSE(timeWarning);
}

// The minutes the event took are no time used: the sysop who identifies
// three minutes into the call keeps all but those three.
TEST_F(EventSessionTest, TheEventsCutIsNotCountedAsTimeUsed) {
    FakeNode n(settings);
    // Three minutes are charged by 09:07:05.
    n.clock.schedule(3 * 60000 + 2000, [&] {
        type(n, "Sysop");
        n.keyboard.press({13, 0x1C});
    });
    EXPECT_EQ(n.node->run(std::vector<std::string>{"-L"}), 42);
    const UserRecord sysop = firstUser();
    EXPECT_EQ(sysop.name, "Sysop");
    EXPECT_EQ(sysop.timeLeft, 237);
}

} // namespace
} // namespace zk
