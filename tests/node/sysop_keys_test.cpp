/*
 * Two tables check how a console key becomes a request: the first looks at the value
 * sysopKeyAction returns, the second sends the key through applySysopKey and looks at the state it
 * changed. Raised holds that state with known starting values and turns whatever differs from them
 * into one text, so a case fails for a missing effect and for an extra one alike. Two single tests
 * cover what the tables can't: a key pressed twice, and a key that acts yet can still be read.
 */
#include "node/sysop_keys.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_keyboard.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace zk {
namespace {

struct KeyCase {
    // ASCII code first, then scan code. Both count: {11, 0x25} is Kill while {'k', 0x25} is
    // nothing, and {'<', 0x3C} is a typed character although F2 has the same scan code.
    KeyCode key;
    SysopRequest request;
    // Counts from 1 for HotkeyCommand and is 0 for the other requests. Scan code 0x5E gives 1, so
    // 0x67, nine further on, gives 10.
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

// Each key raises its own flag and nothing else.
struct Raised {
    OutputState output;
    uint8_t killRequested = 0;
    StatusDisplayState status;
    std::array<std::string, 10> hotkeys;

    Raised() {
        // These three are the values flags() keeps silent about. The 24 here and the 24 there must
        // change together.
        status.statusLineOn = true;
        status.sessionWindowBottom = 24;
        status.forceStatusRefresh = false;
        // The names count from 1 but the array from 0, so hotkey 3 (scan code 0x60) has to pick
        // element 2 to give HOT3.BAT.
        for (size_t i = 0; i < hotkeys.size(); ++i)
            hotkeys[i] = "HOT" + std::to_string(i + 1) + ".BAT";
    }
    // The argument is built from this object's own members and flags() reads the same members
    // later, so the key's effects must land in them and not in copies.
    void press(KeyCode key) { applySysopKey({output, killRequested, status, hotkeys}, key); }
    // The flags as one text, so a case names what it expects.
    std::string flags() const {
        // The order of the checks fixes the order of the words, and each word ends in a space; an
        // expected text must match both.
        std::string f;
        const SysopRequests& asked = output.sysop;
        if (!asked.hotkeyCommand().empty()) f += asked.hotkeyCommand() + " ";
        if (asked.asked(SysopProgram::ConfigEditor)) f += "config ";
        if (asked.asked(SysopProgram::Designer)) f += "designer ";
        if (asked.asked(SysopProgram::DosShell)) f += "shell ";
        if (asked.asked(SysopProgram::UserEditor)) f += "users ";
        if (output.sessionEnded()) f += "hangup ";
        if (killRequested) f += "kill ";
        if (!status.statusLineOn) f += "bar-off ";
        if (status.sessionWindowBottom != 24)
            f += "bottom-" + std::to_string(status.sessionWindowBottom) + " ";
        if (status.forceStatusRefresh) f += "refresh ";
        return f;
    }
};

struct FlagCase {
    KeyCode key;
    const char* flags;
};

class SysopKeyFlagTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(SysopKeyFlagTest, RaisesOnlyItsOwnRequest) {
    // A fresh object for each case, so no flag is left over from the key before.
    Raised r;
    r.press(GetParam().key);
    EXPECT_EQ(r.flags(), GetParam().flags);
}

INSTANTIATE_TEST_SUITE_P(
    Node, SysopKeyFlagTest,
    ::testing::Values(FlagCase{{0, 0x5E}, "HOT1.BAT "}, FlagCase{{0, 0x60}, "HOT3.BAT "},
                      FlagCase{{0, 0x67}, "HOT10.BAT "}, FlagCase{{11, 0x25}, "kill "},
                      FlagCase{{0, 0x3C}, "config "}, FlagCase{{0, 0x3D}, "designer "},
                      FlagCase{{0, 0x3E}, "shell "}, FlagCase{{0, 0x3F}, "users "},
                      FlagCase{{0, 0x42}, "hangup "},
                      // F10 at once asks for the bar (here: the blank row) to be drawn.
                      FlagCase{{0, 0x44}, "bar-off bottom-25 refresh "},
                      // Read from the buffer by the waiting loop; no flag.
                      FlagCase{{0, 0x1E}, ""}, FlagCase{{0, 0x26}, ""}, FlagCase{{0, 0x2D}, ""},
                      FlagCase{{0, 0x3B}, ""}, FlagCase{{'x', 0x2D}, ""}));

TEST(SysopKeys, F10TwiceBringsTheBarBack) {
    Raised r;
    r.press({0, 0x44});
    // The first press left this set. Clearing it shows that the second press asks for a redraw
    // too, while the bar and the window bottom are back at their starting values and add no words.
    r.status.forceStatusRefresh = false;
    r.press({0, 0x44});
    EXPECT_EQ(r.flags(), "refresh ");
}

TEST(SysopKeys, KeysStayInTheBuffer) {
    FakeClock clock;
    FakeKeyboard kb(clock);
    Raised r;
    // The listener runs during press(), so the session has ended before anything is read. The key
    // is still in the buffer and reads as 0 and then its scan code.
    kb.setKeyListener([&](KeyCode k) { r.press(k); });
    kb.press({0, 0x42});
    EXPECT_TRUE(r.output.sessionEnded());
    EXPECT_EQ(kb.readKey(), 0);
    EXPECT_EQ(kb.readKey(), 0x42);
}

} // namespace
} // namespace zk
