/*
 * Drives the text-mode dialogs (menu, yes/no question, secret entry, colour picker and message
 * box) with queued keys on a screen held in memory. Each dialog runs until a key ends it, so a
 * test first fills the keyboard, then makes the call, and checks the returned answer or the
 * characters left on the screen. Once the keys are used up the dialog is ended as if by Esc, and
 * the screen of that moment is kept for tests that must see what was shown before it closed.
 */
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fake_clock.h"
#include "tests/support/fake_keyboard.h"

namespace zk {
namespace {

constexpr KeyCode K_UP{0, scan::UP}, K_DOWN{0, scan::DOWN}, K_END{0, scan::END},
    K_RIGHT{0, scan::RIGHT}, K_LEFT{0, scan::LEFT}, K_F10{0, scan::F10};

KeyCode ch(char c) {
    return asciiKey(static_cast<uint8_t>(c));
}

// A fresh screen, clock and keyboard for one dialog call. The members are built in the order
// written, and draw, keyboard and keys use the ones above them, so that order must stay.
struct Rig {
    VideoMemory video;
    ScreenDraw draw{video};
    FakeClock clock;
    FakeKeyboard keyboard{clock};
    std::string atEnd; // the screen when the keys were used up
    UiKeys keys{keyboard, clock, [this] {
                    if (keyboard.keyPressed()) return false;
                    // Saved only once: the dialog may ask again after it has begun to close, and
                    // that must not replace the picture.
                    if (atEnd.empty())
                        for (int r = 1; r <= VideoMemory::ROWS; ++r) {
                            for (int c = 1; c <= VideoMemory::COLUMNS; ++c)
                                atEnd += static_cast<char>(video.charAt(c, r));
                            atEnd += '\n';
                        }
                    return true;
                }};
    UiTheme theme;
    void press(const std::vector<KeyCode>& ks) {
        for (KeyCode k : ks)
            keyboard.press(k);
    }
};

// The letter between slashes is the hot letter and need not be the first: in the last item it is
// x.
const std::vector<std::string> ITEMS = {"/O/pen", "/S/ave", "E/x/it"};

// The menu opens on index 1 of three items. Two downs therefore go to 2 and wrap to 0, and two ups
// go to 0 and wrap to 2. An ignored letter must leave the choice at 1 for the Enter that follows.
TEST(RunMenu, KeysChooseAnItem) {
    struct Case {
        const char* name;
        std::vector<KeyCode> keys;
        int index;
    } cases[] = {
        {"EnterTakesTheStart", {ch('\r')}, 1},
        {"DownThenEnter", {K_DOWN, ch('\r')}, 2},
        {"DownWrapsToTheFirst", {K_DOWN, K_DOWN, ch('\r')}, 0},
        {"UpWrapsToTheLast", {K_UP, K_UP, ch('\r')}, 2},
        {"EndIsTheLast", {K_END, ch('\r')}, 2},
        {"HotLetterInAnyCase", {ch('x')}, 2},
        {"AltWithTheHotLetter", {KeyCode{0, letterScanCode('o')}}, 0},
        {"OtherLettersAreIgnored", {ch('q'), ch('\r')}, 1},
        {"EscLeaves", {ch('\x1b')}, -1},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.press(c.keys);
        EXPECT_EQ(runMenu(rig.draw, rig.keys, rig.theme, 5, 5, "Menu", ITEMS, 1).index, c.index)
            << c.name;
    }
}

TEST(RunMenu, ExitKeysEndOnTheItemChosen) {
    Rig rig;
    rig.press({K_DOWN, K_F10});
    MenuResult m = runMenu(rig.draw, rig.keys, rig.theme, 5, 5, "Menu", ITEMS, 0, [](KeyCode k) {
        return k == KeyCode{0, scan::F10};
    });
    // The result carries both the item reached, one down from 0, and the key that ended the menu,
    // so a caller can tell F10 from Enter.
    EXPECT_EQ(m.index, 1);
    EXPECT_EQ(m.key, K_F10);
    // The hot letter is drawn without its marks.
    std::string row;
    // For a menu placed at 5, 5 the third item is on row 8 with its text from column 7. Slashes
    // left in the text would shift the letters, and these four cells would not read Exit.
    for (int c = 7; c < 11; ++c)
        row += static_cast<char>(rig.video.charAt(c, 8));
    EXPECT_EQ(row, "Exit");
}

// Esc depends on allowCancel: it means No where cancelling is not offered and Cancel where it is.
// Enter counts as Yes.
TEST(AskYesNo, Answers) {
    struct Case {
        char key;
        bool allowCancel;
        Answer answer;
    } cases[] = {
        {'y', false, Answer::Yes}, {'Y', true, Answer::Yes},    {'\r', false, Answer::Yes},
        {'n', true, Answer::No},   {'\x1b', false, Answer::No}, {'\x1b', true, Answer::Cancel},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.press({ch('z'), ch(c.key)}); // other keys are not answers
        EXPECT_EQ(askYesNo(rig.draw, rig.keys, rig.theme, "Sure?", c.allowCancel), c.answer)
            << c.key;
    }
}

TEST(AskYesNo, TheScreenIsPutBack) {
    Rig rig;
    // A character with its own attribute and an unusual cursor place are set first, as a dialog
    // that merely cleared the screen would otherwise pass.
    rig.video.put(40, 12, 'k', 0x1F);
    rig.video.setCursor(3, 4);
    std::vector<uint8_t> before(rig.video.bytes().begin(), rig.video.bytes().end());
    rig.press({ch('y')});
    askYesNo(rig.draw, rig.keys, rig.theme, "Sure?");
    EXPECT_TRUE(std::equal(before.begin(), before.end(), rig.video.bytes().begin()));
    EXPECT_EQ(rig.video.cursorColumn(), 3);
    EXPECT_EQ(rig.video.cursorRow(), 4);
}

TEST(AskSecret, ShowsStarsOnlyAndKeepsTheBackspace) {
    Rig rig;
    rig.keyboard.type("hunter2");
    rig.press({KeyCode{8, scan::BACKSPACE}});
    rig.keyboard.type("3");
    // The keys end here (as Esc): what the screen showed was only stars.
    auto none = askSecret(rig.draw, rig.keys, rig.theme, "Password", "New:", 10);
    // The missing Enter makes this a cancelled entry, which gives no value at all rather than the
    // text typed so far.
    EXPECT_FALSE(none.has_value());
    EXPECT_EQ(rig.atEnd.find("hunter"), std::string::npos);
    EXPECT_NE(rig.atEnd.find("*******"), std::string::npos);

    Rig again;
    again.keyboard.type("hunter2");
    again.press({KeyCode{8, scan::BACKSPACE}});
    again.keyboard.type("3\r");
    // Backspace removes the 2 before the 3 is added, so the result is seven characters again.
    EXPECT_EQ(askSecret(again.draw, again.keys, again.theme, "Password", "New:", 10), "hunter3");
    // At most the width.
    Rig wide;
    wide.keyboard.type("abcdefghijkl\r");
    // Characters beyond the width of 4 are dropped, and the Enter after them still ends the entry.
    EXPECT_EQ(askSecret(wide.draw, wide.keys, wide.theme, "P", "N:", 4), "abcd");
}

// The low four bits of the value are the foreground and the next three the background. From 07,
// right gives foreground 8 and down gives background 1, so 18. Foregrounds wrap within 16 and
// backgrounds within 8, and the top bit is cleared: 9E becomes 1E.
TEST(PickColour, ArrowsWrapAndEnterTakes) {
    struct Case {
        uint8_t start;
        std::vector<KeyCode> keys;
        std::optional<uint8_t> picked;
    } cases[] = {
        {0x07, {K_RIGHT, K_DOWN, ch('\r')}, 0x18},
        {0x0F, {K_RIGHT, ch('\r')}, 0x00},      // past white: black
        {0x00, {K_LEFT, K_UP, ch('\r')}, 0x7F}, // before black: white, brown background
        {0x9E, {ch('\r')}, 0x1E},               // blink is not chosen here
        {0x07, {ch('\x1b')}, std::nullopt},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.press(c.keys);
        EXPECT_EQ(pickColour(rig.draw, rig.keys, rig.theme, c.start), c.picked) << int(c.start);
    }
}

TEST(ShowMessage, LongLinesAreWrappedAtBlanks) {
    Rig rig;
    const std::string longLine =
        "/a/very/long/path/that/goes/on/and/on/LIMITS.ZK: 108 bytes is not a whole number of "
        "105-byte records";
    // No key is queued, so the box closes at the first wait and atEnd holds it as shown. The text
    // up to "a" takes 67 columns and "whole" would end at 73, so the break falls before that word.
    showMessage(rig.draw, rig.keys, rig.theme, "Limits", {longLine});
    // Broken at the last blank within the 72 columns.
    EXPECT_NE(rig.atEnd.find("/on/LIMITS.ZK: 108 bytes is not a \xBA"), std::string::npos)
        << rig.atEnd;
    EXPECT_NE(rig.atEnd.find(" whole number of 105-byte records "), std::string::npos) << rig.atEnd;
}

} // namespace
} // namespace zk
