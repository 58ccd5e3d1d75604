// The node program's start-up checks, switches and endings, run for real in
// temporary board directories.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/e2e/harness.h"

namespace zk::e2e {
namespace {

const char* const TERMINATED = "Zelkor terminated!\n\n\u25A0 Fatal Error - ";

struct FatalCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

void PrintTo(const FatalCase& c, std::ostream* os) {
    *os << c.name;
}

class StartUpFatal : public ::testing::TestWithParam<FatalCase> {};

TEST_P(StartUpFatal, StopsWithTheMessageAndCodeOne) {
    TempBoard board;
    RunResult r = board.runNode(GetParam().args);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find(std::string(TERMINATED) + GetParam().message + "\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("DeActivated"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, StartUpFatal,
    ::testing::Values(FatalCase{"blank_before_node_number", {"-N", "3"}, "Bad node number!!!"},
                      FatalCase{"letter_node_number", {"-NX"}, "Bad node number!!!"},
                      FatalCase{"empty_node_number", {"-N"}, "Bad node number!!!"},
                      FatalCase{"node_zero", {"-N0"}, "Bad node number!!!"},
                      FatalCase{"node_too_big", {"-N256"}, "Bad node number!!!"},
                      FatalCase{"letter_rate", {"-BX"}, "Baud rate error!!!"},
                      FatalCase{"empty_rate", {"-b"}, "Baud rate error!!!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartUp, EndsCleanlyWithTheClosingLinesAndLogs) {
    TempBoard board;
    RunResult r = board.runNode({"-n3"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out.rfind("Zelkor 2.05 is being activated\nPlease wait...\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\u25A0 Zelkor V2.05 DeActivated\n\u25A0 All interrupts released\n"
                         "\u25A0 Modem control discharged\n\u25A0 All file handles released\n\n"),
              std::string::npos)
        << r.out;
    std::string log = readFile(board.file("ZELKOR.LOG"));
    // Empty line, the line, empty line; the message starts in column 27.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log.substr(0, 2), "\r\n");
    size_t line = log.find("> ");
    ASSERT_NE(line, std::string::npos);
    EXPECT_EQ(log.substr(line + 26, 18), "Zelkor DeActivated");
    EXPECT_EQ(log.substr(log.size() - 4), "\r\n\r\n");
}

TEST(StartUp, LocalRunLogsNothingAndIgnoresTheRate) {
    TempBoard board;
    RunResult r = board.runNode({"-L", "-BX"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_FALSE(fileExists(board.file("ZELKOR.LOG")));
}

TEST(StartUp, MissingConfiguration) {
    TempBoard board;
    unlink(board.file("ZELKOR.CFG").c_str());
    RunResult r = board.runNode({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("No ZELKOR.CFG, run ZKConfig.EXE first !"), std::string::npos) << r.out;
}

TEST(StartUp, ShortConfigurationIsCorruptAndLeftAlone) {
    TempBoard board;
    std::string shortCfg = readFile(board.file("ZELKOR.CFG")).substr(0, 4276);
    writeFile(board.file("ZELKOR.CFG"), shortCfg);
    RunResult r = board.runNode({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("ZELKOR.CFG is corrupted !"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(board.file("ZELKOR.CFG")), shortCfg);
}

TEST(StartUp, SystemPathMissingOrAFile) {
    for (const char* path : {"C:\\NOWHERE\\", "C:\\BBS\\LIMITS.ZK\\"}) {
        TempBoard board;
        writeDefaultConfig(board.file("ZELKOR.CFG"), path);
        RunResult r = board.runNode({});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.out.find(std::string(path) + " doesn`t exist !"), std::string::npos) << r.out;
    }
}

TEST(StartUp, GarbageConfigurationNamesItsPath) {
    TempBoard board;
    std::string junk(4277, '\xC3');
    writeFile(board.file("ZELKOR.CFG"), junk);
    RunResult r = board.runNode({});
    EXPECT_EQ(r.exitCode, 1);
    // The 40 path characters are shown as the PC draws them.
    EXPECT_NE(r.out.find("Fatal Error - \u251C\u251C\u251C"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" doesn`t exist !"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(board.file("ZELKOR.CFG")), junk);
}

TEST(StartUp, NoLimitsFileStopsBeforeAnythingIsLogged) {
    TempBoard board;
    unlink(board.file("LIMITS.ZK").c_str());
    RunResult r = board.runNode({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("No limits file defined!"), std::string::npos) << r.out;
    EXPECT_FALSE(fileExists(board.file("ZELKOR.LOG")));
}

TEST(StartUp, HostileSettingsFileIsReportedWithItsLine) {
    TempBoard board;
    writeFile(board.file("ZELKOR.TOML"), "console = \"auto\"\nbogus = 1\n");
    RunResult r = board.runNode({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("ZELKOR.TOML:2: unknown key \"bogus\""), std::string::npos) << r.out;
}

TEST(StartUp, UnwritableLogIsARuntimeErrorWithACrashLine) {
    TempBoard board;
    makeDirs(board.file("ZELKOR.LOG")); // a directory cannot be appended to
    RunResult r = board.runNode({});
    EXPECT_EQ(r.exitCode, 5) << r.out;
    EXPECT_NE(r.out.find("Zelkor reports\nAn unknown error occurred! ( #5 at "), std::string::npos)
        << r.out;
    std::string crash = readFile(board.root() + "/ZELKOR.ERR");
    EXPECT_EQ(crash.rfind("Runtime error #5 at ", 0), 0u) << crash;
    EXPECT_EQ(crash.substr(crash.size() - 2), "\r\n");
}

TEST(StartUp, FullDiskEndsWithCode101) {
    TempBoard board;
    ASSERT_EQ(symlink("/dev/full", board.file("ZELKOR.LOG").c_str()), 0);
    RunResult r = board.runNode({});
    EXPECT_EQ(r.exitCode, 101) << r.out;
    EXPECT_NE(r.out.find("Zelkor reports\nDisk is full!\n"), std::string::npos) << r.out;
    EXPECT_NE(readFile(board.root() + "/ZELKOR.ERR").find("Runtime error #101 at "),
              std::string::npos);
}

} // namespace
} // namespace zk::e2e
