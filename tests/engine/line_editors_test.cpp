/*
 * Feeds scripted keystrokes to the line editors and checks the text they hand back and the bytes
 * they echo to the caller's port. Input is queued before the editor is called, because the call
 * returns only once the line has ended, either by a carriage return or by F1 on the local
 * keyboard. The echo is then searched for exact escape sequences. Where a test uses the port
 * twice, takeSent empties it in between, so that old output cannot satisfy a later search.
 */
#include "engine/key_input.h"

#include "session_fixture.h"

namespace zk::test {
namespace {

class LineEditorTest : public SessionTest {};

TEST_F(LineEditorTest, TextWithMaskEchoesTheMaskPerCharacter) {
    port.pushInput("ab\bc\r");
    std::string text;
    readTextLine(keys, text, "*", 10, 15, 1, false);
    EXPECT_EQ(text, "ac");
    std::string sent = port.takeSent();
    // Two masks for a and b, then left, blank, left to rub out the b, one mask for c, and the
    // colour reset.
    EXPECT_NE(sent.find("**\x1B[1D \x1B[1D*\x1B[0m"), std::string::npos) << sent;
}

TEST_F(LineEditorTest, MaskOf255EchoesNothingNotEvenTheErase) {
    port.pushInput("secret\b\r");
    std::string text;
    readTextLine(keys, text, "\xFF", 10, 7, 0, false);
    // The backspace still shortens the text from six letters to five, though nothing shows it.
    EXPECT_EQ(text, "secre");
    std::string sent = port.takeSent();
    // Field, cursor back, then straight to the reset.
    EXPECT_NE(sent.find("H\x1B[0m"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("secre"), std::string::npos);
}

TEST_F(LineEditorTest, TextCapitalisesWordStartsAndStopsAtTheMaximum) {
    // A space, a hyphen and a dot each start a new word. The 18th character is the space after X,
    // so "and more" is dropped and the trailing space stays.
    port.pushInput("hello big-world.x and more\r");
    std::string text;
    readTextLine(keys, text, "", 18, 7, 0, true);
    EXPECT_EQ(text, "Hello Big-World.X ");
}

TEST_F(LineEditorTest, NameEditorMakesProperNames) {
    // Capitals inside a word are lowered, and the second of two spaces is dropped.
    port.pushInput("jOHN  smith\r");
    std::string text;
    readNameLine(keys, text, "", 30, 7, 0, true);
    EXPECT_EQ(text, "John Smith");
    // A space, hyphen or dot cannot open a name and "!" is refused anywhere, but an inner space
    // and a digit pass. With the last argument false, no capitals are made.
    port.pushInput(" -.ab!c 9\r");
    readNameLine(keys, text, "", 30, 7, 0, false);
    EXPECT_EQ(text, "abc 9");
}

TEST_F(LineEditorTest, NumberEditorTakesDigitsOnly) {
    // The literal is split because a hex escape takes in every hex digit after it, so "\x1B4"
    // would be one escape. The maximum of 3 is already reached when the 4 arrives.
    port.pushInput("1a2-3\x1B"
                   "4\r");
    std::string text;
    readNumberLine(keys, text, "", 3, 7, 0);
    EXPECT_EQ(text, "123");
}

TEST_F(LineEditorTest, DateEditorPutsTheDashesIn) {
    // Six digits make eight characters, as dashes follow the second and the fourth digit.
    port.pushInput("251299\r");
    std::string text;
    readDateLine(keys, text, "", 8, 7, 0);
    EXPECT_EQ(text, "25-12-99");
    // A backspace right after "25-" takes the dash; the next digit brings it back.
    port.pushInput("25\b1299\r");
    readDateLine(keys, text, "", 8, 7, 0);
    EXPECT_EQ(text, "25-12-99");
    port.takeSent();
    port.pushInput("2\r");
    readDateLine(keys, text, "\xFF", 8, 7, 0);
    // The date editor echoes even a 255 mask, and moves back with "\e[8D".
    std::string sent = port.takeSent();
    EXPECT_NE(sent.find("        \x1B[8D\xFF"), std::string::npos) << sent;
}

TEST_F(LineEditorTest, FieldIsCutAtTheScreenEdgeButNotTheText) {
    outGotoXY(out, 60, 5);
    port.takeSent();
    port.pushInput(std::string(40, 'x') + "\r");
    std::string text;
    readTextLine(keys, text, "", 40, 7, 0, false);
    EXPECT_EQ(text.size(), 40u);
    std::string sent = port.takeSent();
    // Starting at column 60, 19 blanks reach column 78. The cursor then returns to row 5, column
    // 60, while all 40 characters are still accepted.
    EXPECT_NE(sent.find(std::string(19, ' ') + "\x1B[5;60H"), std::string::npos) << sent;
    EXPECT_EQ(sent.find(std::string(20, ' ')), std::string::npos);
}

TEST_F(LineEditorTest, F1ShutsTheCallerAndEndsTheInput) {
    port.pushInput("ab");
    keyboard.press(KeyCode{0, scan::F1});
    // The local key is read once the caller's are taken.
    std::string text;
    readTextLine(keys, text, "", 10, 7, 0, false);
    EXPECT_EQ(text, "ab");
    EXPECT_TRUE(output.ioMode & IO_CALLER_SHUT);
    EXPECT_NE(port.takeSent().find("\r\nUser is SHUT !"), std::string::npos);
    EXPECT_GE(port.inputPurges, 1);
    EXPECT_GE(port.outputPurges, 1);
    // Again in the number editor: the message goes to the caller alone.
    keyboard.press(KeyCode{0, scan::F1});
    // Letting the caller speak again must not purge the output, so the count is taken before the
    // second F1 and compared afterwards.
    int purges = port.outputPurges;
    readNumberLine(keys, text, "", 5, 7, 0);
    EXPECT_FALSE(output.ioMode & IO_CALLER_SHUT);
    EXPECT_NE(port.takeSent().find("\r\nUser is permitted to speak"), std::string::npos);
    EXPECT_EQ(port.outputPurges, purges);
}

// Telnet clients and terminals send DEL (127) for the Backspace key.
TEST_F(LineEditorTest, DelIsBackspaceInEveryEditor) {
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to this plain function pointer.
        void (*edit)(KeyInput&, std::string&);
        const char* typed;
        const char* expected;
    };
    // The typed strings are split after \x7F where the next character is a hex digit. In the name
    // case two DELs cut "ann" to "a", and "bel" completes "Abel".
    const Case cases[] = {
        {"text", [](KeyInput& k, std::string& t) { readTextLine(k, t, "", 10, 7, 0, false); },
         "ab\x7F"
         "c\r",
         "ac"},
        {"name", [](KeyInput& k, std::string& t) { readNameLine(k, t, "", 10, 7, 0, true); },
         "ann\x7F\x7F"
         "bel\r",
         "Abel"},
        {"number", [](KeyInput& k, std::string& t) { readNumberLine(k, t, "", 10, 7, 0); },
         "12\x7F"
         "3\r",
         "13"},
        {"date", [](KeyInput& k, std::string& t) { readDateLine(k, t, "", 8, 7, 0); },
         "25\x7F"
         "1299\r",
         "25-12-99"},
    };
    for (const Case& c : cases) {
        port.pushInput(c.typed);
        std::string text;
        c.edit(keys, text);
        EXPECT_EQ(text, c.expected) << c.name;
        EXPECT_NE(port.takeSent().find("\x1B[1D \x1B[1D"), std::string::npos) << c.name;
    }
}

TEST_F(LineEditorTest, F1MessageReachesTheCallerBeforeTheOutputIsPurged) {
    // The caller's line takes a moment to take what was queued.
    port.autoDrain = false;
    // The queue empties 200 ms later on the fake clock. An editor that purged at once would still
    // find the message queued, and purgedOutput would not be zero.
    clock.schedule(200, [this] { port.drainOutput(); });
    keyboard.press(KeyCode{0, scan::F1});
    std::string text;
    readTextLine(keys, text, "", 10, 7, 0, false);
    EXPECT_NE(port.takeSent().find("\r\nUser is SHUT !"), std::string::npos);
    EXPECT_GE(port.outputPurges, 1);
    EXPECT_EQ(port.purgedOutput, 0u) << "the message was thrown away before it went out";
}

} // namespace
} // namespace zk::test
