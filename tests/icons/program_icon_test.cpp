/*
 * Runs small modules through the flow to test how the program icon starts a door and what it does
 * before and after. A test writes T.ZKM with programModule, lets onRun play the door where one is
 * needed, and calls runModule, which returns when the flow has ended. Clock, user, environment and
 * queued keys must therefore be set before that call. The recorded runs, log lines, sent bytes and
 * files show the outcome.
 */
#include "icons/program_icon.h"

#include "common/stops.h"
#include "engine/flow.h"
#include "external/door_command.h"
#include "external/drop_files.h"
#include "external/launcher.h"
#include "tests/icons/icon_harness.h"

#include <gtest/gtest.h>

namespace zk::test {
namespace {

// One DOORRET.ZK record as a door writes it.
std::string doorReturnRecord(std::string_view code, std::string_view value) {
    // Two texts with a length byte each, in a zero-filled record: code length at 0, code from 1,
    // value length at 5, value from 6. A code has four bytes, which "^TL0" fills exactly; a longer
    // one would run into the value's length.
    std::string r(DOOR_RETURN_RECORD_SIZE, '\0');
    r[0] = static_cast<char>(code.size());
    r.replace(1, code.size(), code);
    r[5] = static_cast<char>(value.size());
    r.replace(6, value.size(), value);
    return r;
}

class ProgramIconTest : public IconHarness {
  protected:
    void SetUp() override {
        IconHarness::SetUp();
        config.systemPath = root.string();
        programs.startDir = root.string();
        writeFile("DOOR.EXE", "door");
        user.name = "Anna Maria Kolb";
        user.timeLeft = 100;
        setSlot(store, BuiltIn::NA, user.name);
        // The words of this slot are read by number, so ^MS3 gives "3".
        setSlot(store, BuiltIn::MS, "1 2400 3");
    }

    // A module whose icon 1 is the program icon with the settings given.
    void programModule(const std::string& text, const std::string& more = "") {
        // The text goes between quotes unescaped, so it can't hold a quote itself. Extra settings
        // must be whole lines ending in a newline, because "next = 2" follows them directly. Icon
        // 2 stops the flow.
        CompiledModule m =
            compileModuleSource("icon 1 program\n  text = \"" + text + "\"\n  separator = \" \"\n" +
                                    more + "  next = 2\nicon 2 stop\n  next = 0\n",
                                "T.zks");
        writeFile("MODULE/T.ZKM", std::string(m.bytes.begin(), m.bytes.end()));
    }
    std::string door() const { return (root / "DOOR.EXE").string(); }
    std::string ec0() { return readVariable(script, "^EC0", ' '); }
    bool exists(const std::string& rel) const { return fs::exists(root / rel); }
};

TEST_F(ProgramIconTest, RunsTheExpandedCommandAndLogsIt) {
    // The three spaces before the parameters are dropped: the door gets "/N3", and the log line
    // shows a single space.
    programModule(door() + "   /N^MS3", "  options = swapout\n");
    runModule("T");
    ASSERT_EQ(programs.runs.size(), 1u);
    EXPECT_EQ(programs.runs[0].program, door());
    EXPECT_EQ(programs.runs[0].parameters, "/N3");
    EXPECT_TRUE(programs.runs[0].swap);
    EXPECT_EQ(programs.drainWaits, 1);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Executing : " + door() + " /N3"}));
    // The node's activity while the door runs, and afterwards.
    ASSERT_EQ(nodeStatus.writes.size(), 2u);
    EXPECT_EQ(nodeStatus.writes[0].activity, ACTIVITY_DOOR);
    EXPECT_EQ(nodeStatus.writes[1].activity, ACTIVITY_BROWSING);
    // The drop files are there, and DORINFO names the system directory.
    for (const char* f : {"USERON.ZK", "EXITINFO.BBS", "DORINFO1.DEF", "DOOR.SYS", "DOOR32.SYS"})
        EXPECT_TRUE(exists(f)) << f;
    EXPECT_EQ(programs.env.get("DORINFO"), root.string());
}

TEST_F(ProgramIconTest, ChargesWholeMinutesOfTheRunAcrossMidnight) {
    struct Case {
        DateTime start;
        int64_t runMs;
        int32_t charged;
    };
    // Part minutes are dropped: 160 s charges 2, 59 s charges 0 and 3661 s charges 61. The first
    // and last runs end after midnight, where the time of day is smaller than at the start.
    for (const Case& c : {Case{{2026, 12, 21, 1, 23, 59, 30, 0}, 160'000, 2},
                          Case{{2026, 12, 21, 1, 12, 0, 0, 0}, 59'000, 0},
                          Case{{2026, 12, 21, 1, 12, 0, 0, 0}, 3'600'000, 60},
                          Case{{2026, 12, 21, 1, 23, 0, 0, 0}, 3'600'000 + 61'000, 61}}) {
        clock.set(c.start);
        // The previous case has lowered the balance, so each one starts again from 100.
        user.timeLeft = 100;
        programs.runs.clear();
        programs.onRun = [&](const RecordingProgramHost::Run&) {
            clock.advanceMs(c.runMs);
            return uint16_t{0};
        };
        programModule(door());
        runModule("T");
        EXPECT_EQ(user.timeLeft, 100 - c.charged) << c.start.hour << ":" << c.start.minute;
        EXPECT_EQ(slotText(store, BuiltIn::TL), std::to_string(100 - c.charged));
    }
    // The arguments are seconds of the day. From 86,390 to 10 is 20 s across midnight, no whole
    // minute; to 130 it is 140 s, which makes 2.
    EXPECT_EQ(doorMinutes(86'390, 10), 0);
    EXPECT_EQ(doorMinutes(86'390, 130), 2);
}

TEST_F(ProgramIconTest, TheResultIsTheTextOfEc0) {
    // The 16-bit result is kept whole and written in decimal, so 0x030B must read "779".
    for (uint16_t result : {uint16_t{0}, uint16_t{2}, LAUNCH_NOT_FOUND, uint16_t{0x030B}}) {
        programs.onRun = [&](const RecordingProgramHost::Run&) { return result; };
        programModule(door());
        runModule("T");
        EXPECT_EQ(ec0(), std::to_string(result));
    }
}

TEST_F(ProgramIconTest, TooLowALevelIsRefusedWithTheMessageAndTheLogLine) {
    // A value set beforehand shows that a refusal leaves ^EC0 alone. The harness gives the caller
    // level 20, below the 50 required here.
    assignVariable(script, "^EC0", ' ', "7");
    programModule(door() + " x", "  requiredLevel = 50\n");
    runModule("T");
    EXPECT_TRUE(programs.runs.empty());
    EXPECT_EQ(ec0(), "7");
    EXPECT_NE(port.sent.find("You don`t have enough sec to do this."), std::string::npos);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"Not enough sec to execute : " + door() + " x"}));
    EXPECT_TRUE(nodeStatus.writes.empty());
    // Written before the test, as the node always did.
    EXPECT_TRUE(exists("DORINFO1.DEF"));
}

TEST_F(ProgramIconTest, AMissingProgramIsLoggedAndNothingElseHappens) {
    programModule("/nowhere/game.exe /x");
    runModule("T");
    EXPECT_TRUE(programs.runs.empty());
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{
                  "Error : Module: T.ZKM, Icon: 1 - File not found - /NOWHERE/GAME.EXE"}));
    // A missing program is noticed before the drop files are written, whereas the level is tested
    // after them.
    EXPECT_FALSE(exists("DORINFO1.DEF"));
    EXPECT_EQ(state.currentIcon, 0); // the flow went on to the stop icon
}

TEST_F(ProgramIconTest, AnEmptyCommandIsNoProgram) {
    // A directory search for "" would find the current directory.
    for (const char* text : {"", "   "}) {
        // Log lines pile up over both rounds, so they are cleared for the exact comparison. A
        // command of spaces must give the same empty name as an empty one.
        log.lines.clear();
        programModule(text);
        runModule("T");
        EXPECT_TRUE(programs.runs.empty()) << "[" << text << "]";
        EXPECT_EQ(log.lines,
                  (std::vector<std::string>{"Error : Module: T.ZKM, Icon: 1 - File not found - "}));
    }
}

TEST_F(ProgramIconTest, DoorReturnComesAfterTheChargeAndAnIncompleteRecordIsLeftOut) {
    programs.onRun = [&](const RecordingProgramHost::Run&) {
        // Five minutes off 100 leave 95, then the ^TL0 record sets 30. Applied the other way
        // round, the result would be 25.
        clock.advanceMs(5 * 60'000);
        // The last record is cut to 20 bytes, which still hold the code and the whole value "cut".
        // That ^ZZ0 stays empty shows that the record's full length is what counts.
        writeFile("DOORRET.ZK", doorReturnRecord("^TL0", "30") + doorReturnRecord("^XY0", "done") +
                                    doorReturnRecord("^ZZ0", "cut").substr(0, 20));
        return uint16_t{0};
    };
    programModule(door());
    runModule("T");
    EXPECT_EQ(user.timeLeft, 30);
    EXPECT_EQ(readVariable(script, "^XY0", ' '), "done");
    EXPECT_EQ(readVariable(script, "^ZZ0", ' '), "");
    EXPECT_TRUE(exists("DOORRET.ZK")); // left in place
}

TEST_F(ProgramIconTest, AReturnFileOfAnEarlierDoorIsRemovedFirst) {
    // This door writes no return file and takes no time, so a balance other than 100 would come
    // from the old record.
    writeFile("DOORRET.ZK", doorReturnRecord("^TL0", "5"));
    programModule(door());
    runModule("T");
    EXPECT_EQ(user.timeLeft, 100);
    EXPECT_FALSE(exists("DOORRET.ZK"));
}

TEST_F(ProgramIconTest, ABatchFileRunsThroughComspec) {
    writeFile("START.BAT", "echo hi\n");
    const std::string bat = (root / "START.BAT").string();
    struct Case {
        std::string command;
        std::string parameters;
    };
    // The parameters are "/c ", the batch file, a space and the rest, so a command without
    // arguments ends in a space. Empty parameters mark the case where no run is expected.
    for (const Case& c :
         {Case{bat + " one two", "/c " + bat + " one two"}, Case{bat, "/c " + bat + " "},
          Case{(root / "START").string() + " x", ""}}) {
        programs.runs.clear();
        programModule(c.command);
        runModule("T");
        if (c.parameters.empty()) {
            // "START" is a batch file, but fileExists("START") comes first.
            EXPECT_TRUE(programs.runs.empty()) << c.command;
            continue;
        }
        ASSERT_EQ(programs.runs.size(), 1u) << c.command;
        EXPECT_EQ(programs.runs[0].program, "/bin/sh");
        EXPECT_EQ(programs.runs[0].parameters, c.parameters);
    }
}

TEST_F(ProgramIconTest, ABatchFileWithoutComspecStopsTheNode) {
    writeFile("START.BAT", "echo hi\n");
    // COMSPEC names a file that doesn't exist, so there is nothing to hand the batch file to.
    programs.env = ChildEnvironment({"COMSPEC=/nowhere/command"});
    programModule((root / "START.BAT").string());
    try {
        runModule("T");
        // Reached only if the flow returns normally, which would mean that the missing command
        // processor went unnoticed.
        FAIL() << "no fatal stop";
    } catch (const FatalStop& stop) {
        EXPECT_EQ(stop.text, NO_COMSPEC_MESSAGE);
    }
    EXPECT_TRUE(programs.runs.empty());
}

TEST_F(ProgramIconTest, AfterTheDoorTheScreenIsClearedOrTheCursorPutBack) {
    programModule(door(), "  options = clearscreen\n");
    // Empties the record of sent bytes, so the search below sees only what this run sends.
    port.takeSent();
    runModule("T");
    EXPECT_NE(port.takeSent().find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(programs.windowRestores, 0);

    // Puts the cursor at row 20, column 7. The exact comparison after the run demands that this
    // position is sent once and nothing else with it.
    console.consoleString("\x1b[20;7H");
    programModule(door());
    runModule("T");
    EXPECT_EQ(port.takeSent(), "\x1b[20;7H");
    EXPECT_EQ(programs.windowRestores, 1);
}

TEST_F(ProgramIconTest, WaitKeyTakesAKeyFromTheCaller) {
    programModule(door(), "  options = waitkey\n");
    // The key must be queued before the run, since runModule doesn't return while the icon waits.
    // An empty input queue afterwards shows that the icon took it.
    port.pushInput("x");
    runModule("T");
    EXPECT_EQ(programs.runs.size(), 1u);
    EXPECT_FALSE(fossilDataReady(link));
}

} // namespace
} // namespace zk::test
