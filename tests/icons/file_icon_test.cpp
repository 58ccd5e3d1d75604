/*
 * Checks the text form of a directory entry on its own, then runs file icons one at a time against
 * real files under WORK. A test builds an icon record, runs it, and reads back the icon's result
 * variable and the outcome code in ^EC0. The working directory and the listing variable outlive a
 * single run, so the order of runs within a test is part of what it checks. Expected refusals
 * arrive as outcome codes and the flow goes on; a lost working directory or a read fault in
 * mid-copy throws instead.
 */
#include "icons/file_icon.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "common/stops.h"
#include "platform/dos_error.h"
#include "platform/exit_chain.h"
#include "tests/icons/file_icon_fixture.h"

namespace zk::test {
namespace {

TEST(DirectoryEntryLine, NameSizeDateTimeAndAttributes) {
    FoundFile f;
    f.name = "README.TXT";
    f.size = 1234;
    // Date and time are packed as DOS packs them: years since 1980 from bit 9, the month from bit
    // 5, the day below. The hour sits from bit 11, the minute from bit 5, and seconds are halved,
    // so 9 is stored as 4 and printed as 08.
    f.date = static_cast<uint16_t>((1994 - 1980) << 9 | 3 << 5 | 5);
    f.time = static_cast<uint16_t>(14 << 11 | 7 << 5 | 9 / 2);
    f.attr = ATTR_ARCHIVE;
    // DOS keeps seconds in steps of two.
    EXPECT_EQ(directoryEntryLine(f), "README.TXT 1234 05-03-1994 14:07:08 -:-:-:-:-:+");
    struct Case {
        uint8_t attr;
        const char* field;
    };
    for (const Case& c : {Case{0, "-:-:-:-:-:-"}, Case{ATTR_READ_ONLY, "+:-:-:-:-:-"},
                          Case{ATTR_HIDDEN, "-:+:-:-:-:-"}, Case{ATTR_SYSTEM, "-:-:+:-:-:-"},
                          Case{ATTR_VOLUME, "-:-:-:+:-:-"}, Case{ATTR_DIRECTORY, "-:-:-:-:+:-"},
                          Case{ATTR_ANY, "+:+:+:+:+:+"}}) {
        f.attr = c.attr;
        std::string line = directoryEntryLine(f);
        // The attribute field is the last 11 characters: six marks and the five colons between
        // them.
        EXPECT_EQ(line.substr(line.size() - 11), c.field) << int(c.attr);
    }
}

// Blanks belong to the name only when the complete size, date, time and attribute fields follow
// it. Without them the value is cut at the first blank after any leading ones.
TEST(ListedName, TheNameOfAnEntryLineOrTheFirstWord) {
    struct Case {
        const char* value;
        const char* name;
    };
    for (const Case& c : {
             Case{"", ""},
             Case{"README.TXT 1234 05-03-1994 14:07:08 -:-:-:-:-:+", "README.TXT"},
             Case{"my notes.txt 12 01-01-2026 00:00:00 -:-:-:-:-:+", "my notes.txt"},
             Case{"  B.TXT  ", "B.TXT"},
             Case{"B.TXT and more", "B.TXT"},
             // Cut short (a variable holds 80 characters): the first word.
             Case{"B.TXT 12 01-01-2026 00:00", "B.TXT"},
         })
        EXPECT_EQ(listedName(c.value), c.name) << c.value;
}

TEST_F(FileIconTest, ListingGivesEachEntryThenEndAndStartsOverWhenCleared) {
    put("A", "abc");
    put("B", "12345");
    touch("A", 1994, 3, 5, 14, 7, 9);
    touch("B", 2026, 12, 24, 0, 0, 0);
    IconRecord list = fileIcon(FILE_LIST, "*.*", "^LS0");
    const std::string want[] = {"A 3 05-03-1994 14:07:08 -:-:-:-:-:+",
                                "B 5 24-12-2026 00:00:00 -:-:-:-:-:+", "/END"};
    const char* codes[] = {"0", "0", "18"};
    // The second round begins with "/END" still in ^LS0, so it passes only if clearing the
    // variable really restarts the search.
    for (int round = 0; round < 2; ++round) {
        set("^LS0", "");
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(run(list), 7);
            EXPECT_EQ(var("^LS0"), want[i]) << round << " " << i;
            EXPECT_EQ(outcome(), codes[i]) << round << " " << i;
        }
    }
}

// The next entry is found from the one named in ^LS0. With A gone that place is lost, so B is
// never reported and the listing ends with the usual code 18.
TEST_F(FileIconTest, ListingEndsEarlyWhenTheListedFileIsDeleted) {
    put("A", "");
    put("B", "");
    IconRecord list = fileIcon(FILE_LIST, "*.*", "^LS0");
    run(list);
    ASSERT_EQ(var("^LS0").substr(0, 2), "A ");
    fs::remove(work / "A");
    run(list);
    EXPECT_EQ(var("^LS0"), "/END");
    EXPECT_EQ(outcome(), "18");
}

TEST_F(FileIconTest, ListingMatchesByTheSearchAttributes) {
    put("PLAIN.TXT", "");
    put(".HIDDEN", "");
    fs::create_directories(work / "SUB");
    struct Case {
        uint8_t attr;
        std::vector<std::string> names;
    };
    // Attributes widen the search and do not filter it: PLAIN.TXT appears in each case, while
    // hidden names and directories, "." and ".." among them, need their bit.
    for (const Case& c :
         {Case{0, {"PLAIN.TXT"}}, Case{ATTR_HIDDEN, {".HIDDEN", "PLAIN.TXT"}},
          Case{ATTR_DIRECTORY, {".", "..", "PLAIN.TXT", "SUB"}},
          Case{ATTR_HIDDEN | ATTR_DIRECTORY, {".", "..", ".HIDDEN", "PLAIN.TXT", "SUB"}}}) {
        IconRecord list = fileIcon(FILE_LIST, "*.*", "^LS0");
        // For a listing, altNext carries the search attributes.
        list.altNext = c.attr;
        set("^LS0", "");
        std::vector<std::string> got;
        // The longest case has five names, so the bound of 10 turns a listing that repeats itself
        // into a failed comparison, not an endless loop.
        for (int i = 0; i < 10; ++i) {
            run(list);
            if (var("^LS0") == "/END") break;
            got.push_back(listedName(var("^LS0")));
        }
        EXPECT_EQ(got, c.names) << int(c.attr);
    }
}

TEST_F(FileIconTest, ListingNamesWithBlanksAndNamesThatDifferOnlyInCase) {
    // Linux allows both; the listing must neither stop nor repeat.
    for (const char* name : {"a", "A", "my notes.txt"})
        put(name, "x");
    IconRecord list = fileIcon(FILE_LIST, "*", "^LS0");
    std::vector<std::string> got;
    for (int i = 0; i < 10; ++i) {
        run(list);
        if (var("^LS0") == "/END") break;
        got.push_back(listedName(var("^LS0")));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"A", "a", "my notes.txt"}));
}

// Both patterns store "/END", so only the code tells them apart: 3 when the directory is missing,
// 18 when it exists but nothing in it matches.
TEST_F(FileIconTest, ListingAPatternThatNamesNothing) {
    IconRecord list = fileIcon(FILE_LIST, "NOWHERE\\*.*", "^LS0");
    run(list);
    EXPECT_EQ(var("^LS0"), "/END");
    EXPECT_EQ(outcome(), "3");
    list.text = "*.ZIP";
    run(list);
    EXPECT_EQ(var("^LS0"), "/END");
    EXPECT_EQ(outcome(), "18");
}

TEST_F(FileIconTest, ChangeDirectoryMovesLaterFileIconsAndOnlyThem) {
    fs::create_directories(work / "BBS");
    fs::create_directories(work / "DATA");
    put("DATA/NOTE.TXT", "x");
    const std::string before = fs::current_path().string();
    // Starting in BBS makes "..\DATA\" resolve only if the icon counts from its own working
    // directory and not from that of the process.
    fileIcons.workingDirectory = (work / "BBS").string();

    run(fileIcon(FILE_CHDIR, "..\\DATA\\"));
    EXPECT_EQ(outcome(), "0");
    // The node's own directory is untouched.
    EXPECT_EQ(fs::current_path().string(), before);
    // Another icon type in between changes nothing.
    set("^XX0", "1");
    run(fileIcon(FILE_CURDIR));
    EXPECT_EQ(var("^RS0"), dos("DATA") + "\\");
    run(fileIcon(FILE_LIST, "*.TXT", "^LS0"));
    EXPECT_EQ(listedName(var("^LS0")), "NOTE.TXT");

    // A failed change must leave the old directory in force, as the next FILE_CURDIR shows.
    run(fileIcon(FILE_CHDIR, "NOWHERE"));
    EXPECT_EQ(outcome(), "3");
    run(fileIcon(FILE_CURDIR));
    EXPECT_EQ(var("^RS0"), dos("DATA") + "\\");
    EXPECT_EQ(outcome(), "0");

    // A drive letter the table does not map.
    run(fileIcon(FILE_CHDIR, "Q:\\"));
    EXPECT_EQ(outcome(), "15");
    // "\" is the root of the current drive and keeps its backslash.
    run(fileIcon(FILE_CHDIR, "\\"));
    EXPECT_EQ(outcome(), "0");
    run(fileIcon(FILE_CURDIR));
    EXPECT_EQ(var("^RS0"), "C:\\");
}

TEST_F(FileIconTest, AWorkingDirectoryThatIsGoneStopsTheNode) {
    fs::create_directories(work / "GONE");
    fileIcons.workingDirectory = (work / "GONE").string();
    // Removed only after it was set, so the icon starts out in a directory that no longer exists.
    fs::remove(work / "GONE");
    EXPECT_THROW(run(fileIcon(FILE_CURDIR)), RuntimeFault);
}

TEST_F(FileIconTest, MakeDirectoryCreatesEveryMissingLevel) {
    fs::create_directories(work / "A");
    // One run has to create two levels, B and C, below the existing A, from a full DOS path with a
    // trailing backslash.
    run(fileIcon(FILE_MKDIR, dos("A") + "\\B\\C\\"));
    EXPECT_EQ(outcome(), "0");
    EXPECT_TRUE(fs::is_directory(work / "A/B/C"));
    // Relative, and once more over what is there.
    run(fileIcon(FILE_MKDIR, "X\\Y"));
    EXPECT_TRUE(fs::is_directory(work / "X/Y"));
    run(fileIcon(FILE_MKDIR, "X\\Y"));
    EXPECT_EQ(outcome(), "0");
    // A file where a level should be.
    put("F", "");
    run(fileIcon(FILE_MKDIR, "F\\G"));
    EXPECT_EQ(outcome(), "5");
}

TEST_F(FileIconTest, RemoveDirectoryOutcomes) {
    fs::create_directories(work / "EMPTY");
    fs::create_directories(work / "FULL");
    put("FULL/X", "");
    struct Case {
        std::string name;
        const char* code;
    };
    // WORK still holds FULL when its turn comes, yet the code is 16 and not 5: being the current
    // directory outranks not being empty.
    const std::vector<Case> cases = {
        {"EMPTY\\", "0"}, {"FULL", "5"}, {"NOWHERE", "3"}, {".", "16"}, {dos(), "16"}};
    for (const Case& c : cases) {
        run(fileIcon(FILE_RMDIR, c.name));
        EXPECT_EQ(outcome(), c.code) << c.name;
    }
    EXPECT_FALSE(exists("EMPTY"));
    EXPECT_TRUE(exists("FULL/X"));
}

TEST_F(FileIconTest, DeleteFileOutcomes) {
    put("GONE.TXT", "x");
    put("KEPT.TXT", "x");
    // Linux lets a read-only file be unlinked if its directory is writable, so the refusal with
    // code 5 has to come from the icon's own handling.
    fs::permissions(work / "KEPT.TXT", fs::perms::owner_read);
    fs::create_directories(work / "DIR");
    struct Case {
        const char* name;
        const char* code;
    };
    // The order matters: "gone.txt" deletes GONE.TXT because case is ignored, and the second case
    // then finds nothing.
    for (const Case& c : {Case{"gone.txt", "0"}, Case{"GONE.TXT", "2"}, Case{"NO\\X.TXT", "3"},
                          Case{"KEPT.TXT", "5"}, Case{"DIR", "5"}}) {
        run(fileIcon(FILE_DELETE, c.name));
        EXPECT_EQ(outcome(), c.code) << c.name;
    }
    EXPECT_TRUE(exists("KEPT.TXT"));
    EXPECT_TRUE(exists("DIR"));
}

TEST_F(FileIconTest, RenameNeverReplacesAFile) {
    put("OLD.TXT", "old");
    put("TAKEN.TXT", "taken");
    IconRecord rename = fileIcon(FILE_RENAME, "OLD.TXT");
    rename.body = "TAKEN.TXT";
    run(rename);
    // A plain rename on Linux would silently overwrite TAKEN.TXT, so the target must be looked for
    // first.
    EXPECT_EQ(outcome(), "5");
    EXPECT_EQ(slurp("TAKEN.TXT"), "taken");
    rename.body = "NEW.TXT";
    run(rename);
    EXPECT_EQ(outcome(), "0");
    EXPECT_EQ(slurp("NEW.TXT"), "old");
    run(rename);
    EXPECT_EQ(outcome(), "2");
    // Only the case changes.
    rename.text = "NEW.TXT";
    // With case ignored, the new name matches the source itself, which must not count as a file in
    // the way.
    rename.body = "new.txt";
    run(rename);
    EXPECT_EQ(outcome(), "0");
    EXPECT_EQ(slurp("new.txt"), "old");
}

TEST_F(FileIconTest, CopyMovesEveryByteAndKeepsTheSource) {
    std::string bytes;
    // Steps of 7 run through all 256 byte values, zero and line ends included, so a copy that
    // treats the data as text would show.
    for (int i = 0; i < 10'001; ++i)
        bytes += static_cast<char>(i * 7);
    put("SRC.DAT", bytes);
    // The old target is longer than the source; a copy that did not cut it would leave a tail of
    // "x".
    put("DST.DAT", std::string(20'000, 'x'));
    IconRecord copy = fileIcon(FILE_COPY, "SRC.DAT");
    copy.body = "DST.DAT";
    run(copy);
    EXPECT_EQ(outcome(), "0");
    EXPECT_EQ(slurp("DST.DAT"), bytes);

    struct Case {
        const char* from;
        const char* to;
        const char* code;
    };
    for (const Case& c : {Case{"NONE.DAT", "X.DAT", "2"}, Case{"SRC.DAT", "NO\\X.DAT", "3"},
                          Case{"SRC.DAT", "src.dat", "5"}}) {
        copy.text = c.from;
        copy.body = c.to;
        run(copy);
        EXPECT_EQ(outcome(), c.code) << c.from << " " << c.to;
    }
    // Onto itself: refused, not emptied.
    EXPECT_EQ(slurp("SRC.DAT"), bytes);
}

// A file whose reads fail from the second block on.
class FailingReads final : public DosFile {
  public:
    // The first read goes through to the real file, so the copy is well under way before the
    // fault. Only reading is replaced; opening and writing behave as in DosFile.
    int readAt(uint64_t offset, std::span<uint8_t> buffer, size_t& got) override {
        if (offset > 0) return DOS_ACCESS_DENIED;
        return DosFile::readAt(offset, buffer, got);
    }
};

TEST_F(FileIconTest, CopyStopsTheNodeOnAReadFaultInTheMiddle) {
    // The source must be too long for a single read, or the failing offset would never be reached.
    put("SRC.DAT", std::string(9000, 'a'));
    // Replaces the factory that supplies file objects, so the copy gets the failing one without
    // knowing it.
    fileUtil.makeFile = [] { return std::make_unique<FailingReads>(); };
    IconRecord copy = fileIcon(FILE_COPY, "SRC.DAT");
    copy.body = "DST.DAT";
    try {
        run(copy);
        FAIL() << "no stop";
    } catch (const FatalStop& stop) {
        // The stop names the source as the icon gave it, not its full path.
        EXPECT_EQ(stop.text, "File read fault - SRC.DAT");
    }
}

TEST_F(FileIconTest, DiskSizeAndFreeSpaceOfTheCurrentDrive) {
    run(fileIcon(FILE_DISK_SIZE, "", "^DS0"));
    EXPECT_EQ(outcome(), "0");
    run(fileIcon(FILE_DISK_FREE, "", "^DF0"));
    EXPECT_EQ(outcome(), "0");
    // The figures depend on the machine running the test, so only their relation is checked.
    // std::stoll throws if the variable holds no number, which also fails the test.
    const long long size = std::stoll(var("^DS0"));
    const long long free = std::stoll(var("^DF0"));
    EXPECT_GT(size, 0);
    EXPECT_GE(free, 0);
    EXPECT_LE(free, size);
}

TEST_F(FileIconTest, CurrentDirectoryEndsInABackslash) {
    run(fileIcon(FILE_CURDIR, "", "^CD0"));
    EXPECT_EQ(var("^CD0"), dos() + "\\");
    EXPECT_EQ(outcome(), "0");
}

TEST_F(FileIconTest, NamesComeFromTheExpandedTexts) {
    put("GUEST.TXT", "x");
    set("^FN0", "GUEST");
    // Both names are expanded, text as well as body: "^FN0.TXT" becomes GUEST.TXT and "^FN0.OLD"
    // becomes GUEST.OLD.
    IconRecord rename = fileIcon(FILE_RENAME, "^FN0.TXT");
    rename.body = "^FN0.OLD";
    run(rename);
    EXPECT_EQ(outcome(), "0");
    EXPECT_TRUE(exists("GUEST.OLD"));
}

} // namespace
} // namespace zk::test
