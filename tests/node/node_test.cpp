#include "node/node.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zk {
namespace {

class NodeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zk-node-XXXXXX";
        root = mkdtemp(tmpl);
        std::filesystem::create_directories(root + "/BBS");
        auto bytes = encodeConfigRecord(defaultConfigRecord("C:\\BBS\\", "John Doe", "Hollow"));
        std::ofstream(root + "/BBS/ZELKOR.CFG", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        std::ofstream(root + "/BBS/LIMITS.ZK");
        old = std::filesystem::current_path();
        std::filesystem::current_path(root + "/BBS");
        settings.settings.drives.drives['C'] = root;
    }
    void TearDown() override {
        std::filesystem::current_path(old);
        std::filesystem::remove_all(root);
    }
    std::string text(Node& node, int row, int from, int to) {
        std::string s;
        for (int c = from; c <= to; ++c)
            s += static_cast<char>(node.video().charAt(c, row));
        return s;
    }
    std::string root;
    std::filesystem::path old;
    SettingsResult settings;
};

TEST_F(NodeTest, ClosingScreenAndItsColourAnimation) {
    FakeClock clock;
    Node node(clock, settings, false);
    int64_t t0 = clock.monotonicMs();
    int presents = 0;
    node.hooks().presentScreen = [&] { ++presents; };
    EXPECT_EQ(node.run(std::vector<std::string>{"-N7"}), 0);
    EXPECT_EQ(node.state().nodeNumber, 7);
    EXPECT_EQ(node.state().startDir, "C:\\BBS");
    EXPECT_EQ(node.state().commandTail, " -N7 ");
    EXPECT_EQ(text(node, 1, 1, 26), "\xFE Zelkor V2.05 DeActivated");
    EXPECT_EQ(text(node, 4, 1, 27), "\xFE All file handles released");
    // Ten cycles of 200 ms; the last leaves 8 8 8 8 15 15, the blank in the current
    // colour, then 15 15 8 8 8.
    EXPECT_EQ(clock.monotonicMs() - t0, 2000);
    EXPECT_EQ(presents, 10);
    const int expected[] = {8, 8, 8, 8, 15, 15, 15, 15, 15, 8, 8, 8};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(node.video().attrAt(3 + i, 1), expected[i]) << i;
    EXPECT_EQ(node.video().cursorColumn(), 1);
    EXPECT_EQ(node.video().cursorRow(), 5);
    EXPECT_FALSE(node.video().cursorHidden());
}

TEST_F(NodeTest, ExitHandlerReleasesThePortAndMarksTheNodeWaitingOnEveryEnding) {
    for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"-NX"},
                      std::vector<std::string>{"-L"}}) {
        FakeClock clock;
        Node node(clock, settings, false);
        int released = 0;
        node.hooks().releasePort = [&] { ++released; };
        std::filesystem::remove(root + "/BBS/NODES.ZK");
        int code = node.run(args);
        EXPECT_EQ(code, args == std::vector<std::string>{"-NX"} ? 1 : 0);
        EXPECT_EQ(std::filesystem::file_size(root + "/BBS/NODES.ZK"), 112u);
        EXPECT_EQ(released, args == std::vector<std::string>{"-L"} ? 0 : 1);
    }
}

TEST_F(NodeTest, FatalScreen) {
    FakeClock clock;
    Node node(clock, settings, false);
    EXPECT_EQ(node.run(std::vector<std::string>{"-N", "3"}), 1);
    EXPECT_EQ(text(node, 1, 1, 18), "Zelkor terminated!");
    EXPECT_EQ(node.video().attrAt(1, 1), 0x8C); // light red, blinking
    EXPECT_EQ(text(node, 3, 1, 34), "\xFE Fatal Error - Bad node number!!!");
    EXPECT_EQ(node.video().attrAt(1, 3), 7);
}

} // namespace
} // namespace zk
