#include "node/sysop_keys.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_keyboard.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace zk {
namespace {

struct KeyCase {
    KeyCode key;
    SysopRequest request;
    int hotkey;
};

class SysopKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SysopKeyTest, Table) {
    const KeyCase& c = GetParam();
    SysopKeyAction a = sysopKeyAction(c.key);
    EXPECT_EQ(a.request, c.request);
    EXPECT_EQ(a.hotkey, c.hotkey);
}

INSTANTIATE_TEST_SUITE_P(Node, SysopKeyTest,
                         ::testing::Values(KeyCase{{0, 0x3C}, SysopRequest::ConfigEditor, 0},
                                           KeyCase{{0, 0x3D}, SysopRequest::Designer, 0},
                                           KeyCase{{0, 0x3E}, SysopRequest::DosShell, 0},
                                           KeyCase{{0, 0x3F}, SysopRequest::UserEditor, 0},
                                           KeyCase{{0, 0x42}, SysopRequest::HangUp, 0},
                                           KeyCase{{0, 0x44}, SysopRequest::ToggleStatusLine, 0},
                                           KeyCase{{0, 0x5E}, SysopRequest::HotkeyCommand, 1},
                                           KeyCase{{0, 0x67}, SysopRequest::HotkeyCommand, 10},
                                           KeyCase{{11, 0x25}, SysopRequest::Kill, 0},
                                           KeyCase{{0, 0x1E}, SysopRequest::Answer, 0},
                                           KeyCase{{0, 0x26}, SysopRequest::LocalLogin, 0},
                                           KeyCase{{0, 0x2D}, SysopRequest::Exit, 0},
                                           // F1 is for the input editors; others raise nothing.
                                           KeyCase{{0, 0x3B}, SysopRequest::None, 0},
                                           KeyCase{{0, 0x43}, SysopRequest::None, 0},
                                           KeyCase{{0, 0x48}, SysopRequest::None, 0},
                                           KeyCase{{'k', 0x25}, SysopRequest::None, 0},
                                           KeyCase{{'<', 0x3C}, SysopRequest::None, 0}));

TEST(SysopKeys, FlagsAreRaised) {
    SysopRequests r;
    StatusDisplayState status;
    status.statusLineOn = true;
    status.sessionWindowBottom = 24;
    std::array<std::string, 10> hotkeys;
    for (int i = 0; i < 10; ++i)
        hotkeys[static_cast<size_t>(i)] = "HOT" + std::to_string(i + 1) + ".BAT";

    applySysopKey(r, status, {0, 0x60}, hotkeys); // Ctrl+F3
    EXPECT_EQ(r.pendingHotkeyCommand, "HOT3.BAT");
    applySysopKey(r, status, {0, 0x3C}, hotkeys);
    applySysopKey(r, status, {0, 0x3D}, hotkeys);
    applySysopKey(r, status, {0, 0x3E}, hotkeys);
    applySysopKey(r, status, {0, 0x3F}, hotkeys);
    EXPECT_TRUE(r.pendingConfigEditor && r.pendingDesigner && r.pendingDosShell &&
                r.pendingUserEditor);
    EXPECT_FALSE(r.sessionEnd || r.killRequested);
    applySysopKey(r, status, {0, 0x42}, hotkeys);
    applySysopKey(r, status, {11, 0x25}, hotkeys);
    EXPECT_TRUE(r.sessionEnd && r.killRequested);

    applySysopKey(r, status, {0, 0x44}, hotkeys);
    EXPECT_FALSE(status.statusLineOn);
    EXPECT_EQ(status.sessionWindowBottom, 25);
    applySysopKey(r, status, {0, 0x44}, hotkeys);
    EXPECT_TRUE(status.statusLineOn);
    EXPECT_EQ(status.sessionWindowBottom, 24);
}

TEST(SysopKeys, KeysStayInTheBuffer) {
    FakeClock clock;
    FakeKeyboard kb(clock);
    SysopRequests r;
    StatusDisplayState status;
    std::array<std::string, 10> hotkeys;
    kb.setKeyListener([&](KeyCode k) { applySysopKey(r, status, k, hotkeys); });
    kb.press({0, 0x42});
    EXPECT_TRUE(r.sessionEnd);
    EXPECT_EQ(kb.readKey(), 0);
    EXPECT_EQ(kb.readKey(), 0x42);
}

} // namespace
} // namespace zk
