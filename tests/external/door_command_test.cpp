/*
 * Tests how a door's command is cut into program and parameters, and how a command that names a
 * batch file is turned into a call of the interpreter in COMSPEC. The batch tests create files in
 * a fresh temporary directory and ask about full paths below it. The rewrite changes the
 * ProgramCommand in place, so the checks read the same object after the call.
 */
#include "external/door_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/files.h"
#include "common/stops.h"
#include "tests/support/fake_clock.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

TEST(SplitCommand, ProgramUpToTheFirstSpaceAndTheRestTrimmed) {
    struct Case {
        const char* command;
        const char* program;
        const char* parameters;
    };
    for (const Case& c :
         {Case{"C:\\DOORS\\GAME.EXE /N3", "C:\\DOORS\\GAME.EXE", "/N3"},
          Case{"GAME.EXE     /N3   x  ", "GAME.EXE", "/N3   x"}, Case{"GAME.EXE", "GAME.EXE", ""},
          Case{"", "", ""}, Case{"  GAME.EXE /N", "", "GAME.EXE /N"}}) {
        // A leading space is itself the first space, so "  GAME.EXE /N" gives an empty program and
        // the whole trimmed text as parameters.
        const ProgramCommand cmd = splitCommand(c.command);
        EXPECT_EQ(cmd.program, c.program) << c.command;
        EXPECT_EQ(cmd.parameters, c.parameters) << c.command;
    }
}

class BatchFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char tmpl[] = "/tmp/zk-batch-XXXXXX";
        root = ::mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(root); }
    void file(const std::string& name) { std::ofstream(root / name) << "echo\n"; }
    bool batch(const std::string& name) { return isBatchFile(paths, (root / name).string()); }

    fs::path root;
    // Members are built in the order they are declared, so paths and clock must stand before
    // files, which is made from them.
    DosPaths paths;
    FakeClock clock;
    FileUtil files{paths, clock};
};

TEST_F(BatchFiles, AMatchWithTheExtensionBatIsABatchFile) {
    file("START.TXT");
    EXPECT_FALSE(batch("START"));
    EXPECT_FALSE(batch("START.TXT"));
    EXPECT_FALSE(batch("NONE"));
    // Lower case on disk, upper case in the question: the match ignores case.
    file("start.bat");
    EXPECT_TRUE(batch("START"));
    EXPECT_TRUE(batch("START.BAT"));
    file("RUN.BATCH"); // the extension is the four characters from the first "."
    EXPECT_TRUE(batch("RUN"));
}

TEST_F(BatchFiles, TheRuleRunsComspecWithSlashC) {
    file("START.BAT");
    const std::string bat = (root / "START.BAT").string();
    const ChildEnvironment env({"COMSPEC=/bin/sh"});
    ProgramCommand cmd{bat, "a b"};
    applyBatchRule(cmd, paths, files, env);
    EXPECT_EQ(cmd.program, "/bin/sh");
    EXPECT_EQ(cmd.parameters, "/c " + bat + " a b");
    // Without parameters the separating space still follows the path.
    ProgramCommand none{bat, ""};
    applyBatchRule(none, paths, files, env);
    EXPECT_EQ(none.parameters, "/c " + bat + " ");
    ProgramCommand plain{"/bin/true", "x"};
    applyBatchRule(plain, paths, files, env);
    EXPECT_EQ(plain.program, "/bin/true");
    EXPECT_EQ(plain.parameters, "x");
}

TEST_F(BatchFiles, WithoutComspecTheNodeStops) {
    file("START.BAT");
    // A COMSPEC that names a missing file and no COMSPEC at all must end in the same stop.
    for (const ChildEnvironment& env :
         {ChildEnvironment({"COMSPEC=/nowhere/command"}), ChildEnvironment()}) {
        ProgramCommand cmd{(root / "START.BAT").string(), ""};
        try {
            applyBatchRule(cmd, paths, files, env);
            FAIL() << "no fatal stop";
        } catch (const FatalStop& stop) {
            EXPECT_EQ(stop.text,
                      "Can`t find COMMAND.COM\n\r              Normally I look in COMSPEC");
        }
    }
}

} // namespace
} // namespace zk
