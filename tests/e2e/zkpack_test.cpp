// zkpack as the build and a sysop run it: pack a tree, list it, unpack it
// again byte for byte; a damaged archive and a wrong command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/harness.h"

namespace zk::e2e {
namespace {

namespace fs = std::filesystem;

// Returns the result unchecked, since callers expect status 0, 1 or 2. The limit is 30 seconds for
// each run.
RunResult zkpack(const std::vector<std::string>& args) {
    RunOptions o;
    o.timeoutMs = 30000;
    return runProgram(binary("zkpack"), args, o);
}

TEST(ZkPack, BuildListExtractRoundTrip) {
    TempDir dir;
    const std::string tree = dir.file("tree");
    makeDirs(tree + "/DOORS/GAME");
    writeFile(tree + "/README.TXT", "read me\r\n");
    // The length 3 is needed: without it the string would end at the leading zero byte and the
    // file would be empty.
    writeFile(tree + "/DOORS/GAME/GAME.CFG", std::string("\0\1\2", 3));
    writeFile(tree + "/EMPTY", "");
    const std::string archive = dir.file("ZKPRO205.ZK_");
    RunResult b = zkpack({"build", tree, "-o", archive});
    ASSERT_EQ(b.exitCode, 0) << b.err;
    EXPECT_NE(b.out.find("3 files"), std::string::npos) << b.out;

    RunResult l = zkpack({"list", archive});
    ASSERT_EQ(l.exitCode, 0) << l.err;
    // The tree was built with forward slashes, but the archive lists its paths with backslashes;
    // extract turns them back into directories.
    EXPECT_NE(l.out.find(" - DOORS\\GAME\\GAME.CFG\n"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("         0          0 - EMPTY\n"), std::string::npos) << l.out;

    RunResult x = zkpack({"extract", archive, dir.file("out")});
    ASSERT_EQ(x.exitCode, 0) << x.err;
    EXPECT_EQ(readFile(dir.file("out/DOORS/GAME/GAME.CFG")), std::string("\0\1\2", 3));
    EXPECT_EQ(readFile(dir.file("out/README.TXT")), "read me\r\n");
    // Existence is checked rather than content, because an empty file is the one an extractor
    // could skip unnoticed.
    EXPECT_TRUE(fileExists(dir.file("out/EMPTY")));
}

TEST(ZkPack, DamagedArchiveAndWrongCommandLines) {
    TempDir dir;
    makeDirs(dir.file("tree"));
    writeFile(dir.file("tree/A"), "0123456789");
    const std::string archive = dir.file("A.ZK_");
    ASSERT_EQ(zkpack({"build", dir.file("tree"), "-o", archive}).exitCode, 0);
    std::string bytes = readFile(archive);
    // Dropping just the last byte leaves the start of the archive intact, so the damage has to be
    // found from the missing end.
    writeFile(archive, bytes.substr(0, bytes.size() - 1));
    for (const char* cmd : {"list", "extract"}) {
        std::vector<std::string> args = {cmd, archive};
        // Without a target directory extract would fail as a wrong command line with status 2, as
        // in the last row below, and never reach the damaged archive.
        if (std::string(cmd) == "extract") args.push_back(dir.file("out"));
        RunResult r = zkpack(args);
        EXPECT_EQ(r.exitCode, 1) << cmd;
        EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
    }
    // The failed extract must not leave a partial A behind.
    EXPECT_FALSE(fileExists(dir.file("out/A")));
    // A missing source tree is a failure at run time, status 1; the incomplete command lines below
    // give 2.
    EXPECT_EQ(zkpack({"build", dir.file("missing"), "-o", archive}).exitCode, 1);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"pack"}, {"build", "x"}, {"list"}, {"extract", "a"}})
        EXPECT_EQ(zkpack(args).exitCode, 2) << (args.empty() ? "" : args[0]);
}

} // namespace
} // namespace zk::e2e
