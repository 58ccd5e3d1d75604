/*
 * Runs a whole node on a fake clock, keyboard and line, and checks how it starts and ends: exit
 * code, closing or fatal screen, log and status file. run() does not return until the node has
 * ended, so key presses are put on the clock beforehand and the screen is read afterwards. Nodes
 * made within one test work in the same directory, and so meet each other's log, status file and
 * node numbers.
 */
#include "node/node.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/node/fake_node.h"
#include "tests/support/fake_port.h"

namespace zk {
namespace {

TEST_F(NodeTest, AltXWhileWaitingEndsWithTheClosingScreenAndItsAnimation) {
    FakeNode n(settings);
    n.clock.schedule(10000, [&] { n.keyboard.press({0, scan::ALT_X}); });
    EXPECT_EQ(n.node->run(std::vector<std::string>{"-N7"}), 0);
    Node& node = *n.node;
    EXPECT_EQ(node.state().nodeNumber, 7);
    EXPECT_EQ(node.state().startDir, "C:\\BBS");
    // The tail has a blank on both sides of the argument.
    EXPECT_EQ(node.state().commandTail, " -N7 ");
    ASSERT_NE(n.port, nullptr);
    EXPECT_NE(n.port->sent.find("ATZ\r"), std::string::npos);
    EXPECT_FALSE(n.port->isOpen); // released on the way out
    EXPECT_EQ(text(node, 1, 1, 26), "\xFE Zelkor V2.05 DeActivated");
    EXPECT_EQ(text(node, 4, 1, 27), "\xFE All file handles released");
    // The last of ten cycles leaves 8 8 8 8 15 15, the blank in the current
    // colour, then 15 15 8 8 8.
    const int expected[] = {8, 8, 8, 8, 15, 15, 15, 15, 15, 8, 8, 8};
    // Columns 3 to 14 hold the twelve characters of "Zelkor V2.05", after the block and a blank.
    // Index 6 is therefore the blank in column 9, and the colours run on from it into "V2.05".
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(node.video().attrAt(3 + i, 1), expected[i]) << i;
    EXPECT_EQ(node.video().cursorColumn(), 1);
    EXPECT_EQ(node.video().cursorRow(), 5);
    EXPECT_FALSE(node.video().cursorHidden());
    std::ifstream log(root + "/BBS/ZELKOR.LOG");
    std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    for (const char* line :
         {"Zelkor Activated", "Initializing Modem...", "Success !", "Zelkor DeActivated"})
        EXPECT_NE(all.find(line), std::string::npos) << line;
}

TEST_F(NodeTest, ExitHandlerMarksTheNodeWaitingOnEveryEnding) {
    // One ending is a normal exit by key, the other a refused node number, which ends with code 1.
    for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"-NX"}}) {
        FakeNode n(settings);
        n.clock.schedule(5000, [&] { n.keyboard.press({0, scan::ALT_X}); });
        // Removed before each run, so the 112 bytes found later (4 + one record of 108) were
        // written by this run and not left by the one before.
        std::filesystem::remove(root + "/BBS/NODES.ZK");
        int code = n.node->run(args);
        EXPECT_EQ(code, args.empty() ? 0 : 1);
        EXPECT_EQ(std::filesystem::file_size(root + "/BBS/NODES.ZK"), 112u);
    }
}

TEST_F(NodeTest, NoDriverStopsWithFossilNotLoaded) {
    FakeNode n(settings);
    // The node made by the fixture has the working line, so it is dropped and a new one is built
    // with a factory that gives no driver. The factory's reason must reach both the screen and the
    // log.
    n.node.reset();
    n.options.portFactory = [](uint16_t, std::string& reason) {
        reason = "no backend is set for this port";
        return std::unique_ptr<PortDriver>();
    };
    n.node = std::make_unique<Node>(n.clock, settings, n.options);
    EXPECT_EQ(n.node->run(std::vector<std::string>{}), 1);
    EXPECT_EQ(text(*n.node, 3, 1, 35), "\xFE Fatal Error - Fossil not loaded !");
    EXPECT_EQ(text(*n.node, 4, 1, 39), "  COM1: no backend is set for this port");
    std::ifstream log(root + "/BBS/ZELKOR.LOG");
    std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("Error : COM1: no backend is set for this port"), std::string::npos);
    EXPECT_NE(all.find("Error : Fossil not loaded !"), std::string::npos);
}

TEST_F(NodeTest, SecondNodeWithTheSameNumberRefusesWhileTheFirstRuns) {
    FakeNode first(settings);
    // The other nodes run inside the first one's clock callback, so the first is still in its own
    // run() and holds number 1 all the while.
    first.clock.schedule(5000, [&] {
        FakeNode second(settings);
        EXPECT_EQ(second.node->run(std::vector<std::string>{"-N1"}), 1);
        EXPECT_EQ(text(*second.node, 3, 1, 42), "\xFE Fatal Error - Node 1 is already running!");
        EXPECT_EQ(second.port, nullptr); // it never touched the line
        FakeNode other(settings);
        // Each fake node has its own clock: these 5 seconds pass on the inner one, within the
        // outer callback.
        other.clock.schedule(5000, [&] { other.keyboard.press({0, scan::ALT_X}); });
        EXPECT_EQ(other.node->run(std::vector<std::string>{"-N2"}), 0);
        // Pressed only after both inner runs have returned, so neither can find number 1 already
        // free.
        first.keyboard.press({0, scan::ALT_X});
    });
    EXPECT_EQ(first.node->run(std::vector<std::string>{}), 0);
    // Free again once the first has ended, for a local run too.
    FakeNode again(settings);
    again.clock.schedule(5000, [&] { again.keyboard.press({0, scan::ALT_X}); });
    EXPECT_EQ(again.node->run(std::vector<std::string>{}), 0);
}

TEST_F(NodeTest, FatalScreen) {
    FakeNode n(settings);
    Node& node = *n.node;
    // The number must be joined to the switch, as in "-N7"; given as a separate argument it counts
    // as bad.
    EXPECT_EQ(node.run(std::vector<std::string>{"-N", "3"}), 1);
    EXPECT_EQ(text(node, 1, 1, 18), "Zelkor terminated!");
    EXPECT_EQ(node.video().attrAt(1, 1), 0x8C); // light red, blinking
    EXPECT_EQ(text(node, 3, 1, 34), "\xFE Fatal Error - Bad node number!!!");
    // attrAt takes the column first and text the row first: this is column 1 of row 3, in the
    // normal grey.
    EXPECT_EQ(node.video().attrAt(1, 3), 7);
}

} // namespace
} // namespace zk
