/*
 * The fixture builds a small tree of mixed-case names in a fresh temporary directory, with drive C
 * at its root and drive D at the Bbs directory inside it. DOS names are then resolved against the
 * real file system, where case matters, and the host path, the error or the list of files found is
 * compared. The tests for confined names and for wildcards need no tree, as they work on the text
 * they are given.
 */
#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/dos_error.h"
#include "platform/dos_find.h"

namespace zk {
namespace {

class DosPathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/zk-path-XXXXXX";
        root = mkdtemp(tmpl);
        std::filesystem::create_directories(root + "/Bbs/Module");
        touch(root + "/Bbs/Module/Main.zkm");
        touch(root + "/Bbs/USERS.ZK");
        touch(root + "/Bbs/users.zk"); // an exact match wins over this one
        touch(root + "/Bbs/.hidden");
        std::filesystem::create_directories(root + "/Bbs/Empty");
        table.drives['C'] = root;
        // D lies inside C, so a directory below Bbs has two DOS names. The current directory test
        // expects the one on D, the closer drive.
        table.drives['D'] = root + "/Bbs";
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    static void touch(const std::string& p) { close(open(p.c_str(), O_CREAT | O_WRONLY, 0644)); }

    std::string root;
    DriveTable table;
};

TEST_F(DosPathTest, ResolvesDriveSeparatorsAndCase) {
    DosPaths paths(table);
    // Parts that exist take their spelling from the disk and the rest keep the caller's: BBS
    // becomes Bbs, but NEW\FILE.TXT stays as typed. A host path given as it is gets the same
    // treatment.
    struct Case {
        std::string dos;
        std::string host;
    } cases[] = {
        {"C:\\BBS\\MODULE\\MAIN.ZKM", root + "/Bbs/Module/Main.zkm"},
        {"c:/bbs/module/main.ZKM", root + "/Bbs/Module/Main.zkm"},
        {"D:\\Module\\MAIN.ZKM", root + "/Bbs/Module/Main.zkm"},
        {"C:\\BBS\\USERS.ZK", root + "/Bbs/USERS.ZK"},
        {"C:\\BBS\\users.zk", root + "/Bbs/users.zk"},
        {"C:\\BBS\\NEW\\FILE.TXT", root + "/Bbs/NEW/FILE.TXT"},
        {root + "/bbs/module", root + "/Bbs/Module"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paths.resolve(c.dos).host, c.host) << c.dos;
}

TEST_F(DosPathTest, MissingDirectoryIsPathNotFoundAndMissingFileIsFileNotFound) {
    DosPaths paths(table);
    ResolvedPath file = paths.resolve("C:\\BBS\\NOPE.ZK");
    EXPECT_TRUE(file.parentExists);
    // The same ENOENT gives three different DOS errors in this test. The resolved path makes the
    // difference: the directory is there, the directory is missing, or the drive is unknown.
    EXPECT_EQ(dosErrorFor(file, ENOENT), DOS_FILE_NOT_FOUND);
    ResolvedPath dir = paths.resolve("C:\\NOWHERE\\NOPE.ZK");
    EXPECT_FALSE(dir.parentExists);
    EXPECT_EQ(dosErrorFor(dir, ENOENT), DOS_PATH_NOT_FOUND);
    ResolvedPath badDrive = paths.resolve("Q:\\X");
    EXPECT_EQ(dosErrorFor(badDrive, ENOENT), DOS_INVALID_DRIVE);
}

TEST_F(DosPathTest, RootAndCurrentDirectoryFollowTheCurrentDrive) {
    DosPaths paths(table);
    // The current directory belongs to the whole process, so it is put back before TearDown
    // deletes the tree it points into.
    std::string old = std::filesystem::current_path();
    std::filesystem::current_path(root + "/Bbs/Module");
    // A leading backslash means the root of the current drive, which for D is Bbs and not the top
    // of the tree.
    EXPECT_EQ(paths.resolve("\\ZELKOR.ERR").host, root + "/Bbs/ZELKOR.ERR"); // drive D
    EXPECT_EQ(paths.resolve("main.zkm").host, root + "/Bbs/Module/Main.zkm");
    EXPECT_EQ(paths.currentDirectory(), "D:\\Module");
    std::filesystem::current_path(old);
}

TEST(DosPathConfined, NamesStayInsideTheirDirectory) {
    EXPECT_EQ(joinConfined("C:\\BBS\\ANSI\\", "WELCOME.ANS"), "C:\\BBS\\ANSI\\WELCOME.ANS");
    EXPECT_EQ(joinConfined("C:\\BBS\\ANSI", "SUB\\X.ANS"), "C:\\BBS\\ANSI\\SUB\\X.ANS");
    // A name may go down but not out: SUB\..\..\X ends one level above the start. Drive letters,
    // rooted names and the empty name are refused as well.
    for (const char* bad : {"..\\USERS.ZK", "SUB\\..\\..\\X", "C:\\X", "\\X", "/etc/passwd", ""})
        EXPECT_FALSE(joinConfined("C:\\BBS\\ANSI\\", bad)) << bad;
}

TEST(DosWildcard, MatchesAsDosDoes) {
    // A pattern ending in .* also takes a name without a dot, so *.* matches README. Letter case
    // makes no difference.
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "README", true},      {"*.ZKM", "main.zkm", true}, {"*.ZKM", "main.zk", false},
        {"MA?N.*", "MAIN.ZKM", true}, {"MAIN.*", "MAIN", true},    {"M*", "X", false},
        {"*A*", "xax", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dosWildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(DosPathTest, FindFirstHonoursAttributes) {
    DosPaths paths(table);
    DosFind find(paths);
    FoundFile f;
    std::vector<std::string> plain, all;
    // Attribute 0 leaves out directories and the dot file. ATTR_ANY below brings them in, with the
    // . and .. entries.
    for (int rc = find.findFirst("C:\\BBS\\*.*", 0, f); rc == DOS_OK; rc = find.findNext(f))
        plain.push_back(f.name);
    EXPECT_EQ(plain, (std::vector<std::string>{"USERS.ZK", "users.zk"}));
    for (int rc = find.findFirst("C:\\BBS\\*.*", ATTR_ANY, f); rc == DOS_OK; rc = find.findNext(f))
        all.push_back(f.name);
    // The order is part of the check: names come sorted by byte value, so capitals stand before
    // small letters.
    EXPECT_EQ(all, (std::vector<std::string>{".", "..", ".hidden", "Empty", "Module", "USERS.ZK",
                                             "users.zk"}));
    // An existing directory with nothing to show ends the search, a missing directory is a path
    // error, and a plain name that isn't there is a file error.
    EXPECT_EQ(find.findFirst("C:\\BBS\\EMPTY\\*.*", 0, f), DOS_NO_MORE_FILES);
    EXPECT_EQ(find.findFirst("C:\\NOWHERE\\*.*", 0, f), DOS_PATH_NOT_FOUND);
    EXPECT_EQ(find.findFirst("C:\\BBS\\NOPE.ZK", 0, f), DOS_FILE_NOT_FOUND);
    ASSERT_EQ(find.findFirst("c:\\bbs\\module", ATTR_DIRECTORY, f), DOS_OK);
    EXPECT_EQ(f.attr & ATTR_DIRECTORY, ATTR_DIRECTORY);
}

} // namespace
} // namespace zk
