// What reaches the sysop's console: the screen is shown before every wait.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"
#include "tests/node/fake_node.h"
#include "tools/zkdesign/module_source.h"

namespace zk {
namespace {

const char* const GOODBYE = R"(
icon 1 display text
  body = "Goodbye, caller!\r\n"
  next = 0
)";

class NodeConsoleTest : public NodeTest {
  protected:
    void SetUp() override {
        NodeTest::SetUp();
        std::filesystem::create_directories(root + "/BBS/MODULE");
        CompiledModule m = compileModuleSource(GOODBYE, "MAIN.zks");
        std::ofstream(root + "/BBS/MODULE/MAIN.ZKM", std::ios::binary)
            .write(reinterpret_cast<const char*>(m.bytes.data()), m.bytes.size());
        e2e::writeDefaultLimits(root + "/BBS/LIMITS.ZK");
    }
};

// The last screen of a call is on the console while the line is hung up,
// before the waiting screen comes back.
TEST_F(NodeConsoleTest, TheGoodbyeScreenIsShownBeforeTheWaitingScreenReturns) {
    FakeNode n(settings);
    bool goodbyeShown = false;
    n.node->hooks().presentScreen = [&] {
        goodbyeShown = goodbyeShown || n.screenShows("Goodbye, caller!");
    };
    n.clock.schedule(5000, [&] { n.ringAndConnectOnAnswer(); });
    n.clock.schedule(120000, [&] { n.keyboard.press({0, scan::ALT_X}); });
    EXPECT_EQ(n.node->run(std::vector<std::string>{}), 0);
    EXPECT_NE(n.port->sent.find("Goodbye, caller!"), std::string::npos);
    EXPECT_TRUE(goodbyeShown);
}

} // namespace
} // namespace zk
