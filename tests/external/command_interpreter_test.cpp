/*
 * Checks which host program, arguments and exit code a command line is turned into, by inspecting
 * the prepared run without starting it.
 */
#include "external/command_interpreter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zk {
namespace {

namespace fs = std::filesystem;

TEST(CommandInterpreter, WhatEachCommandLineRuns) {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
    char tmpl[] = "/tmp/zk-command-XXXXXX";
    const fs::path root = ::mkdtemp(tmpl);
    std::ofstream(root / "START.BAT") << "echo hi\n";
    std::ofstream(root / "GAME") << "#!/bin/sh\n";
    const std::string bat = (root / "START.BAT").string();
    const std::string game = (root / "GAME").string();
    const DosPaths paths;
    // PATH holds just the test directory, so a bare "game" can match only the GAME file there, in
    // spite of the different case.
    const ChildEnvironment env({"SHELL=/bin/bash", "PATH=" + root.string()});
    struct Case {
        std::vector<std::string> args;
        std::string host;
        std::vector<std::string> argv;
        int exitCode;
    };
    // A batch file goes through sh, and START is completed to START.BAT. A program keeps the name
    // as typed in argv while host gets the full path. A lone /c has nothing to run and still
    // succeeds.
    for (const Case& c : {
             Case{{}, "/bin/bash", {"/bin/bash"}, 0},
             Case{{"/c", bat, "a", "b"}, "/bin/sh", {"sh", bat, "a", "b"}, 0},
             Case{{"/C", (root / "START").string()}, "/bin/sh", {"sh", bat}, 0},
             Case{{"/c" + game, "x"}, game, {game, "x"}, 0},
             Case{{"/c", "game"}, game, {"game"}, 0}, // along PATH
             Case{{"/c"}, "", {}, 0},
             Case{{"/c", "nothing"}, "", {}, 1},
             Case{{"/k", "x"}, "", {}, 2},
         }) {
        const CommandRun run = commandRun(c.args, paths, env);
        const std::string what = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(run.host, c.host) << what;
        EXPECT_EQ(run.argv, c.argv) << what;
        EXPECT_EQ(run.exitCode, c.exitCode) << what;
        EXPECT_EQ(run.error.empty(), c.exitCode == 0) << what;
    }
    // Without SHELL in the environment, /bin/sh is the fallback.
    EXPECT_EQ(commandRun({}, paths, ChildEnvironment()).host, "/bin/sh");
    fs::remove_all(root);
}

} // namespace
} // namespace zk
