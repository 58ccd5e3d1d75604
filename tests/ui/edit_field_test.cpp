/*
 * Drives the one-line text editor and the character picker with scripted keys and checks the text,
 * the result and the cells they leave in an in-memory screen. A test builds a Rig, queues keys and
 * makes one blocking call, which ends on a finishing key or when the queue runs dry and the key
 * source answers Esc. What shows only while a call waits, such as the picker's grid, is recorded
 * from the callback given to UiKeys, since the picker puts the screen back before it returns.
 * Screen coordinates are column first, then row, but Rig::row takes the row first.
 */
#include "ui/edit_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_clock.h"
#include "tests/support/fake_keyboard.h"

namespace zk {
namespace {

// The first number is the character code and the second the scan code. Keys that type nothing have
// character code 0, so they can be told apart only by their scan code.
constexpr KeyCode K_HOME{0, scan::HOME}, K_END{0, scan::END}, K_LEFT{0, scan::LEFT},
    K_RIGHT{0, scan::RIGHT}, K_UP{0, scan::UP}, K_DOWN{0, scan::DOWN}, K_DEL{0, scan::DELETE},
    K_INS{0, scan::INSERT}, K_F1{0, scan::F1}, K_BACKSPACE{8, scan::BACKSPACE}, K_CTRL_P{16, 0x19};

// A screen and a keyboard whose keys end (as Esc) once the test's are used.
struct Rig {
    // Members are built in the order they are declared: draw needs video, keyboard needs clock,
    // and keys needs both keyboard and clock, so the order must stay.
    VideoMemory video;
    ScreenDraw draw{video};
    FakeClock clock;
    FakeKeyboard keyboard{clock};
    // The callback captures this, so a Rig has to stay where it was built; a copy would go on
    // asking the first one's keyboard.
    UiKeys keys{keyboard, clock, [this] { return !keyboard.keyPressed(); }};

    Rig() { draw.initScreenUnit(); }
    void press(const std::vector<KeyCode>& ks) {
        for (KeyCode k : ks)
            keyboard.press(k);
    }
    std::string row(int y, int from, int count) const {
        std::string s;
        for (int c = from; c < from + count; ++c)
            s += static_cast<char>(video.charAt(c, y));
        return s;
    }
};

// The cast to an unsigned byte keeps codes above 127 from turning negative where char is signed.
KeyCode ch(char c) {
    return asciiKey(static_cast<uint8_t>(c));
}

// Text 15 on 1 while editing, and 7 on 0 while the proposal is still untouched.
const FieldColours COLOURS{15, 1, 7, 0};

// One row of the table: the proposed text, the field width, the keys, and what the caller must
// find afterwards. The name becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores.
struct KeyCase {
    const char* name;
    std::string start;
    int width;
    std::vector<KeyCode> keys;
    bool stored;
    std::string result;
};

class EditFieldKeys : public ::testing::TestWithParam<KeyCase> {};

// The text is passed in and changed in place, so an edit that is not stored must leave it exactly
// as it was, even when it is longer than the field.
TEST_P(EditFieldKeys, LeavesTheText) {
    const KeyCase& c = GetParam();
    Rig rig;
    rig.press(c.keys);
    std::string text = c.start;
    FieldResult r = editField(rig.draw, rig.keys, 5, 3, c.width, COLOURS, text);
    EXPECT_EQ(r.stored, c.stored);
    EXPECT_EQ(text, c.result);
}

const KeyCode ENTER = ch('\r'), ESC = ch('\x1b');

INSTANTIATE_TEST_SUITE_P(
    Table, EditFieldKeys,
    ::testing::Values(
        KeyCase{"FirstLetterReplacesTheProposal", "Hello", 10, {ch('X'), ENTER}, true, "X"},
        KeyCase{
            "RightFirstThenTypingInserts", "Hello", 10, {K_RIGHT, ch('X'), ENTER}, true, "HXello"},
        KeyCase{
            "AnyOtherKeyEndsTheFreshState", "Hello", 10, {K_F1, ch('X'), ENTER}, true, "XHello"},
        KeyCase{"EndAppends", "Hello", 10, {K_END, ch('!'), ENTER}, true, "Hello!"},
        KeyCase{"EscKeepsTheOldText", "Hello", 10, {ch('X'), ESC}, false, "Hello"},
        KeyCase{"EnterUnchangedStoresTheProposal", "Hello", 10, {ENTER}, true, "Hello"},
        KeyCase{"FullFieldRefusesInsert", "Hello", 5, {K_END, ch('!'), ENTER}, true, "Hello"},
        KeyCase{"FullFreshFieldIsStillReplaced", "Hello", 5, {ch('A'), ENTER}, true, "A"},
        KeyCase{
            "OverwriteReplacesUnderTheCursor", "Hello", 5, {K_INS, ch('J'), ENTER}, true, "Jello"},
        KeyCase{"OverwriteAtTheEndAppendsWhileThereIsRoom",
                "Hello",
                6,
                {K_INS, K_END, ch('!'), ch('?'), ENTER},
                true,
                "Hello!"},
        KeyCase{
            "InsTwiceIsInsertAgain", "Hello", 9, {K_INS, K_INS, ch('J'), ENTER}, true, "JHello"},
        KeyCase{"BackspaceDeletesLeft",
                "Hello",
                10,
                {K_END, K_BACKSPACE, K_BACKSPACE, ENTER},
                true,
                "Hel"},
        KeyCase{"BackspaceAtTheStartDoesNothing",
                "Hello",
                10,
                {K_HOME, K_BACKSPACE, ENTER},
                true,
                "Hello"},
        KeyCase{"DelDeletesUnderTheCursor", "Hello", 10, {K_HOME, K_DEL, ENTER}, true, "ello"},
        KeyCase{"DelAtTheEndDoesNothing", "Hello", 10, {K_END, K_DEL, ENTER}, true, "Hello"},
        KeyCase{
            "LeftStopsAtTheStart", "Hello", 10, {K_LEFT, K_LEFT, ch('<'), ENTER}, true, "<Hello"},
        KeyCase{"RightStopsAfterTheLastCharacter",
                "Hi",
                10,
                {K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, ch('>'), ENTER},
                true,
                "Hi>"},
        KeyCase{"HomeThenEndThenLeft",
                "Hello",
                10,
                {K_HOME, K_END, K_LEFT, ch('_'), ENTER},
                true,
                "Hell_o"},
        KeyCase{"OnlyTheFirstWidthCharactersAreKept", "Hello World", 5, {ENTER}, true, "Hello"},
        KeyCase{
            "EscAfterTruncationKeepsTheWholeText", "Hello World", 5, {ESC}, false, "Hello World"},
        KeyCase{"CtrlEnterTypesACarriageReturn",
                "AT",
                10,
                {K_END, CTRL_ENTER_KEY, ENTER},
                true,
                "AT\r"},
        KeyCase{"CtrlPTypesThePickedCharacter",
                "Hello",
                10,
                {K_CTRL_P, K_RIGHT, ENTER, ENTER},
                true,
                "I"},
        KeyCase{"CtrlPPickerEscTypesNothing",
                "Hello",
                10,
                {K_CTRL_P, K_RIGHT, ESC, ch('!'), ENTER},
                true,
                "!Hello"},
        KeyCase{"CtrlPPicksControlCharacters",
                "",
                10,
                {K_CTRL_P, K_HOME, K_DOWN, K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT,
                 K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, ENTER, ENTER},
                true,
                "\x1b"},
        KeyCase{"KeysThatEndAreEsc", "Hello", 10, {ch('X')}, false, "Hello"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EditField, ExitKeysStoreAndEndTheEdit) {
    Rig rig;
    rig.press({K_END, ch('!'), K_DOWN});
    std::string text = "Hi";
    // The predicate names the extra keys that end the edit. It checks for character code 0 as
    // well, so a typed character with the same scan code would not match.
    FieldResult r = editField(rig.draw, rig.keys, 1, 1, 8, COLOURS, text,
                              [](KeyCode k) { return k.ascii == 0 && k.scan == scan::DOWN; });
    EXPECT_TRUE(r.stored);
    EXPECT_EQ(r.key, K_DOWN);
    EXPECT_EQ(text, "Hi!");
    // The exit key has been taken from the queue, so the caller learns of it only through r.key.
    EXPECT_FALSE(rig.keyboard.keyPressed());
}

TEST(EditField, FreshFieldInIdleColoursThenEditColours) {
    Rig rig;
    rig.press({ESC});
    std::string text = "Hey";
    editField(rig.draw, rig.keys, 10, 4, 6, COLOURS, text);
    // The three cells after the text are filled with 0xB0 up to the field's width of 6.
    EXPECT_EQ(rig.row(4, 10, 6), "Hey\xb0\xb0\xb0");
    for (int c = 10; c < 16; ++c)
        EXPECT_EQ(rig.video.attrAt(c, 4), attributeOf(7, 0)) << c;
    EXPECT_EQ(rig.video.charAt(16, 4), 0); // nothing past the field

    // A second Rig gives a blank screen, so nothing drawn by the first edit can satisfy these
    // checks.
    Rig touched;
    touched.press({K_END, ch('!'), ESC});
    text = "Hey";
    editField(touched.draw, touched.keys, 10, 4, 6, COLOURS, text);
    // Esc leaves the working text on the screen.
    EXPECT_EQ(touched.row(4, 10, 6), "Hey!\xb0\xb0");
    for (int c = 10; c < 16; ++c)
        EXPECT_EQ(touched.video.attrAt(c, 4), attributeOf(15, 1)) << c;
}

TEST(EditField, CursorShapesAndPosition) {
    Rig rig;
    std::vector<std::pair<uint8_t, uint8_t>> shapes;
    std::vector<int> columns;
    // Each key is looked at as the field waits for the next one.
    auto watch = [&] {
        shapes.emplace_back(rig.video.cursorStart(), rig.video.cursorEnd());
        columns.push_back(rig.video.cursorColumn());
    };
    std::vector<KeyCode> ks = {K_RIGHT, K_INS, K_END, ESC};
    size_t next = 0;
    // Keys are handed over one at a time, and the cursor is recorded before each. Entry 0 is
    // therefore the untouched field, and entry n the state after n keys: shapes[2] follows Right
    // and Ins, columns[3] follows End.
    UiKeys keys(rig.keyboard, rig.clock, [&] {
        if (next >= ks.size()) return true;
        watch();
        rig.keyboard.press(ks[next++]);
        return false;
    });
    std::string text = "abc";
    editField(rig.draw, keys, 20, 2, 3, COLOURS, text);
    ASSERT_EQ(shapes.size(), 4u);
    EXPECT_EQ(shapes[0], std::make_pair(uint8_t{31}, uint8_t{7})); // insert shape
    EXPECT_EQ(columns[0], 20);
    EXPECT_EQ(columns[1], 21);
    EXPECT_EQ(shapes[2], std::make_pair(uint8_t{6}, uint8_t{7})); // overwrite: start-up shape
    EXPECT_EQ(columns[3], 22); // after the last of a full field: its last cell
    EXPECT_TRUE(rig.video.cursorHidden());
}

TEST(PickCharacter, DrawsTheGridAndTheLine) {
    Rig rig;
    rig.press({K_DOWN, K_RIGHT});
    std::vector<std::string> lines;
    uint8_t highlighted = 0;
    // The callback runs once the two queued keys are used up. Down and Right from 48 give 48 + 16
    // + 1 = 65, and returning true then ends the picker without a choice.
    UiKeys keys(rig.keyboard, rig.clock, [&] {
        // The picker waits with 'A' (16 x 4 + 1) chosen.
        lines.push_back(rig.row(3, 4, 25));
        highlighted = rig.video.attrAt(4 + 2 * 1, 4 + 4);
        return true;
    });
    auto picked = pickCharacter(rig.draw, keys, 48); // '0': row 3, column 0
    EXPECT_FALSE(picked.has_value());
    ASSERT_EQ(lines.size(), 1u);
    // The trailing blanks belong to the expected text, as the row is read for a fixed 25 cells.
    EXPECT_EQ(lines[0], "Char:A Number:65,041h    ");
    EXPECT_EQ(highlighted, attributeOf(15, 0));
}

TEST(PickCharacter, FrameCellsAndRestore) {
    Rig rig;
    rig.video.put(36, 10, 'z', 0x1E); // under the shadow
    rig.video.setCursor(40, 12);
    // The bytes go into a vector of their own, so the last comparison has the old screen even if
    // bytes() hands out a view of live memory.
    const auto before = rig.video.bytes();
    std::vector<uint8_t> saved(before.begin(), before.end());
    VideoMemory seen;
    bool cursorHidden = false;
    UiKeys keys(rig.keyboard, rig.clock, [&] {
        cursorHidden = rig.video.cursorHidden();
        // The whole screen is copied at the first wait, while the picker is still drawn.
        std::copy(rig.video.bytes().begin(), rig.video.bytes().end(), seen.bytes().begin());
        return true;
    });
    pickCharacter(rig.draw, keys, 0);
    EXPECT_EQ(seen.charAt(3, 2), 218);
    EXPECT_EQ(seen.charAt(35, 2), 191);
    EXPECT_EQ(seen.charAt(3, 20), 192);
    EXPECT_EQ(seen.charAt(35, 20), 217);
    EXPECT_EQ(seen.attrAt(3, 2), attributeOf(15, 7));
    // The shadow falls one column right of the frame: it changes the colours of that cell and
    // keeps its character.
    EXPECT_EQ(seen.charAt(36, 10), 'z');
    EXPECT_EQ(seen.attrAt(36, 10), 0x08);
    // Character c at column 4 + 2 (c mod 16), row 4 + c div 16.
    EXPECT_EQ(seen.charAt(4 + 2 * 15, 4 + 15), 255);
    EXPECT_EQ(seen.charAt(4 + 2 * 2, 4 + 1), 18);
    EXPECT_EQ(seen.attrAt(4 + 2 * 2, 4 + 1), attributeOf(8, 7));
    EXPECT_EQ(seen.attrAt(4, 4), attributeOf(15, 0)); // the current one
    EXPECT_TRUE(cursorHidden);

    // Every byte is compared, so the colours the shadow changed must be back too.
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), rig.video.bytes().begin()));
    EXPECT_EQ(rig.video.cursorColumn(), 40);
    EXPECT_EQ(rig.video.cursorRow(), 12);
    EXPECT_FALSE(rig.video.cursorHidden());
}

// An arrow at an edge does nothing and does not wrap. From 15, Right is ignored instead of going
// to 16, and Down then gives 31; from 240, Left and Down are ignored and Up gives 224.
TEST(PickCharacter, ArrowsStayWithinTheGrid) {
    struct Case {
        uint8_t start;
        std::vector<KeyCode> keys;
        uint8_t picked;
    };
    const std::vector<Case> cases = {
        {0, {K_UP, K_LEFT}, 0},
        {255, {K_DOWN, K_RIGHT}, 255},
        {15, {K_RIGHT, K_DOWN}, 31},
        {240, {K_LEFT, K_DOWN, K_UP}, 224},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.press(c.keys);
        rig.press({ENTER});
        EXPECT_EQ(pickCharacter(rig.draw, rig.keys, c.start), c.picked) << int(c.start);
    }
}

} // namespace
} // namespace zk
