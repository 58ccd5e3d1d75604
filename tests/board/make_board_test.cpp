// scripts/make-board: the board's layout from board/; made again only when
// asked to, and then without losing what the board collected or the sysop
// changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "common/config_record.h"
#include "platform/host_settings.h"
#include "tests/board/board_harness.h"
#include "tools/zkconfig/limits_description.h"
#include "tools/zkdef/definition_description.h"
#include "tools/zkdesign/module_source.h"

namespace zk::test {
namespace {

// The build supplies this path. Expected board files are worked out from these sources while the
// tests run, not from stored copies.
const fs::path SOURCES = ZK_BOARD_SOURCES;

// Gives each test a temporary directory of its own, with the board's path inside it. A test may
// point dir at another child of tmp to make a second board: config() and snapshot() follow dir,
// and TearDown removes tmp with whatever was made below it.
class MakeBoard : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zk-make-XXXXXX";
        // mkdtemp writes the unique suffix over the X's in place, so the template has to be a
        // writable array and not a string literal.
        tmp = ::mkdtemp(tmpl);
        dir = tmp / "board dir"; // a blank in the name, made by the script
    }
    void TearDown() override { fs::remove_all(tmp); }
    std::string bytesOf(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
    // Compiles the source inside the test process, giving the bytes the script's installed module
    // is compared with.
    std::string compiled(const std::string& stem) {
        fs::path src = SOURCES / (stem + ".zks");
        return bytesOf(compileModuleSource(fileText(src), src.string()).bytes);
    }
    // Reads the configuration of the board dir points at now, so a test that changes dir gets the
    // new board's record.
    ConfigRecord config() {
        std::string cfg = fileText(dir / "ZELKOR.CFG");
        EXPECT_EQ(cfg.size(), CONFIG_RECORD_SIZE);
        // An EXPECT lets the function go on after a wrong size, so the text is cut or padded with
        // zeros to keep the fixed-size span below inside its buffer.
        cfg.resize(CONFIG_RECORD_SIZE);
        return decodeConfigRecord(std::span<const uint8_t, CONFIG_RECORD_SIZE>(
            reinterpret_cast<const uint8_t*>(cfg.data()), CONFIG_RECORD_SIZE));
    }
    // Every file under the board directory and its bytes.
    std::map<std::string, std::string> snapshot() {
        // The map sorts by relative path, so two snapshots compare equal whatever order the
        // directory walk takes. Directories have entries too, so an empty one that appears or
        // vanishes also shows.
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            files[fs::relative(e.path(), dir).string()] =
                e.is_regular_file() ? fileText(e.path()) : "(directory)";
        return files;
    }
    fs::path tmp, dir;
};

TEST_F(MakeBoard, MakesTheWholeLayoutFromTheSources) {
    std::string out;
    ASSERT_EQ(makeBoard(dir, &out), 0) << out;
    EXPECT_NE(out.find("Board in " + dir.string()), std::string::npos) << out;

    std::string cfg = fileText(dir / "ZELKOR.CFG");
    // This has to stop the test on a wrong size: the span below covers CONFIG_RECORD_SIZE bytes
    // without looking at the string's length.
    ASSERT_EQ(cfg.size(), CONFIG_RECORD_SIZE);
    ConfigRecord config = decodeConfigRecord(std::span<const uint8_t, CONFIG_RECORD_SIZE>(
        reinterpret_cast<const uint8_t*>(cfg.data()), CONFIG_RECORD_SIZE));
    EXPECT_EQ(config.systemPath, "C:\\");
    EXPECT_EQ(config.textPath, "C:\\ANSI\\");
    EXPECT_EQ(config.definitionPath, "C:\\DEF\\");
    EXPECT_EQ(config.modulePath, "C:\\MODULE\\");
    EXPECT_EQ(config.firstModule, "MAIN.ZKM");
    EXPECT_EQ(config.boardName, "Zelkor Demo Board");

    SettingsResult settings = loadHostSettings(dir.string());
    ASSERT_EQ(settings.error, "");
    DosPaths paths(settings.settings.drives);
    // The record holds DOS paths, so they work only if the drive table in the settings leads back
    // to this board: C:\MODULE\MAIN.ZKM must come out as MODULE/MAIN.ZKM under dir.
    EXPECT_EQ(paths.resolve("C:\\MODULE\\MAIN.ZKM").host, (dir / "MODULE" / "MAIN.ZKM").string());

    for (const char* stem : {"MAIN", "MENU", "YOURDATA", "CHANGE", "LOGOFF"})
        EXPECT_EQ(fileText(dir / "MODULE" / (std::string(stem) + ".ZKM")), compiled(stem)) << stem;
    // Walking the source directory covers newly added screens without a change here. It goes one
    // way: an extra file in the board's ANSI directory would not be noticed.
    for (const auto& e : fs::directory_iterator(SOURCES / "ansi"))
        EXPECT_EQ(fileText(dir / "ANSI" / e.path().filename()), fileText(e.path()));
    // The description's name is the definition's full name plus .toml, so MENU.BAR is built from
    // def/MENU.BAR.toml.
    for (const char* def : {"MENU.BAR", "MENU.DEF"}) {
        auto d = parseDefinitionDescription(
            fileText(SOURCES / "def" / (std::string(def) + ".toml")), def);
        EXPECT_EQ(fileText(dir / "DEF" / def), bytesOf(d.bytes)) << def;
    }
    auto limits = parseLimitsDescription(fileText(SOURCES / "LIMITS.toml"), "LIMITS.toml");
    EXPECT_EQ(fileText(dir / "LIMITS.ZK"), bytesOf(encodeLimitsFile(limits.records)));
    EXPECT_EQ(fileText(dir / "BAD.ZK"), fileText(SOURCES / "BAD.ZK"));
    EXPECT_FALSE(fs::exists(dir / "USERS.ZK")) << "the first call makes it";
}

TEST_F(MakeBoard, AgainWithForceRefreshesTheBoardsFilesAndKeepsItsData) {
    ASSERT_EQ(makeBoard(dir), 0);
    // What a board in use has: callers, the sysop's settings and lists.
    std::string users(2 * USER_RECORD_SIZE, 'u');
    // The unnamed stream is closed at the end of the statement, so the bytes are in the file
    // before the script runs. The other one-line writes here rely on the same thing.
    std::ofstream(dir / "USERS.ZK", std::ios::binary) << users;
    std::ofstream(dir / "NODES.ZK", std::ios::binary) << "nodes";
    std::string cfg = fileText(dir / "ZELKOR.CFG");
    cfg[400] = 'X'; // inside boardName: the sysop renamed the board
    std::ofstream(dir / "ZELKOR.CFG", std::ios::binary | std::ios::trunc) << cfg;
    std::ofstream(dir / "ZELKOR.TOML", std::ios::app) << "# the sysop's note\n";
    // Read back after the append, so the text compared later includes the sysop's note.
    std::string toml = fileText(dir / "ZELKOR.TOML");
    std::ofstream(dir / "GOOD.ZK", std::ios::app) << "Alan Ames\n";
    std::string good = fileText(dir / "GOOD.ZK");
    // And board files gone stale or damaged.
    std::ofstream(dir / "MODULE" / "MAIN.ZKM", std::ios::trunc) << "junk";
    // One file is missing while the others are damaged: the refresh has to recreate files as well
    // as overwrite them.
    fs::remove(dir / "ANSI" / "MENU.ANS");
    std::ofstream(dir / "LIMITS.ZK", std::ios::trunc) << "";

    std::string out;
    // The single quotes keep the blank in "board dir" from splitting the path into two arguments.
    ASSERT_EQ(runMakeBoard("--no-build --force '" + dir.string() + "'", &out), 0) << out;
    EXPECT_NE(
        out.find("kept as they were: ZELKOR.TOML ZELKOR.CFG BAD.ZK GOOD.ZK USERS.ZK NODES.ZK"),
        std::string::npos)
        << out;
    EXPECT_EQ(fileText(dir / "USERS.ZK"), users);
    EXPECT_EQ(fileText(dir / "NODES.ZK"), "nodes");
    EXPECT_EQ(fileText(dir / "ZELKOR.CFG"), cfg);
    EXPECT_EQ(fileText(dir / "ZELKOR.TOML"), toml);
    EXPECT_EQ(fileText(dir / "GOOD.ZK"), good);
    EXPECT_EQ(fileText(dir / "MODULE" / "MAIN.ZKM"), compiled("MAIN"));
    EXPECT_EQ(fileText(dir / "ANSI" / "MENU.ANS"), fileText(SOURCES / "ansi" / "MENU.ANS"));
    // The file was emptied above, so its five records show that it was written again.
    EXPECT_EQ(fileText(dir / "LIMITS.ZK").size(), 5 * LIMIT_RECORD_SIZE);
    EXPECT_EQ(out.find("password"), std::string::npos) << "the password is shown once only";
}

TEST_F(MakeBoard, WithoutForceChangesNothingInADirectoryInUse) {
    struct Case {
        const char* name;
        // A plain function pointer: the lambdas below capture nothing and so get the directory as
        // a parameter.
        void (*prepare)(const fs::path& dir);
        const char* message;
    };
    const Case cases[] = {
        {"a board whose module the sysop edited",
         [](const fs::path& d) {
             // A failed ASSERT in a lambda leaves the lambda and not the test; the checks in the
             // loop still run after it.
             ASSERT_EQ(makeBoard(d), 0);
             std::ofstream(d / "MODULE" / "MAIN.ZKM", std::ios::binary | std::ios::app) << "edit";
         },
         "holds a board already; nothing changed"},
        {"a board without its configuration",
         [](const fs::path& d) {
             ASSERT_EQ(makeBoard(d), 0);
             // What remains must still be recognised as a board, so the configuration file cannot
             // be the sole sign of one.
             fs::remove(d / "ZELKOR.CFG");
         },
         "holds a board already; nothing changed"},
        {"a directory of other files",
         [](const fs::path& d) {
             fs::create_directories(d);
             std::ofstream(d / "notes.txt") << "mine";
         },
         "is not empty; nothing changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left its files here, and each case must start without a directory.
        fs::remove_all(dir);
        c.prepare(dir);
        // Taken after the preparation and before the script, so the comparison below covers just
        // what the script did.
        auto before = snapshot();
        std::string out;
        // Status 1 means the script declined to act; a faulty command line gives 2, as ClearErrors
        // shows.
        EXPECT_EQ(makeBoard(dir, &out), 1) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(snapshot(), before);
    }
    // An empty directory is as good as a new one.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string out;
    EXPECT_EQ(makeBoard(dir, &out), 0) << out;
}

TEST_F(MakeBoard, EachBoardGetsItsOwnRandomSysopPasswordShownOnce) {
    std::vector<std::string> passwords;
    for (const char* name : {"one", "two"}) {
        dir = tmp / name;
        std::string out;
        ASSERT_EQ(makeBoard(dir, &out), 0) << out;
        SettingsResult settings = loadHostSettings(dir.string());
        ASSERT_EQ(settings.error, "");
        const std::string& pw = settings.settings.sysopPassword;
        EXPECT_GE(pw.size(), 12u) << pw;
        EXPECT_TRUE(std::all_of(pw.begin(), pw.end(), [](char ch) { return std::isalnum(ch); }))
            << pw;
        EXPECT_NE(pw, DEFAULT_SYSOP_PASSWORD);
        // The line end after the password matters: without it, a settings file holding a shortened
        // password would still match the longer one shown.
        EXPECT_NE(out.find("password:  " + pw + "\n"), std::string::npos) << out;
        passwords.push_back(pw);
    }
    EXPECT_NE(passwords[0], passwords[1]);

    dir = tmp / "three";
    std::string out;
    ASSERT_EQ(
        runMakeBoard("--no-build --sysop-password 'open sesame' '" + dir.string() + "'", &out), 0)
        << out;
    EXPECT_EQ(loadHostSettings(dir.string()).settings.sysopPassword, "open sesame");
    // A double quote and a backslash are special inside a quoted TOML string, and the third
    // password is too long at 41 characters.
    for (const char* bad : {"--sysop-password 'a\"b'", "--sysop-password 'a\\b'",
                            "--sysop-password 12345678901234567890123456789012345678901"}) {
        EXPECT_EQ(
            runMakeBoard(std::string("--no-build ") + bad + " '" + (tmp / "four").string() + "'",
                         &out),
            2)
            << bad;
        // The password is checked before anything is made, so a refusal leaves no directory
        // behind.
        EXPECT_FALSE(fs::exists(tmp / "four")) << bad;
    }
}

TEST_F(MakeBoard, AKeyTheSysopAddsAtTheEndOfTheSettingsIsATopLevelKey) {
    ASSERT_EQ(makeBoard(dir), 0);
    // In TOML a key after a table header belongs to that table. The appended key is read as a
    // top-level one only if the generated file ends with no table open.
    std::ofstream(dir / "ZELKOR.TOML", std::ios::app) << "console = \"headless\"\n";
    SettingsResult settings = loadHostSettings(dir.string());
    ASSERT_EQ(settings.error, "");
    EXPECT_EQ(settings.settings.console, ConsoleMode::Headless);
    DosPaths paths(settings.settings.drives);
    // The drive table must still be read correctly with the new key after it.
    EXPECT_EQ(paths.resolve("C:\\LIMITS.ZK").host, (dir / "LIMITS.ZK").string());
}

TEST_F(MakeBoard, ATelnetLineAnswersAtOnceAModemLineAfterItsDelay) {
    ASSERT_EQ(makeBoard(dir), 0);
    EXPECT_EQ(config().answerDelay, 0);

    // A board whose settings, written first, put a modem on COM1.
    dir = tmp / "modem";
    // Settings written beforehand make the directory non-empty, which is why the script is run
    // with --force below.
    fs::create_directories(dir);
    // The drives key has to come before [ports.COM1], or it would become part of that table.
    std::ofstream(dir / "ZELKOR.TOML")
        << "drives = { C = \"" << dir.string() << "\" }\n"
        << "[ports.COM1]\nbackend = \"serial\"\ndevice = \"/dev/ttyS0\"\n";
    std::string out;
    ASSERT_EQ(runMakeBoard("--no-build --force '" + dir.string() + "'", &out), 0) << out;
    EXPECT_EQ(config().answerDelay, defaultConfigRecord("C:\\", "Sysop", "Board").answerDelay);
    // Without this, a default delay of 0 would let the comparison above pass and tell the modem
    // from the telnet line no more.
    EXPECT_GT(config().answerDelay, 0);
    EXPECT_NE(out.find("sets no sysop_password"), std::string::npos) << out;
}

// Status 2 stands for a command line the script cannot accept, and 1 for a valid one it cannot
// carry out.
TEST_F(MakeBoard, ClearErrors) {
    std::string out;
    EXPECT_EQ(runMakeBoard("", &out), 2);
    EXPECT_NE(
        out.find("usage: scripts/make-board [--no-build] [--force] [--sysop-password PW] DIR"),
        std::string::npos)
        << out;
    EXPECT_EQ(runMakeBoard("--frobnicate x", &out), 2);
    EXPECT_NE(out.find("unknown option --frobnicate"), std::string::npos) << out;
    // The last argument names a build directory that does not exist, so the three tools are
    // reported missing from its bin directory.
    EXPECT_EQ(runMakeBoard("--no-build '" + dir.string() + "'", &out, (tmp / "nobuild").string()),
              1);
    EXPECT_NE(
        out.find("missing in " + (tmp / "nobuild").string() + "/bin: zkdesign zkconfig zkdef"),
        std::string::npos)
        << out;
    EXPECT_FALSE(fs::exists(dir)) << "nothing made without the tools";
    EXPECT_EQ(runMakeBoard("--no-build '" + (tmp / "a\"b").string() + "'", &out), 1);
    EXPECT_NE(out.find("cannot hold"), std::string::npos) << out;
}

} // namespace
} // namespace zk::test
