/*
 * Runs small compiled modules through Flow and checks where the flow goes, what ends it and what
 * reaches the caller. SetUp replaces the handlers of eight icon types with one that records the
 * icon and follows its next link, so ran shows the path taken. Tests load a module with start, or
 * set state.currentIcon themselves to resume at a chosen icon. The later tests drive the node's
 * message file with a fake clock, since Flow looks at that file after a delay, and then check
 * cursor positions, caller levels and the log.
 */
#include "engine/flow.h"

#include "platform/dos_error.h"
#include "platform/exit_chain.h"
#include "platform/termination.h"
#include "script/variables.h"
#include "session_fixture.h"
#include "tests/support/failing_file.h"
#include "tools/zkdesign/module_source.h"

namespace zk::test {
namespace {

// Adds recording handlers and a message file to the session fixture. The base SetUp has to run
// first, because root and flow are used right after it.
class FlowTest : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        // The icon types of later parts, recorded.
        for (uint8_t t : {ICON_BRANCH, ICON_INPUT, ICON_DISPLAY, ICON_PROGRAM, ICON_USER_DATA,
                          ICON_ASSIGN, ICON_FILE, ICON_SYSTEM})
            flow.setHandler(t, [this](int n) {
                // An entry reads like "MAIN.ZKM:2". The module name is taken at the time the icon
                // runs, so entries made inside a called module carry that module's name.
                ran.push_back(state.currentModuleName + ":" + std::to_string(n));
                return state.icons[n].next;
            });
        messageFile = (root / "NODE.1").string();
        // Starts the session's ten-second wait for the message file, which the tests below step
        // over with clock.advanceMs.
        flow.prepareSession(messageFile);
    }
    void writeModule(const std::string& name, const std::string& source) {
        writeBytes(modulePath(name), compileModuleSource(source, name).bytes);
    }
    void start(const std::string& module) {
        // Entering a module doesn't run it; the tests call runFlow themselves after this.
        flow.loader().enterModuleByName(module);
        state.currentIcon = 1;
    }
    void writeMessages(const std::string& text) {
        writeBytes(messageFile, std::vector<uint8_t>(text.begin(), text.end()));
    }

    std::vector<std::string> ran;
    std::string messageFile;
};

TEST_F(FlowTest, CallsAndReturnsAcrossModules) {
    start("MAIN.ZKM");
    flow.runFlow();
    // Display and assignment in MAIN, the call to SUB, back at icon 9 (stop).
    EXPECT_EQ(ran, (std::vector<std::string>{"MAIN.ZKM:2", "MAIN.ZKM:3"}));
    EXPECT_EQ(state.currentModuleName, "MAIN.ZKM");
    EXPECT_EQ(state.procLevel, 0);
    EXPECT_EQ(state.currentIcon, 0);
}

TEST_F(FlowTest, CallsIntoAndOutOfAPackedFile) {
    writeModule("CALLER.ZKM", "icon 1 module call\n  text = \"PACK.ZKP\"\n  next = 2\n"
                              "icon 2 system log\n  next = 0\n");
    start("CALLER.ZKM");
    flow.runFlow();
    EXPECT_EQ(ran, (std::vector<std::string>{"CALLER.ZKM:2"}));
    // An empty name shows that the return has left the packed file again, and procLevel 0 that the
    // call was matched by its return.
    EXPECT_EQ(files.currentPackedFile, "");
    EXPECT_EQ(state.procLevel, 0);
}

TEST_F(FlowTest, EndConditions) {
    writeModule("ENDS.ZKM", "icon 1 connector\n  next = 0\n"
                            "icon 2 stop\n  next = 1\n"
                            "icon 3 system log\n  next = 3\n"
                            "icon 4 99\n  next = 1\n");
    start("ENDS.ZKM");
    flow.runFlow(); // connector with next 0
    EXPECT_EQ(state.currentIcon, 0);
    state.currentIcon = 2; // stop, whatever next says
    flow.runFlow();
    EXPECT_EQ(state.currentIcon, 0);
    state.currentIcon = 4; // a type the designer never writes
    flow.runFlow();
    EXPECT_EQ(state.currentIcon, 0);
    // Time used up: the icon ran, the flow ends although it returned 3.
    hooks.left = 0;
    // Icon 3 links to itself, so it would loop for ever unless something outside stops it. Each of
    // the three runs adds one entry to ran: the icon runs first, and the end condition is looked
    // at after it.
    state.currentIcon = 3;
    flow.runFlow();
    EXPECT_EQ(ran.size(), 1u);
    EXPECT_EQ(state.currentIcon, 3);
    hooks.left = 10;
    // Carrier gone, then the session's end.
    port.setCarrier(false);
    flow.runFlow();
    EXPECT_EQ(ran.size(), 2u);
    port.setCarrier(true);
    output.endSession();
    flow.runFlow();
    EXPECT_EQ(ran.size(), 3u);
}

// A garbled module ends the call; the log says why.
TEST_F(FlowTest, IconThatCannotRunEndsTheFlowWithALogLine) {
    writeModule("ODD.ZKM", "icon 1 200\n  next = 2\n"
                           "icon 2 connector\n  next = 0\n");
    start("ODD.ZKM");
    // An empty function takes the place of the handler that SetUp registered for this type.
    flow.setHandler(ICON_FILE, {}); // a type this node has no handler for
    flow.runFlow();
    EXPECT_EQ(state.currentIcon, 0);
    // The type is changed in the loaded module, so the second run meets a known type without a
    // handler, while the first met a number that is no icon type.
    state.icons[2].type = ICON_FILE;
    state.currentIcon = 2;
    flow.runFlow();
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "Error : Module: ODD.ZKM, Icon: 1 - Unknown icon type 200",
                             "Error : Module: ODD.ZKM, Icon: 2 - Icon type 10 can`t be run",
                         }));
}

// Icons that loop without a word or a key never reach the key reader or
// the output path; the flow still ends when the node is asked to stop, and
// the clock (the minute charge) is kept between icons.
TEST_F(FlowTest, IconLoopWithoutOutputEndsWhenTheNodeIsAskedToStop) {
    writeModule("SPIN.ZKM", "icon 1 connector\n  next = 1\n");
    start("SPIN.ZKM");
    int ticks = 0;
    hooks.onClock = [&] {
        // The request comes on the 1000th clock call. A final count of exactly 1000 shows that the
        // flow stopped there without going round again.
        if (++ticks == 1000) requestTermination();
    };
    flow.runFlow();
    // The request is not part of the fixture; left standing, it would end the flows of later tests
    // too.
    clearTerminationRequest();
    EXPECT_EQ(ticks, 1000);
}

TEST_F(FlowTest, IconNumbersBeyondTheModuleAreFatal) {
    writeModule("FAR.ZKM", "icon 1 connector\n  next = 7\n");
    start("FAR.ZKM");
    // The message names the target, 7, and not icon 1 that linked to it.
    EXPECT_EQ(fatalText([&] { flow.runFlow(); }),
              "Module - FAR.ZKM, Icon - 7 - No such icon in the module!");
}

TEST_F(FlowTest, NestedRunComesBackToTheRunningModule) {
    config.messageModules[MSG_NO_SECURITY] = "SUB.ZKM";
    start("MAIN.ZKM");
    // Stands for an outer flow that was at icon 4 when the message was called for.
    state.currentIcon = 4;
    flow.showBuiltInMessage(MSG_NO_SECURITY);
    EXPECT_EQ(state.currentModuleName, "MAIN.ZKM");
    EXPECT_EQ(state.procLevel, 0);
    EXPECT_EQ(state.currentIcon, 0); // the nested run's end; the outer flow stores its own
    // Nothing is sent, because SUB.ZKM runs in place of the built-in text.
    EXPECT_EQ(port.takeSent(), "");
}

TEST_F(FlowTest, NestedRunsCountAgainstTheProcedureLimit) {
    writeModule("DEEP.ZKM", "icon 1 system log\n  next = 2\nicon 2 exit\n  next = 0\n");
    flow.setHandler(ICON_SYSTEM, [this](int n) {
        // Each nested run raises procLevel by one, so the run at level 10 tries one more and hits
        // the limit, leaving the level at 10. The test against 11 bounds the recursion: without a
        // limit in Flow the nesting would stop there and fatalText would report the missing stop.
        if (state.procLevel < 11) flow.runModuleNested("DEEP.ZKM");
        return state.icons[n].next;
    });
    start("DEEP.ZKM");
    EXPECT_EQ(fatalText([&] { flow.runFlow(); }), "The limit of 10 procedures has been passed");
    EXPECT_EQ(state.procLevel, 10);
}

TEST_F(FlowTest, BuiltInMessageIsShownWhenNoModuleReplacesIt) {
    config.msgNoSecurity = attributedText("No!", 0x0E);
    config.messageOptions[0] = 1;
    flow.showBuiltInMessage(MSG_NO_SECURITY);
    std::string sent = port.takeSent();
    EXPECT_EQ(sent.substr(0, 2), "\r\n");
    EXPECT_NE(sent.find("No!"), std::string::npos);
}

TEST_F(FlowTest, MessageFileLinesArePromptedAndErased) {
    start("MAIN.ZKM");
    writeMessages("Hello\r\nfrom ^ZZ0 node 2\r\n");
    assignVariable(script, "^ZZ0", ' ', "the");
    // More than ten seconds have to pass after prepareSession before the file is looked at.
    clock.advanceMs(11'000);
    port.pushInput("k");
    state.currentIcon = 4;
    flow.checkNodeMessages();
    // Each line is sent on a cleared row, with the variable expanded and the blank after its name
    // kept.
    EXPECT_EQ(port.takeSent(),
              "\n\r\x1B[KHello\n\r\x1B[Kfrom the node 2\n\rPress any key...\x1B[0m");
    EXPECT_TRUE(port.input.empty()); // one key was read
    EXPECT_FALSE(fs::exists(messageFile));
    EXPECT_EQ(state.currentIcon, 4);
}

TEST_F(FlowTest, KillLineEndsTheFlowWithoutAPrompt) {
    // The second line, two ESC bytes and the bracketed word, is a command and not text. It sets
    // the current icon to 0, and since no prompt follows, the test supplies no key.
    writeMessages("Bye\r\x1B\x1BZK[KILL-USER]\r");
    clock.advanceMs(11'000);
    state.currentIcon = 4;
    flow.checkNodeMessages();
    EXPECT_EQ(port.takeSent(), "\n\r\x1B[KBye");
    EXPECT_EQ(state.currentIcon, 0);
    EXPECT_FALSE(fs::exists(messageFile));
}

TEST_F(FlowTest, TextWithoutItsCarriageReturnShowsNothingButPrompts) {
    writeMessages("half a line");
    clock.advanceMs(11'000);
    port.pushInput("k");
    flow.checkNodeMessages();
    // A line counts once its carriage return is there. The unfinished text is dropped, yet the
    // prompt still appears and the file is erased.
    EXPECT_EQ(port.takeSent(), "\n\rPress any key...\x1B[0m");
    EXPECT_FALSE(fs::exists(messageFile));
}

TEST_F(FlowTest, MessageFileIsLeftAloneWithinTenSeconds) {
    clock.advanceMs(11'000);
    flow.checkNodeMessages(); // no file: nothing, and no look recorded
    writeMessages("x\r");
    clock.advanceMs(5'000);
    // Had the check at 11 seconds recorded a look, this one at 16 would come 5 seconds after it
    // and leave the file alone.
    port.pushInput("k");
    flow.checkNodeMessages(); // 16 s after the start: looked at
    EXPECT_FALSE(fs::exists(messageFile));
    writeMessages("y\r");
    // The last look was at 16 seconds. At 25 seconds 9 have passed and the file stays; at 27
    // seconds 11 have passed and it is shown and erased.
    clock.advanceMs(9'000);
    flow.checkNodeMessages();
    EXPECT_TRUE(fs::exists(messageFile));
    clock.advanceMs(2'000);
    port.pushInput("k");
    flow.checkNodeMessages();
    EXPECT_FALSE(fs::exists(messageFile));
}

TEST_F(FlowTest, AMessageFileNotLockedOrNotReadIsKept) {
    for (FailingFile::Call call : {FailingFile::Lock, FailingFile::Read}) {
        SCOPED_TRACE(call == FailingFile::Lock ? "lock" : "read");
        writeMessages("Hello\r\n");
        clock.advanceMs(11'000);
        port.pushInput("k");
        // Files made from here on fail at the chosen call, so the message check stops with a fault
        // before it can erase the file.
        fileUtil.makeFile = failingFiles(call, DOS_LOCK_VIOLATION);
        try {
            flow.checkNodeMessages();
            ADD_FAILURE() << "no run-time error";
        } catch (const RuntimeFault& f) {
            EXPECT_EQ(f.number, DOS_LOCK_VIOLATION);
            EXPECT_EQ(f.where, (call == FailingFile::Lock ? "locking " : "reading ") + messageFile);
        }
        EXPECT_TRUE(fs::exists(messageFile)) << "lines not shown were erased";
        port.takeSent();
        // The unread key and any sent text are cleared so that the second pass starts like the
        // first.
        port.input.clear();
    }
}

TEST_F(FlowTest, LeftoverMessageFileIsDeletedAtSessionStart) {
    writeMessages("old\r");
    // SetUp has already prepared one session; this second call acts as the start of the next, with
    // a file left behind.
    flow.prepareSession(messageFile);
    EXPECT_FALSE(fs::exists(messageFile));
}

TEST_F(FlowTest, PositionCursorFromTheIconsFields) {
    struct Case {
        const char* posX;
        const char* posY;
        const char* sent;
    };
    // A coordinate left empty is taken from the current cursor, so the cases depend on their
    // order. From column 5, row 7, the first moves to column 10 and keeps row 7; the second keeps
    // that 10 and moves to row 3. The last gets column 33 from the variable and row 4 from the
    // third case. A field that isn't a number sends nothing.
    outGotoXY(out, 5, 7);
    const Case cases[] = {
        {"10", "", "\x1B[7;10H"},   {"", "3", "\x1B[3;10H"},
        {" 20", "4", "\x1B[4;20H"}, {"x", "", ""},
        {"^PX0", "", "\x1B[4;33H"},
    };
    assignVariable(script, "^PX0", ' ', "33");
    for (const Case& c : cases) {
        port.takeSent();
        IconRecord icon;
        icon.posX = c.posX;
        icon.posY = c.posY;
        icon.separator = ' ';
        flow.positionCursor(icon);
        EXPECT_EQ(port.takeSent(), c.sent) << c.posX << "," << c.posY;
    }
    // With this option at 1, an icon with neither coordinate sends a new line instead of a cursor
    // sequence.
    config.messageOptions[0] = 1;
    flow.positionCursor(IconRecord{});
    EXPECT_EQ(port.takeSent(), "\r\n");
}

TEST_F(FlowTest, CallerLevelAgainstAnUnsignedRequirement) {
    limits.level = 10;
    EXPECT_TRUE(flow.callerHasLevel(10));
    EXPECT_FALSE(flow.callerHasLevel(11));
    limits.level = -1;
    // Cut down to 16 bits, -1 would equal 0xFFFF and pass, so the comparison has to keep the sign.
    EXPECT_FALSE(flow.callerHasLevel(0xFFFF));
    EXPECT_FALSE(flow.callerHasLevel(0)); // a negative level never passes
    // This level doesn't fit in 16 bits either: cut down it would be 4464 and fail.
    limits.level = 70000;
    EXPECT_TRUE(flow.callerHasLevel(0xFFFF));
}

TEST_F(FlowTest, MissingFileLogLine) {
    start("MAIN.ZKM");
    flow.logMissingFile(7, "menu.def");
    ASSERT_EQ(log.lines.size(), 1u);
    // The file name is logged in capitals, and the icon number is the one passed in, not the
    // current icon, which start set to 1.
    EXPECT_EQ(log.lines[0], "Error : Module: MAIN.ZKM, Icon: 7 - File not found - MENU.DEF");
}

} // namespace
} // namespace zk::test
