// The node program's start-up checks, switches and endings, run for real in
// temporary board directories.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/e2e/harness.h"

namespace zk::e2e {
namespace {

// What a fatal stop prints ahead of its message. The square is written as an escape and compared
// in UTF-8, the form in which the node prints it.
const char* const TERMINATED = "Zelkor terminated!\n\n\u25A0 Fatal Error - ";

// One refused command line and the message it must give. The name also becomes part of the test's
// name, so it has to consist of letters, digits and underscores.
struct FatalCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

// GoogleTest finds this by its argument type and uses it to describe a parameter. Without it the
// struct would be shown as raw bytes.
void PrintTo(const FatalCase& c, std::ostream* os) {
    *os << c.name;
}

class StartUpFatal : public ::testing::TestWithParam<FatalCase> {};

TEST_P(StartUpFatal, StopsWithTheMessageAndCodeOne) {
    TempBoard board;
    RunResult r = board.runNode(GetParam().args);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    // The prefix, the message and the line end are searched for as one string, so text between
    // them or after the message fails the test.
    EXPECT_NE(r.out.find(std::string(TERMINATED) + GetParam().message + "\n"), std::string::npos)
        << r.out;
    // The closing report of an orderly end must be missing: a bad switch stops the node before
    // there is anything to shut down.
    EXPECT_EQ(r.out.find("DeActivated"), std::string::npos);
}

// The number must follow its letter directly, so "-N" and "3" as two arguments are refused just
// like a bare "-N". 0 and 256 lie just outside the range of one to 255. The rate is given with
// both -B and -b, so both cases of the letter are covered.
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

TEST(StartUp, WaitsForCallsAndEndsCleanlyOnSigterm) {
    TempBoard board;
    auto node = board.startNode({"-n3"});
    ASSERT_TRUE(node->waitForOutput("Initializing Modem...\n")) << node->out() << node->err();
    ASSERT_TRUE(node->waitForOutput("Success !\n")) << node->out();
    // rfind with position 0 can match only at the very start, so this checks that the output
    // begins with these two lines.
    EXPECT_EQ(node->out().rfind("Zelkor 2.05 is being activated\nPlease wait...\n", 0), 0u)
        << node->out();
    node->signal(SIGTERM);
    EXPECT_EQ(node->waitExit(), 0) << node->out();
    EXPECT_NE(
        node->out().find("\u25A0 Zelkor V2.05 DeActivated\n\u25A0 All interrupts released\n"
                         "\u25A0 Modem control discharged\n\u25A0 All file handles released\n\n"),
        std::string::npos)
        << node->out();
    const std::string log = board.log();
    // Empty line, the line, ...; messages start in column 27.
    EXPECT_EQ(log.substr(0, 2), "\r\n");
    // Finds the first log line by its "> " mark. With '>' as column 1, the message in column 27 is
    // 26 characters further on, and the 18 characters compared are the 16 of the text plus CR and
    // LF.
    size_t line = log.find("> ");
    ASSERT_NE(line, std::string::npos);
    EXPECT_EQ(log.substr(line + 26, 18), "Zelkor Activated\r\n");
    EXPECT_NE(log.find("Zelkor DeActivated\r\n\r\n"), std::string::npos) << log;
    // The log has to end in an empty line, so nothing may be written after the closing entry.
    EXPECT_EQ(log.substr(log.size() - 4), "\r\n\r\n");
    EXPECT_GT(loggedTelnetPort(log), 0);
}

TEST(StartUp, LocalRunLogsNothingAndIgnoresTheRate) {
    TempBoard board;
    board.addModule("MAIN", "icon 1 display text\n  body = \"Hello\"\n  next = 0\n");
    // -BX by itself is a fatal error in the cases above. Together with -L it must not matter,
    // since a local run uses no line.
    RunResult r = board.runNode({"-L", "-BX"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_FALSE(fileExists(board.file("ZELKOR.LOG")));
}

TEST(StartUp, PortThatCannotBeOpenedStopsWithFossilNotLoaded) {
    TempBoard board;
    auto first = board.startNode({});
    ASSERT_TRUE(first->waitForOutput("Success !\n")) << first->out();
    const int port = loggedTelnetPort(board.log());
    ASSERT_GT(port, 0);
    // A second node on the address the first one listens on.
    RunOptions o;
    o.cwd = board.boardDir();
    o.env = board.env();
    // Replaces the line setting from the board's environment with the port just taken. Both nodes
    // share the board directory, so the second one runs as number 2.
    o.env["ZELKOR_COM1"] = "telnet:127.0.0.1:" + std::to_string(port);
    RunResult r = runProgram(binary("zelkor"), {"-N2"}, o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Fatal Error - Fossil not loaded !"), std::string::npos) << r.out;
    EXPECT_NE(board.log().find("Error : Fossil not loaded !"), std::string::npos);
    // A line set to none has to stop the node as well. The other options are kept from the run
    // before.
    o.env["ZELKOR_COM1"] = "none";
    r = runProgram(binary("zelkor"), {"-N2"}, o);
    EXPECT_EQ(r.exitCode, 1);
    first->signal(SIGTERM);
    EXPECT_EQ(first->waitExit(), 0);
}

TEST(StartUp, MissingConfiguration) {
    TempBoard board;
    // The board comes with a configuration, so it is removed to get the case under test.
    unlink(board.file("ZELKOR.CFG").c_str());
    RunResult r = board.runNode({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("No ZELKOR.CFG, run ZKConfig.EXE first !"), std::string::npos) << r.out;
}

TEST(StartUp, ShortConfigurationIsCorruptAndLeftAlone) {
    TempBoard board;
    // 4276 bytes is one less than the 4277 used for the garbage files below, which get past the
    // size check. The comparison at the end shows that the node did not repair or complete the
    // file.
    std::string shortCfg = readFile(board.file("ZELKOR.CFG")).substr(0, 4276);
    writeFile(board.file("ZELKOR.CFG"), shortCfg);
    RunResult r = board.runNode({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("ZELKOR.CFG is corrupted !"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(board.file("ZELKOR.CFG")), shortCfg);
}

TEST(StartUp, SystemPathMissingOrAFile) {
    // The first path names nothing, the second names the limits file as if it were a directory.
    // Both have to be reported in the same way, with the path as it was configured.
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
    // Garbage whose text lengths all fit their fields.
    std::string junk(4277, '\x01');
    // Byte 0 is the length of the first text, so 12 of the 40 bytes placed after it count as the
    // path. The other bytes stay 1, a length that fits. 0xC3 is a box-drawing character in code
    // page 437, which the output must show as U+251C.
    junk[0] = 12;
    junk.replace(1, 40, std::string(40, '\xC3'));
    writeFile(board.file("ZELKOR.CFG"), junk);
    RunResult r = board.runNode({});
    EXPECT_EQ(r.exitCode, 1);
    // The 12 path characters are shown as the PC draws them.
    EXPECT_NE(r.out.find("Fatal Error - \u251C\u251C\u251C"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" doesn`t exist !"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(board.file("ZELKOR.CFG")), junk);

    // Garbage whose length bytes claim more than the fields hold.
    junk.assign(4277, '\xC3');
    // Every length byte is now 0xC3, or 195. The size is right, so it is the lengths that must get
    // the file refused, before any path is taken from it.
    writeFile(board.file("ZELKOR.CFG"), junk);
    r = board.runNode({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Fatal Error - ZELKOR.CFG is corrupted !"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(board.file("ZELKOR.CFG")), junk);
}

TEST(StartUp, NoLimitsFileStopsBeforeAnythingIsLogged) {
    TempBoard board;
    unlink(board.file("LIMITS.ZK").c_str());
    RunResult r = board.runNode({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("No limits file defined!"), std::string::npos) << r.out;
    // The missing log shows the order of the checks: the limits file is looked for before the
    // first entry is written.
    EXPECT_FALSE(fileExists(board.file("ZELKOR.LOG")));
}

TEST(StartUp, HostileSettingsFileIsReportedWithItsLine) {
    TempBoard board;
    writeFile(board.file("ZELKOR.TOML"), "console = \"auto\"\nbogus = 1\n");
    RunResult r = board.runNode({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("ZELKOR.TOML:2: unknown key \"bogus\""), std::string::npos) << r.out;
}

TEST(StartUp, LogWithoutPermissionIsARuntimeErrorNotAWait) {
    // Permission bits do not hold back root, so the log would open and the case could not arise.
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
    TempBoard board;
    writeFile(board.file("ZELKOR.LOG"), "");
    chmod(board.file("ZELKOR.LOG").c_str(), 0);
    RunResult r = board.runNode({});
    // A node that kept retrying the log would run into the time limit, so that is checked apart
    // from the exit code.
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 5) << r.out;
}

TEST(StartUp, UnwritableLogIsARuntimeErrorWithACrashLine) {
    TempBoard board;
    // Opening a directory for writing fails for root too, so this case needs no skip.
    makeDirs(board.file("ZELKOR.LOG")); // a directory cannot be appended to
    RunResult r = board.runNode({});
    EXPECT_EQ(r.exitCode, 5) << r.out;
    EXPECT_NE(r.out.find("Zelkor reports\nAn unknown error occurred! ( #5 at "), std::string::npos)
        << r.out;
    // The crash file is looked for in the board's root, not beside the log. Its line carries the
    // same number as the exit code.
    std::string crash = readFile(board.root() + "/ZELKOR.ERR");
    EXPECT_EQ(crash.rfind("Runtime error #5 at ", 0), 0u) << crash;
    EXPECT_EQ(crash.substr(crash.size() - 2), "\r\n");
}

TEST(StartUp, FullDiskEndsWithCode101) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not writable here";
    TempBoard board;
    // Writes to /dev/full fail with "no space left", so the link stands in for a full disk. It can
    // be made only while no ZELKOR.LOG exists, so it must come before the node's first run.
    ASSERT_EQ(symlink("/dev/full", board.file("ZELKOR.LOG").c_str()), 0);
    RunResult r = board.runNode({});
    EXPECT_EQ(r.exitCode, 101) << r.out;
    EXPECT_NE(r.out.find("Zelkor reports\nDisk is full!\n"), std::string::npos) << r.out;
    EXPECT_NE(readFile(board.root() + "/ZELKOR.ERR").find("Runtime error #101 at "),
              std::string::npos);
}

} // namespace
} // namespace zk::e2e
