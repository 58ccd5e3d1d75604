// The tools find the board's files as the node does, and refuse texts that
// are not UTF-8 with the place of the fault.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace zk::e2e {
namespace {

const char* const MAIN = R"(
icon 1 display text
  body = "{yellow}Hello\r\n"
  next = 2
icon 2 stop
  next = 0
)";

RunOptions inBoard(const TempBoard& board, std::map<std::string, std::string> extra = {}) {
    RunOptions o;
    o.cwd = board.boardDir();
    o.env = board.env();
    for (auto& [k, v] : extra)
        o.env[k] = v;
    return o;
}

// The node is started with ZELKOR_DRIVE_C and runs C:\BBS\MODULE\MAIN.ZKM;
// F3 starts the designer in the same environment.
TEST(ToolPaths, TheDesignerEditsTheModuleTheNodeRuns) {
    TempBoard board;
    board.addModule("MAIN", MAIN);
    RunResult r =
        runProgram(binary("zkdesign"), {"MAIN.ZKM"},
                   inBoard(board, {{"EDITOR", "sed -i s/^icon\\ 2\\ stop/icon\\ 2\\ connector/"}}));
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // The source beside the module, found in any case as the node finds files.
    EXPECT_NE(readFile(board.file("MODULE/MAIN.zks")).find("icon 2 connector"), std::string::npos);
    std::string module = readFile(board.file("MODULE/MAIN.ZKM"));
    ASSERT_EQ(module.size(), 2u * 291);
    EXPECT_EQ(module[291], 0) << "icon 2 is a connector now";
}

TEST(ToolPaths, TheConfigurationEditorTakesTheBoardsDosNames) {
    TempBoard board;
    RunResult r = runProgram(binary("zkconfig"), {"-f", "C:\\BBS\\zelkor.cfg", "get", "systemPath"},
                             inBoard(board));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "C:\\BBS\\\n");
}

TEST(ToolPaths, MalformedUtf8IsRefusedWithItsPlace) {
    TempBoard board;
    std::string before = readFile(board.file("ZELKOR.CFG"));
    RunResult set =
        runProgram(binary("zkconfig"), {"set", "boardName", "Caf\xC3\x27"}, inBoard(board));
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_EQ(set.err, "zkconfig: boardName: malformed UTF-8 at byte 4 (a lead byte without its "
                       "continuation)\n");
    EXPECT_EQ(readFile(board.file("ZELKOR.CFG")), before);

    writeFile(board.file("L.toml"), "[[level]]\nlevel = 5\nlevelName = \"Caf\xC3\x27\"\n");
    RunResult limits =
        runProgram(binary("zkconfig"), {"limits", "build", "L.toml", "-o", "L.ZK"}, inBoard(board));
    EXPECT_EQ(limits.exitCode, 1);
    EXPECT_EQ(limits.err.rfind("zkconfig limits: L.toml:3: ", 0), 0u) << limits.err;
    EXPECT_NE(limits.err.find("utf-8"), std::string::npos) << limits.err;
}

} // namespace
} // namespace zk::e2e
