// The icons run through the icon cycle, over a fake port and keyboard.

#include <gtest/gtest.h>

#include "common/stops.h"
#include "engine/definition_files.h"
#include "engine/flow.h"
#include "engine/light_bar.h"
#include "engine/text_display.h"
#include "icons/icon_system.h"
#include "platform/termination.h"
#include "tests/engine/engine_fixture.h"
#include "tests/icons/icon_harness.h"
#include "tests/support/fake_clock.h"

#include <sys/stat.h>
#include <sys/wait.h>

namespace zk::test {
namespace {

size_t count(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size()))
        ++n;
    return n;
}

JumpEntry jump(const std::string& key, int32_t minLevel, uint16_t target) {
    JumpEntry e;
    e.key = key;
    e.minLevel = minLevel;
    e.targetIcon = target;
    return e;
}

MenuEntry menuEntry(uint8_t col, uint8_t row, const std::string& choice) {
    MenuEntry e;
    e.col = col;
    e.row = row;
    e.width = 7;
    e.height = 1;
    e.barFore = 15;
    e.barBack = 4;
    e.choice = choice;
    return e;
}

// Wired as the node wires them, an icon type without a handler (the program
// and file icons) ends the flow with a log line, never silently.
TEST_F(IconHarness, TypesWithoutAHandlerAreLogged) {
    // The program and file icons have their handlers; taken away, their
    // types are logged alike.
    for (int type : {ICON_PROGRAM, ICON_FILE}) {
        flow.setHandler(static_cast<uint8_t>(type), {});
        log.lines.clear();
        CompiledModule m = compileModuleSource("icon 1 " + std::to_string(type) +
                                                   "\n  next = 2\nicon 2 connector\n  next = 0\n",
                                               "T.zks");
        writeFile("MODULE/T.ZKM", std::string(m.bytes.begin(), m.bytes.end()));
        runModule("T");
        EXPECT_EQ(state.currentIcon, 0);
        EXPECT_EQ(log.lines,
                  (std::vector<std::string>{"Error : Module: T.ZKM, Icon: 1 - Icon type " +
                                            std::to_string(type) + " can`t be run"}));
    }
}

class MenuTest : public IconHarness {
  protected:
    void SetUp() override {
        IconHarness::SetUp();
        installModule("MENU");
        writeFile("ANSI/MENU.ANS", "\x1b[2J\x1b[0;37;44m\x1b[5;10H Files \x1b[6;10H Mail  "
                                   "\x1b[7;10H Quit  \x1b[0m\x1b[10;1H");
        writeFile("DEF/LIGHT.DEF", bytesOf(encodeMenuEntry(menuEntry(10, 5, "F"))) +
                                       bytesOf(encodeMenuEntry(menuEntry(10, 6, "M"))) +
                                       bytesOf(encodeMenuEntry(menuEntry(10, 7, "Q"))));
        // The first "M" asks for level 50 and refuses a caller of 20, even
        // though the next entry would let him in; "Q" is found through a
        // variable in the key.
        writeFile("DEF/MAIN.JMP", bytesOf(encodeJumpEntry(jump("f", 0, 4))) +
                                      bytesOf(encodeJumpEntry(jump("M", 50, 5))) +
                                      bytesOf(encodeJumpEntry(jump("M", 0, 5))) +
                                      bytesOf(encodeJumpEntry(jump("^QK0", 0, 6))));
        assignVariable(script, "^QK0", ' ', "Q");
    }
    uint8_t attrAt(int col, int row) { return video.attrAt(col, row); }
};

TEST_F(MenuTest, NextKeyWrapsToTheFirstAndPreviousToTheLast) {
    // Down three times from the first entry comes back to it; up from there
    // goes to the last.
    for (int i = 0; i < 3; ++i)
        pressExtended(scan::DOWN);
    pressExtended(scan::UP);
    typeKeys("\r");
    runModule("MENU");
    EXPECT_EQ(readVariable(script, "^CH0", ' '), "Q");
    EXPECT_EQ(screenRow(10), "Quit chosen");
    // The bar stays on the chosen entry; the others have their own colours.
    EXPECT_EQ(attrAt(10, 7), 0x4F);
    EXPECT_EQ(attrAt(10, 5), 0x17);
    EXPECT_EQ(attrAt(10, 6), 0x17);
    EXPECT_EQ(screenRow(5), "          Files");
}

TEST_F(MenuTest, CursorKeysOfTheCallerWorkAsThoseOfTheSysop) {
    port.pushInput("\x1b[B\r");
    runModule("MENU");
    // "M": the first entry for it refuses the caller, so the table ends
    // there with the security message and the flow goes on at next.
    EXPECT_EQ(readVariable(script, "^CH0", ' '), "M");
    std::string sent = port.takeSent();
    EXPECT_NE(sent.find("You don`t have enough sec to do this."), std::string::npos);
    EXPECT_EQ(screenRow(10), "No match");
}

TEST_F(MenuTest, AModuleLoadedWhileTheMenuWaitsLeavesTheBarWorking) {
    // The designer's reload (or a message module) while the caller looks at
    // the bar: the next keys still move it and choose.
    clock.schedule(100, [&] {
        flow.loader().reloadCurrentModule();
        pressExtended(scan::DOWN);
        pressExtended(scan::DOWN);
        typeKeys("\r");
    });
    runModule("MENU");
    EXPECT_EQ(readVariable(script, "^CH0", ' '), "Q");
    EXPECT_EQ(screenRow(10), "Quit chosen");
    EXPECT_EQ(attrAt(10, 7), 0x4F);
}

TEST_F(MenuTest, KeyMatchesWithoutRegardToCase) {
    typeKeys("\r");
    runModule("MENU");
    EXPECT_EQ(readVariable(script, "^CH0", ' '), "F");
    EXPECT_EQ(screenRow(10), "Files chosen");
}

TEST_F(MenuTest, MenuFileWithoutEntriesChoosesTheEmptyText) {
    writeFile("DEF/LIGHT.DEF", "");
    pressExtended(scan::DOWN);
    typeKeys("\r");
    runModule("MENU");
    EXPECT_EQ(readVariable(script, "^CH0", ' '), "");
    EXPECT_EQ(screenRow(10), "No match");
}

TEST_F(MenuTest, MissingMenuFileIsFatal) {
    fs::remove(root / "DEF/LIGHT.DEF");
    EXPECT_EQ(fatalText([&] { runModule("MENU"); }),
              "Module: MENU.ZKM, Icon: 2 - File not found - LIGHT.DEF");
}

TEST_F(MenuTest, MissingJumpTableEndsTheFlowWithALogLine) {
    fs::remove(root / "DEF/MAIN.JMP");
    typeKeys("\r");
    runModule("MENU");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Error : Module: MENU.ZKM, Icon: 3 - File not found - MAIN.JMP");
    EXPECT_EQ(screenRow(10), "");
}

TEST_F(MenuTest, TimeRunningOutInTheMenuEndsTheFlow) {
    hooks.left = 0;
    runModule("MENU");
    EXPECT_EQ(readVariable(script, "^CH0", ' '), "");
    EXPECT_EQ(screenRow(10), "");
}

class CounterTest : public IconHarness {};

TEST_F(CounterTest, LoopLogLineAndKillOfAnotherNode) {
    installModule("COUNTER");
    programDir = root.string() + "/";
    assignVariable(script, "^NA0", ' ', "John Smith");
    assignVariable(script, "^TN0", ' ', "2");
    writeFile("NODE.2", "Hello from node 1\r\n");
    runModule("COUNTER");
    EXPECT_EQ(readVariable(script, "^CN0", ' '), "3");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Counted to 3 for John");
    std::ifstream in(root / "NODE.2", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "Hello from node 1\r\n" + std::string(KILL_LINE) + "\r\n");
}

// Node 7's side: a node process sends the kill while node 7 runs a loop
// that only a kill line can end; node 7 shows the text line before it and
// ends without "Press any key...".
TEST_F(CounterTest, KillLineFromAnotherProcessEndsTheLoop) {
    installModule("LOOP");
    programDir = root.string() + "/";
    const std::string messageFile = programDir + "NODE.7";
    flow.prepareSession(messageFile);
    writeFile("NODE.7", "Hello from node 1\r\n");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FakeClock childClock;
        FileUtil childFiles(paths, childClock);
        appendKillRequest(childFiles, messageFile);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const int64_t start = clock.monotonicMs();
    runModule("LOOP");
    const int64_t took = clock.monotonicMs() - start;
    // The first look after more than 10 seconds.
    EXPECT_GE(took, 10'000);
    EXPECT_LE(took, 12'000);
    EXPECT_FALSE(fs::exists(root / "NODE.7"));
    std::string sent = port.takeSent();
    EXPECT_NE(sent.find("Hello from node 1"), std::string::npos);
    EXPECT_EQ(sent.find("Press any key"), std::string::npos);
}

class DisplayTest : public IconHarness {};

TEST_F(DisplayTest, MacroCodeIsDrawnWhereItStoodBeforeTheLineEnds) {
    installModule("WELCOME");
    assignVariable(script, "^NA0", ' ', "Ann Lee");
    assignVariable(script, "^SF0", ' ', "WELCOME.ANS");
    writeFile("ANSI/WELCOME.ANS", "\x1b[2J\x1b[1;33mHello ^NA1, welcome\r\nBye ^NA2");
    typeKeys("x");
    runModule("WELCOME");
    EXPECT_EQ(screenRow(1), "Hello Ann , welcome");
    // The name takes the colour that was in force where the code stood.
    EXPECT_EQ(video.attrAt(7, 1), 0x0E);
    // A code on the last line without a line feed is never drawn.
    EXPECT_EQ(screenRow(2), "Bye");
    EXPECT_EQ(readVariable(script, "^DN0", ' '), "shown");
    EXPECT_FALSE(keyboard.keyPressed()); // the wait for a key took it
    std::string sent = port.takeSent();
    // Four blanks first, the value only just before the line feed.
    size_t blanks = sent.find("Hello     , welcome");
    size_t value = sent.find("Ann");
    size_t lineFeed = sent.find('\n');
    ASSERT_NE(blanks, std::string::npos);
    EXPECT_LT(blanks, value);
    EXPECT_LT(value, lineFeed);
}

TEST_F(DisplayTest, MissingFileShowsNothingAndSkipsTheWait) {
    installModule("WELCOME");
    assignVariable(script, "^SF0", ' ', "NONE.ANS");
    runModule("WELCOME");
    EXPECT_EQ(port.takeSent(), "");
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(readVariable(script, "^DN0", ' '), "shown");
}

TEST_F(DisplayTest, NameThatLeavesTheTextDirectoryIsNotShown) {
    installModule("WELCOME");
    writeFile("SECRET.TXT", "secret");
    assignVariable(script, "^SF0", ' ', "..\\SECRET.TXT");
    runModule("WELCOME");
    EXPECT_EQ(port.takeSent().find("secret"), std::string::npos);
}

TEST_F(DisplayTest, MoreThan25CodesOnOneLine) {
    installModule("WELCOME");
    assignVariable(script, "^SF0", ' ', "MANY.TXT");
    assignVariable(script, "^XX0", ' ', "ab");
    std::string line;
    for (int i = 0; i < 30; ++i)
        line += "^XX0";
    writeFile("ANSI/MANY.TXT", line.substr(0, 76) + "\r\n" + line.substr(76) + "\r\n");
    typeKeys("x");
    runModule("WELCOME");
    std::string first;
    for (int i = 0; i < 19; ++i)
        first += "ab  ";
    EXPECT_EQ(screenRow(1), first.substr(0, first.size() - 2));
    // 19 codes on the first line, 11 on the second: all fit.
    std::string second;
    for (int i = 0; i < 11; ++i)
        second += "ab  ";
    EXPECT_EQ(screenRow(2), second.substr(0, second.size() - 2));

    // 30 codes waiting at once on one row (a carriage return keeps the
    // row): room for 25, the others stay blank.
    std::string sameRow;
    for (int i = 0; i < 30; ++i)
        sameRow += "^XX0\r";
    writeFile("ANSI/MANY.TXT", sameRow + "\n");
    port.takeSent();
    typeKeys("x");
    runModule("WELCOME");
    EXPECT_EQ(count(port.takeSent(), "ab"), MAX_PENDING_CODES);
}

struct PagingCase {
    const char* answers;
    int prompts;
    bool sawLastLine;
};

class PagingTest : public IconHarness, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(PagingTest, PausesAfterLines24And47AndAtTheEnd) {
    installModule("PAGED");
    user.pageLength = 24;
    std::string text;
    for (int i = 1; i <= 60; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    writeFile("ANSI/LONG.TXT", text);
    typeKeys(GetParam().answers);
    runModule("PAGED");
    std::string sent = port.takeSent();
    EXPECT_EQ(static_cast<int>(count(sent, "More? (Y/n/a)")), GetParam().prompts);
    EXPECT_EQ(sent.find("line 60") != std::string::npos, GetParam().sawLastLine);
    EXPECT_EQ(readVariable(script, "^DN0", ' '), "after");
}

INSTANTIATE_TEST_SUITE_P(Answers, PagingTest,
                         ::testing::Values(
                             // Enter, Enter, Y: after 24, after 47, at the end.
                             PagingCase{"\r\ry", 3, true},
                             // Other keys show the prompt again.
                             PagingCase{"xq\r\r\r", 5, true},
                             // "A" stops the pauses, but a short file still
                             // pauses once at its end.
                             PagingCase{"a\r", 2, true},
                             // "N" ends the display.
                             PagingCase{"n", 1, false}));

TEST_F(PagingTest, PromptPositionsAfterLine24) {
    installModule("PAGED");
    user.pageLength = 24;
    std::string text;
    for (int i = 1; i <= 60; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    writeFile("ANSI/LONG.TXT", text);
    typeKeys("\r\r\r");
    runModule("PAGED");
    std::string sent = port.takeSent();
    size_t first = sent.find("More?");
    size_t second = sent.find("More?", first + 1);
    EXPECT_NE(sent.rfind("line 24", first), std::string::npos);
    EXPECT_EQ(sent.find("line 25"), sent.find("line 25", first));
    EXPECT_GT(sent.find("line 25"), first);
    EXPECT_LT(sent.find("line 47"), second);
    EXPECT_GT(sent.find("line 48"), second);
}

TEST_F(DisplayTest, TooLowALevelShowsOnlyTheSecurityMessage) {
    installModule("SECURE");
    writeFile("ANSI/LONG.TXT", "hidden text\r\n");
    runModule("SECURE");
    std::string sent = port.takeSent();
    EXPECT_EQ(count(sent, "You don`t have enough sec to do this."), 2u);
    EXPECT_EQ(sent.find("Secret"), std::string::npos);
    EXPECT_EQ(sent.find("hidden"), std::string::npos);

    limits.level = 50;
    runModule("SECURE");
    sent = port.takeSent();
    EXPECT_NE(sent.find("Secret area"), std::string::npos);
    EXPECT_NE(sent.find("hidden text"), std::string::npos);
}

// A key typed, its echo, the display of it and the next prompt: the line is
// served twice per key, once to send everything before the wait and once to
// read the key after it. (Each display's and each prompt's wait for the
// output to drain used to cost a write of its own, and the key reader asked
// the line once more before it waited: three writes per key on a telnet
// line.)
TEST_F(DisplayTest, AKeyAnsweredByADisplayCostsOneWrite) {
    installModule("ECHO");
    clock.schedule(100, [&] { port.pushInput("a"); });
    clock.schedule(200, [&] { port.pushInput("b"); });
    const int before = port.services;
    runModule("ECHO");
    const std::string sent = port.takeSent();
    EXPECT_LT(sent.find("<a>"), sent.find("<b>")) << sent;
    EXPECT_EQ(port.services - before, 4);
    EXPECT_EQ(port.outputPurges, 0);
}

// What a display showed has left before an icon that may take time runs,
// as the display's wait for the output to drain promises.
TEST_F(DisplayTest, ADisplaysOutputHasLeftBeforeAnIconThatMayTakeTime) {
    installModule("ECHO");
    port.autoDrain = false;
    port.pushInput("ab");
    size_t queuedAtAssign = 1;
    bool dueAtAssign = true;
    flow.setHandler(ICON_ASSIGN, [&](int) -> uint16_t {
        queuedAtAssign = port.pendingOutput;
        dueAtAssign = link.drainDue;
        return 0;
    });
    // The line takes the bytes a moment after the flow reached the icon.
    clock.schedule(30, [&] { port.drainOutput(); });
    runModule("ECHO");
    EXPECT_EQ(queuedAtAssign, 0u);
    EXPECT_FALSE(dueAtAssign);
    EXPECT_NE(port.takeSent().find("<b>"), std::string::npos);
}

TEST_F(DisplayTest, CallersKeyCutsTheFileShort) {
    installModule("WELCOME");
    std::string big(100000, 'z');
    writeFile("ANSI/BIG.TXT", big);
    assignVariable(script, "^SF0", ' ', "BIG.TXT");
    // Option bit 3 set on the icon after loading.
    flow.loader().enterModuleByName("WELCOME.ZKM");
    state.icons[1].options |= OPT_ABORTABLE;
    state.icons[1].options &= static_cast<uint8_t>(~OPT_WAIT_KEY);
    port.pushInput("s");
    state.currentIcon = 1;
    flow.runFlow();
    EXPECT_LT(count(port.takeSent(), "z"), 10u);
    EXPECT_EQ(port.outputPurges, 1);
}

TEST_F(DisplayTest, LargeFileWithoutLineEndsAndCodes) {
    installModule("WELCOME");
    assignVariable(script, "^SF0", ' ', "HUGE.TXT");
    assignVariable(script, "^XX0", ' ', "value");
    std::string chunk = "some text ^XX0 and more ";
    std::string huge;
    while (huge.size() < 2'000'000)
        huge += chunk;
    writeFile("ANSI/HUGE.TXT", huge);
    typeKeys("x");
    runModule("WELCOME");
    EXPECT_EQ(readVariable(script, "^DN0", ' '), "shown");
    EXPECT_GT(port.takeSent().size(), huge.size());
}

class InputTest : public IconHarness {};

TEST_F(InputTest, KeysLinesAndNumbers) {
    installModule("INPUTS");
    assignVariable(script, "^BG0", ' ', "1");
    typeKeys("y");
    pressExtended(scan::UP); // stored as its scan code letter, upper-cased
    typeKeys("abcdefghijklmno\r");
    typeKeys("4x2\r");
    runModule("INPUTS");
    EXPECT_EQ(readVariable(script, "^K10", ' '), "y");
    EXPECT_EQ(readVariable(script, "^K20", ' '), "H");
    EXPECT_EQ(readVariable(script, "^LN0", ' '), "abcdefghij");
    EXPECT_EQ(readVariable(script, "^NM0", ' '), "42");
    EXPECT_EQ(screenRow(1), "Key? yAgain? *Name: abcdefghijAge: 42");
    std::string sent = port.takeSent();
    // The field colours: yellow on the blue the variable names.
    EXPECT_NE(sent.find("\x1b[1;33m\x1b[44m"), std::string::npos);
    EXPECT_EQ(state.icons[3].foreColor, 14);
    EXPECT_EQ(state.icons[3].backColor, 1);
}

TEST_F(InputTest, TimeUsedUpEndsTheFlowAtTheFirstKey) {
    installModule("INPUTS");
    hooks.left = 0;
    typeKeys("y");
    runModule("INPUTS");
    EXPECT_EQ(readVariable(script, "^K10", ' '), "");
}

class TableTest : public IconHarness {};

TEST_F(TableTest, AssignmentTablesAndMissingTables) {
    installModule("TABLES");
    AssignEntry red;
    red.key = "RED";
    red.value = "\x1b[31m";
    AssignEntry blue;
    blue.key = "^BL0";
    blue.value = "\x1b[34m";
    // A short last record is never read.
    writeFile("DEF/COLOURS.TAB", bytesOf(encodeAssignEntry(red)) +
                                     bytesOf(encodeAssignEntry(blue)) +
                                     bytesOf(encodeAssignEntry(red)).substr(0, 100));
    assignVariable(script, "^BL0", ' ', "Blue");
    assignVariable(script, "^CO0", ' ', "blue");
    runModule("TABLES");
    EXPECT_EQ(readVariable(script, "^CV0", ' '), "\x1b[34m");
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "Error : Module: TABLES.ZKM, Icon: 2 - File not found - NOTHERE.TAB");
    EXPECT_EQ(log.lines[1], "Error : Module: TABLES.ZKM, Icon: 3 - File not found - NOTHERE.JMP");
    EXPECT_EQ(readVariable(script, "^RE0", ' '), "") << "the missing jump table ends the flow";
}

// A real ANSI screen (box drawing, colours, cursor moves, codes inside the
// picture) as the sysop's console shows it.
TEST_F(DisplayTest, AnsiScreenOnTheConsole) {
    installModule("WELCOME");
    fs::copy_file(fs::path(ZK_ENGINE_FIXTURE_SOURCES) / "icons" / "BOX.ANS",
                  root / "ANSI" / "BOX.ANS");
    assignVariable(script, "^SF0", ' ', "box.ans"); // found whatever its case
    assignVariable(script, "^NA0", ' ', "John Smith");
    assignVariable(script, "^XY0", ' ', "42");
    typeKeys("x");
    runModule("WELCOME");

    const std::string top = "\xC9" + std::string(20, '\xCD') + "\xBB";
    const std::string bottom = "\xC8" + std::string(20, '\xCD') + "\xBC";
    EXPECT_EQ(screenRow(1), top);
    EXPECT_EQ(screenRow(2), "\xBA Welcome John Smith \xBA");
    EXPECT_EQ(screenRow(3), bottom);
    // The value covers two of the code's four blanks.
    EXPECT_EQ(screenRow(5), std::string(29, ' ') + "Calls: 42   today");
    EXPECT_EQ(screenRow(7), std::string("\xB0\xB1\xB2\xDB")
                                .append("\xB0\xB1\xB2\xDB")
                                .append("\xB0\xB1\xB2\xDB")
                                .append("\xB0\xB1\xB2\xDB")
                                .append("\xB0\xB1\xB2\xDB"));
    // White on blue frame; the name in the yellow of the text around it;
    // the count in the bright green in force where its code stood.
    EXPECT_EQ(video.attrAt(1, 1), 0x1F);
    EXPECT_EQ(video.attrAt(22, 2), 0x1F);
    EXPECT_EQ(video.attrAt(3, 2), 0x1E);
    for (int x = 11; x <= 20; ++x)
        EXPECT_EQ(video.attrAt(x, 2), 0x1E) << x;
    EXPECT_EQ(video.attrAt(30, 5), 0x02);
    EXPECT_EQ(video.attrAt(37, 5), 0x0A);
    EXPECT_EQ(video.attrAt(38, 5), 0x0A);
    EXPECT_EQ(video.attrAt(40, 5), 0x0A);
    EXPECT_EQ(video.attrAt(41, 5), 0x07);
}

TEST_F(DisplayTest, PlainTextInTheIconsColoursStopsAtALocalKey) {
    installModule("PLAIN");
    assignVariable(script, "^NA0", ' ', "John Smith");
    assignVariable(script, "^FG0", ' ', "14");
    runModule("PLAIN");
    EXPECT_EQ(screenRow(3), "    Hello John");
    EXPECT_EQ(video.attrAt(5, 3), 0x1E);

    // Only a key at the local keyboard cuts it short; a caller's key does not.
    console.consoleString("\x1b[2J");
    port.pushInput("k");
    runModule("PLAIN");
    EXPECT_EQ(screenRow(3), "    Hello John");
    console.consoleString("\x1b[2J");
    typeKeys("k");
    runModule("PLAIN");
    EXPECT_EQ(screenRow(3), "");
    EXPECT_GE(port.outputPurges, 1);
}

// A file inside the current packed module file: its entry's bytes and no
// more; an entry that is not there is fatal.
TEST_F(DisplayTest, TextFileFromThePackedModuleFile) {
    fs::copy_file(fs::path(ZK_ENGINE_FIXTURES) / "PACK.ZKP", root / "MODULE" / "PACK.ZKP");
    files.currentPackedFile = "PACK.ZKP";
    TextDisplayContext text{script, out, files, paths, keys};
    port.takeSent();
    showTextFile(text, "menu.def", false, 0, true);
    EXPECT_EQ(port.takeSent(), "MENUDATA\x01\x02\x03");
    EXPECT_EQ(fatalText([&] { showTextFile(text, "NONE.TXT", false, 0, true); }),
              "File NONE.TXT was not found in PACK.ZKP as expected!");
}

// Names a caller or a module can give that are no files to show or run: a
// directory counts as missing; a FIFO or a device is refused with a line in
// the log. None of them may stop the node or hold it in an open.
class NotAFileTest : public IconHarness {
  protected:
    void SetUp() override {
        IconHarness::SetUp();
        fs::create_directories(root / "ANSI" / "SUB");
        ASSERT_EQ(::mkfifo((root / "ANSI" / "PIPE.ANS").c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo((root / "MODULE" / "PIPE.ZKM").c_str(), 0600), 0);
        fs::create_symlink("/dev/zero", root / "ANSI" / "ZERO.ANS");
    }
};

TEST_F(NotAFileTest, ScreenNamedByTheCaller) {
    installModule("WELCOME");
    struct Case {
        const char* name;
        const char* logged; // nullptr: nothing
    };
    const Case cases[] = {
        {".", nullptr},
        {"SUB", nullptr},
        {"PIPE.ANS", "Error : Module: WELCOME.ZKM, Icon: 1 - Not a regular file - PIPE.ANS"},
        {"ZERO.ANS", "Error : Module: WELCOME.ZKM, Icon: 1 - Not a regular file - ZERO.ANS"},
    };
    for (const Case& c : cases) {
        log.lines.clear();
        assignVariable(script, "^DN0", ' ', "");
        assignVariable(script, "^SF0", ' ', c.name);
        runModule("WELCOME");
        EXPECT_EQ(readVariable(script, "^DN0", ' '), "shown") << c.name;
        EXPECT_EQ(port.takeSent(), "") << c.name;
        if (c.logged) {
            EXPECT_EQ(log.lines, std::vector<std::string>{c.logged}) << c.name;
        } else {
            EXPECT_TRUE(log.lines.empty()) << c.name;
        }
    }
}

TEST_F(NotAFileTest, ModuleNamedByTheCallerIsRefusedAndTheFlowGoesOn) {
    installModule("PICK");
    struct Case {
        const char* name;
        const char* why;
    };
    const Case cases[] = {
        {".", "File not found - ."},
        {"NONE.ZKM", "File not found - NONE.ZKM"},
        {"PIPE.ZKM", "Not a regular file - PIPE.ZKM"},
    };
    for (const Case& c : cases) {
        log.lines.clear();
        assignVariable(script, "^DN0", ' ', "");
        assignVariable(script, "^MD0", ' ', c.name);
        runModule("PICK");
        EXPECT_EQ(readVariable(script, "^DN0", ' '), "went on") << c.name;
        EXPECT_EQ(state.procLevel, 0) << c.name << ": the refused call left a frame";
        const std::string why = c.why;
        EXPECT_EQ(log.lines, (std::vector<std::string>{
                                 "Error : Module: PICK.ZKM, Icon: 1 - " + why,
                                 "Error : Module: PICK.ZKM, Icon: 2 - " + why,
                             }))
            << c.name;
    }
}

TEST_F(NotAFileTest, FixedModuleNameThatIsNoFileIsStillFatal) {
    EXPECT_EQ(fatalText([&] { flow.loader().enterModuleByName("PIPE.ZKM"); }),
              "Phases file - " + config.modulePath + "\\PIPE.ZKM is not a regular file");
    fs::create_directories(root / "MODULE" / "DIR.ZKM");
    EXPECT_EQ(fatalText([&] { flow.loader().enterModuleByName("DIR.ZKM"); }),
              "Phases file - " + config.modulePath + "\\DIR.ZKM does not exist");
}

TEST_F(NotAFileTest, TablesThatAreNoFiles) {
    installModule("TABLES");
    writeFile("DEF/COLOURS.TAB", "");
    ASSERT_EQ(::mkfifo((root / "DEF" / "NOTHERE.TAB").c_str(), 0600), 0);
    fs::create_directories(root / "DEF" / "NOTHERE.JMP");
    runModule("TABLES");
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{
                  "Error : Module: TABLES.ZKM, Icon: 2 - Not a regular file - NOTHERE.TAB",
                  "Error : Module: TABLES.ZKM, Icon: 3 - File not found - NOTHERE.JMP",
              }));
}

// A screen far longer than the call ends as soon as the session must.
TEST_F(DisplayTest, LongScreenStopsWhenTheSessionMustEnd) {
    writeFile("ANSI/LONG.TXT", std::string(1'000'000, 'z'));
    struct Case {
        const char* what;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"the caller hangs up", [this] { port.setCarrier(false); }},
        {"the node is asked to stop", [] { requestTermination(); }},
        {"the sysop hangs up", [this] { output.endSession(); }},
    };
    for (const Case& c : cases) {
        port.setCarrier(true);
        output.startCall();
        port.takeSent();
        size_t taken = 0;
        port.onTransmit = [&](uint8_t) {
            if (++taken == 10'000) c.end();
        };
        TextDisplayContext text{script, out, files, paths, keys};
        TextFileResult r = showTextFile(text, "LONG.TXT", false, 0, false);
        clearTerminationRequest();
        port.onTransmit = nullptr;
        EXPECT_TRUE(r.ended) << c.what;
        EXPECT_LT(count(port.takeSent(), "z"), 10'100u) << c.what;
    }
}

TEST_F(DisplayTest, AnAbortableScreenDoesNotAskTheLinePerByteAndStopsAtAKeyWithinARun) {
    std::string screen;
    while (screen.size() < 64'000)
        screen += std::string(78, 'z') + "\r\n";
    writeFile("ANSI/BIG.ANS", screen);
    TextDisplayContext text{script, out, files, paths, keys};

    // No key: every byte goes out, and the line is asked (a write and a
    // read each on a real line) every few milliseconds, not once per byte.
    port.takeSent();
    port.services = 0;
    TextFileResult r = showTextFile(text, "BIG.ANS", true, 0, false);
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(count(port.takeSent(), "z"), count(screen, "z"));
    EXPECT_LE(port.services, static_cast<int>(screen.size() / TEXT_BLOCK_SIZE) + 2);

    // A key that arrives midway stops the screen at the end of that run.
    size_t taken = 0;
    port.onTransmit = [&](uint8_t) {
        if (++taken == 10'000) port.pushInput("s");
    };
    r = showTextFile(text, "BIG.ANS", true, 0, false);
    port.onTransmit = nullptr;
    EXPECT_TRUE(r.stopped);
    EXPECT_LE(port.takeSent().size(), 10'000 + OUTPUT_RUN_BYTES);
}

// Lines another node wrote are shown only while the session goes on.
TEST_F(CounterTest, FloodOfMessagesStopsWhenTheCallerHangsUp) {
    std::string lines;
    for (int i = 0; i < 20'000; ++i)
        lines += "hello\r";
    writeFile("NODE.1", lines);
    state.nodeMessageFile = (root / "NODE.1").string();
    state.lastMessageCheck = -1000;
    size_t taken = 0;
    port.onTransmit = [&](uint8_t) {
        if (++taken == 1000) port.setCarrier(false);
    };
    flow.checkNodeMessages();
    port.onTransmit = nullptr;
    EXPECT_LT(count(port.takeSent(), "hello"), 200u);
    EXPECT_FALSE(fs::exists(root / "NODE.1"));
}

TEST_F(CounterTest, MessageFileThatIsAFifoIsLeftAlone) {
    ASSERT_EQ(::mkfifo((root / "NODE.1").c_str(), 0600), 0);
    state.nodeMessageFile = (root / "NODE.1").string();
    state.lastMessageCheck = -1000;
    flow.checkNodeMessages();
    EXPECT_EQ(port.takeSent(), "");
}

} // namespace
} // namespace zk::test
