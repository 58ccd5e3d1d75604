/*
 * Checks how a program name is turned into a host path and how that program runs as a child. The
 * search tests lay out files in a temporary directory and compare the path found, for different
 * extensions, letter cases, PATH entries and COMSPEC. The run tests fill a ChildSpec, call
 * spawnChild and go on to reapChild only if it returned 0, so a refused start and the end of a
 * program that ran arrive in one 16-bit result.
 */
#include "external/launcher.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/dos_error.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

class ProgramSearch : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zk-launch-XXXXXX";
        root = ::mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(root); }

    // Creates the file with any missing parent directories and returns its host path, the form in
    // which found() reports a match.
    std::string file(const std::string& rel, bool runnable = true) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << "#!/bin/sh\n";
        if (runnable) fs::permissions(root / rel, fs::perms::owner_all);
        return (root / rel).string();
    }
    std::optional<std::string> found(const std::string& name, ChildEnvironment env = {}) {
        auto f = findProgram(paths, name, env);
        if (!f) return std::nullopt;
        return f->host;
    }

    fs::path root;
    DosPaths paths;
};

TEST(NameHasExtension, TheFirstDotCountsUnlessItLiesBeforeTheFirstBackslash) {
    struct Case {
        const char* name;
        bool has;
    };
    // Dots before the first backslash are passed over, so "..\DOOR.COM" has an extension and
    // "..\DOOR" has none. In "C:\GAMES.D\DOOR" the dot belongs to a directory but comes after the
    // first backslash, so it counts. A dot with nothing after it does not.
    for (const Case& c :
         {Case{"DOOR", false}, Case{"DOOR.EXE", true}, Case{"DOOR.", false},
          Case{"..\\DOOR", false}, Case{"..\\DOOR.COM", true}, Case{"C:\\GAMES.D\\DOOR", true},
          Case{".\\X\\DOOR", false}, Case{"/usr/bin/env", false}})
        EXPECT_EQ(nameHasExtension(c.name), c.has) << c.name;
}

TEST_F(ProgramSearch, ComBeforeExeBeforeTheNameAsItStands) {
    // The files appear in reverse order of preference, so each new one must displace the one found
    // before it.
    const std::string bare = file("DOOR");
    const std::string exe = file("DOOR.EXE");
    EXPECT_EQ(found((root / "DOOR").string()), exe);
    const std::string com = file("door.com"); // found whatever its case
    EXPECT_EQ(found((root / "DOOR").string()), com);
    fs::remove(com);
    fs::remove(exe);
    EXPECT_EQ(found((root / "DOOR").string()), bare);
    // "DOOR." is a name without extension.
    EXPECT_EQ(found((root / "DOOR.").string()), bare);
    // A name with an extension must exist as named.
    EXPECT_EQ(found((root / "DOOR.BAT").string()), std::nullopt);
}

TEST_F(ProgramSearch, DirectoriesNeverMatch) {
    // This name would match both by adding .EXE and as it stands, so both ways are asked.
    fs::create_directories(root / "GAME.EXE");
    EXPECT_EQ(found((root / "GAME").string()), std::nullopt);
    EXPECT_EQ(found((root / "GAME.EXE").string()), std::nullopt);
}

TEST_F(ProgramSearch, PathIsSearchedInOrderOnlyForANameWithoutDirectory) {
    const std::string second = file("B/GAME.EXE");
    // At this point A and C do not exist and there is an empty entry between the two semicolons;
    // the search must pass over them and still reach B.
    ChildEnvironment env({"PATH=" + (root / "A").string() + ";;" + (root / "B").string() + ":" +
                          (root / "C").string()});
    EXPECT_EQ(found("GAME", env), second);
    const std::string third = file("C/TOOL");
    EXPECT_EQ(found("tool", env), third); // a host entry is split at ":" too
    const std::string first = file("A/GAME.COM");
    EXPECT_EQ(found("GAME", env), first);
    // A name with a directory is not looked for along PATH.
    EXPECT_EQ(found("C:\\GAMES\\GAME", env), std::nullopt);
    EXPECT_EQ(found("X\\GAME", env), std::nullopt);
}

TEST_F(ProgramSearch, AnEmptyNameIsComspec) {
    const std::string command = file("COMMAND");
    EXPECT_EQ(found("", ChildEnvironment({"COMSPEC=" + command})), command);
    EXPECT_EQ(found("", ChildEnvironment()), std::nullopt);
}

TEST(SplitCommandTail, WordsAndQuotedWords) {
    EXPECT_EQ(splitCommandTail("  /N3   x "), (std::vector<std::string>{"/N3", "x"}));
    EXPECT_EQ(splitCommandTail("a \"b c\" d"), (std::vector<std::string>{"a", "b c", "d"}));
    EXPECT_EQ(splitCommandTail("\"\""), (std::vector<std::string>{""}));
    EXPECT_TRUE(splitCommandTail("").empty());
    // The tail is one long word, so the size of that word shows where it was cut.
    EXPECT_EQ(splitCommandTail(std::string(200, 'x')).front().size(), COMMAND_TAIL_MAX);
}

// Runs the script given as a child with no terminal and returns its result.
uint16_t runScript(const std::string& script) {
    ChildSpec spec;
    spec.host = "/bin/sh";
    spec.argv0 = "sh";
    spec.args = {"-c", script};
    spec.env = {"PATH=/usr/bin:/bin"};
    Child child;
    uint16_t r = spawnChild(spec, child);
    // A child that was not started must not be reaped.
    if (r != 0) return r;
    return reapChild(child);
}

TEST(LaunchResult, ExitCodesAndSignalsKeepTheLaunchersCodes) {
    struct Case {
        const char* script;
        uint16_t result;
    };
    // The low byte holds the exit code or the signal number, the high byte how the program ended:
    // 0 for an exit, 1 for SIGINT, 2 for the other signals here. SIGTERM is 15, hence 0x020F. The
    // shell sends the signal to itself through $$.
    for (const Case& c : {Case{"exit 0", 0x0000}, Case{"exit 7", 0x0007}, Case{"exit 255", 0x00FF},
                          Case{"kill -INT $$", 0x0102}, Case{"kill -TERM $$", 0x020F},
                          Case{"kill -KILL $$", 0x0209}})
        EXPECT_EQ(runScript(c.script), c.result) << c.script;
}

TEST_F(ProgramSearch, ExecRefusalsAreDosErrors) {
    struct Case {
        std::string content;
        bool runnable;
        uint16_t result;
    };
    for (const Case& c :
         {Case{"#!/bin/sh\nexit 3\n", true, 3},
          Case{"#!/bin/sh\nexit 3\n", false, LAUNCH_REFUSED | DOS_ACCESS_DENIED},
          Case{"\x7f"
               "ELF garbage",
               true, LAUNCH_REFUSED | 11},
          Case{"#!/nowhere/interpreter\n", true, LAUNCH_REFUSED | DOS_FILE_NOT_FOUND}}) {
        const std::string path = (root / "PROG").string();
        // The case before may have left a file its owner can only read, which could not be opened
        // for writing again.
        fs::remove(path);
        std::ofstream(path) << c.content;
        fs::permissions(path, c.runnable ? fs::perms::owner_all : fs::perms::owner_read);
        ChildSpec spec;
        spec.host = path;
        spec.argv0 = "PROG";
        Child child;
        uint16_t r = spawnChild(spec, child);
        // The last case has a script that exists but an interpreter that does not; exec reports
        // both as a missing file.
        if (r == 0) r = reapChild(child);
        EXPECT_EQ(r, c.result) << c.content;
    }
}

TEST_F(ProgramSearch, NoDescriptorLeaksAndTheChildLeadsItsOwnGroup) {
    // A descriptor opened without close-on-exec, as a library might.
    const int leaked = ::open("/dev/null", O_RDONLY);
    // A fixed, high number that is easy to look for in the child's list. The copy made by dup2
    // does not have close-on-exec set.
    ASSERT_GE(::dup2(leaked, 100), 0);
    const std::string out = (root / "fds").string();
    // Writes the open descriptors one to a line, then field 5 of stat, which is the process group,
    // then the shell's pid. The checks below rely on this order.
    EXPECT_EQ(runScript("ls /proc/$$/fd > " + out + "; cut -d' ' -f5 /proc/$$/stat >> " + out +
                        "; echo $$ >> " + out),
              0);
    ::close(100);
    ::close(leaked);
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    // At least one descriptor and the two closing lines; this also keeps the subtraction of 2
    // below from wrapping.
    ASSERT_GE(lines.size(), 3u);
    // The shell's own descriptors only: not the one left open above.
    for (size_t i = 0; i + 2 < lines.size(); ++i)
        EXPECT_NE(lines[i], "100");
    EXPECT_EQ(lines[lines.size() - 2], lines.back()); // process group == pid
}

} // namespace
} // namespace zk
