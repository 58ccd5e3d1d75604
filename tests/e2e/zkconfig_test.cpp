// zkconfig's command-line form as a sysop's script meets it: field names
// in any case, a suggestion for a mistyped one, usage for a missing
// argument.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace zk::e2e {
namespace {

RunResult zkconfig(const TempBoard& board, std::vector<std::string> args) {
    args.insert(args.begin(), {"-f", board.file("ZELKOR.CFG")});
    return runProgram(binary("zkconfig"), args, {});
}

TEST(Zkconfig, FieldNamesInAnyCase) {
    TempBoard board;
    RunResult set = zkconfig(board, {"set", "GUESTLEVEL", "7", "Events.2.Hour", "4"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(zkconfig(board, {"get", "guestlevel"}).out, "7\n");
    EXPECT_EQ(zkconfig(board, {"get", "events.2.hour"}).out, "4\n");
}

TEST(Zkconfig, MistypedNameGetsTheNearestAndChangesNothing) {
    TempBoard board;
    const std::string before = readFile(board.file("ZELKOR.CFG"));
    struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"get", "guestLevl"}, "zkconfig: no field \"guestLevl\"; did you mean guestLevel?\n"},
        {{"set", "boardName", "X", "sysopNmae", "Y"},
         "zkconfig: no field \"sysopNmae\"; did you mean sysopName?\n"},
        {{"get", "xyzzy"}, "zkconfig: no field \"xyzzy\" (zkconfig fields lists them)\n"},
    };
    for (const auto& c : cases) {
        RunResult r = zkconfig(board, c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args[1];
        EXPECT_EQ(r.err, c.message);
    }
    EXPECT_EQ(readFile(board.file("ZELKOR.CFG")), before);
}

TEST(Zkconfig, MissingArgumentPrintsTheUsage) {
    TempBoard board;
    struct {
        std::vector<std::string> args;
        const char* usage;
    } cases[] = {
        {{"get"}, "Usage: zkconfig get [OPTIONS] field"},
        {{"set", "guestLevel"}, "Usage: zkconfig set [OPTIONS] pairs..."},
        {{"limits", "build"}, "Usage: zkconfig limits build [OPTIONS] description"},
        {{}, "Usage: zkconfig [OPTIONS] [SUBCOMMAND]"},
    };
    for (const auto& c : cases) {
        RunResult r = zkconfig(board, c.args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.err.rfind("zkconfig: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.usage), std::string::npos) << r.err;
    }
}

} // namespace
} // namespace zk::e2e
