// The installation archive: its layout, zkpack's packing and the
// installer's unpacking, and damaged archives.
#include "tools/install/archive.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/files.h"
#include "platform/exit_chain.h"
#include "tests/support/fake_clock.h"
#include "tools/install/checksum.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, not as an error.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The unnamed stream closes at the end of its statement, so the bytes are on file before the
// caller reads them back.
void writeAll(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Each byte passes through uint8_t because a plain char above 127 may be negative and would fill
// the upper bits with ones. The caller must keep at + 3 inside the string.
uint32_t le32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// Overwrites four bytes in place, lowest first, so the string keeps its length: 1000 becomes E8 03
// 00 00, and -1 becomes four FF bytes.
void put32(std::string& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] =
            static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}

// Each test gets a fresh temporary directory: tree is packed, board is unpacked into. Archives lie
// beside the two, so they are neither packed themselves nor found when board is checked for being
// empty.
class Archive : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array.
        char tmpl[] = "/tmp/zk-archive-XXXXXX";
        dir = ::mkdtemp(tmpl);
        tree = dir / "tree";
        board = dir / "BBS";
        fs::create_directories(tree);
        // Made even for tests that expect nothing in it, since fs::is_empty throws on a missing
        // path.
        fs::create_directories(board);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string pack() {
        const std::string out = (dir / "ZKPRO205.ZK_").string();
        // An empty string means the archive was built; any other result is the problem's text.
        EXPECT_EQ(buildArchive(distributionFiles(tree.string()), out), "");
        return out;
    }
    // Unpacks the archive into board; the lines it showed.
    ExtractResult unpack(const std::string& archive, std::vector<std::string>* lines = nullptr) {
        std::string line;
        std::vector<std::string> shown;
        // A line arrives in pieces: the first callback joins them and the second closes the line.
        // Text still open when the extraction ends does not reach shown.
        ExtractProgress progress{[&](std::string_view t) { line += t; },
                                 [&] {
                                     shown.push_back(line);
                                     line.clear();
                                 }};
        ExtractResult r = extractArchive(files, archive, board.string() + "/", progress);
        if (lines) *lines = shown;
        return r;
    }
    bool boardIsEmpty() const { return fs::is_empty(board); }

    fs::path dir, tree, board;
    // Declared before files, which is built from them: members are initialised in order of
    // declaration.
    DosPaths paths;
    FakeClock clock;
    FileUtil files{paths, clock};
};

TEST_F(Archive, LayoutAsTheInstallerReadsIt) {
    writeAll(tree / "A.TXT", "hello");
    writeAll(tree / "DOORS" / "X.EXE", "xy");
    const std::string a = readAll(pack());
    // Header: 125 bytes, the count at 21; then 69 bytes per entry.
    ASSERT_EQ(a.size(), 125u + 2 * 69 + 5 + 2);
    EXPECT_EQ(le32(a, 21), 2u);
    // Entry 1: name (length byte + 40), offset at 41, size at 45.
    EXPECT_EQ(a[125], 5);
    EXPECT_EQ(a.substr(126, 5), "A.TXT");
    // Offsets count from the start of the data area, not of the file. The first file lies at 0 and
    // the second at 5, right behind the five bytes of "hello".
    EXPECT_EQ(le32(a, 125 + 41), 0u);
    EXPECT_EQ(le32(a, 125 + 45), 5u);
    EXPECT_EQ(a[194], 11);
    EXPECT_EQ(a.substr(195, 11), "DOORS\\X.EXE");
    EXPECT_EQ(le32(a, 194 + 41), 5u);
    EXPECT_EQ(le32(a, 194 + 45), 2u);
    // Data area at 125 + 69 x count.
    EXPECT_EQ(a.substr(263), "helloxy");
}

TEST_F(Archive, RoundTripIsByteExactWithSubdirectories) {
    // At 15000 bytes to a chunk this is 30001 bytes: two full chunks and a third of one byte,
    // hence three dots below.
    std::string big(2 * INSTALL_CHUNK + 1, '\0');
    // The pattern repeats every 256 bytes, and 15000 is no multiple of 256, so a chunk written
    // twice or out of order would show in the comparison.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 31 + 7);
    writeAll(tree / "zelkor", big);
    writeAll(tree / "EMPTY.DAT", "");
    // The explicit length keeps the leading NUL, at which a plain literal would end.
    writeAll(tree / "MODULE" / "MAIN.ZKM", std::string("\0\1\2\xFF", 4));
    writeAll(tree / "DOORS" / "GAME" / "GAME.CFG", "level=3\r\n");
    ::chmod((tree / "zelkor").c_str(), 0755);

    std::vector<std::string> lines;
    ASSERT_EQ(unpack(pack(), &lines), ExtractResult::Done);
    for (const char* f : {"zelkor", "EMPTY.DAT", "MODULE/MAIN.ZKM", "DOORS/GAME/GAME.CFG"})
        EXPECT_EQ(readAll(board / f), readAll(tree / f)) << f;
    EXPECT_TRUE(fs::status(board / "zelkor").permissions() ==
                (fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                 fs::perms::others_read | fs::perms::others_exec));
    EXPECT_EQ(fs::status(board / "EMPTY.DAT").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    // A line per file: its name, a dot per chunk of up to 15000 bytes (none
    // for an empty file), "Done!".
    const std::string b = board.string() + "/";
    // The files of the top directory come before those in subdirectories. Names keep the archive's
    // backslashes behind the board's own path.
    const std::vector<std::string> want = {
        b + "EMPTY.DAT" + "Done!",
        b + "zelkor" + "..." + "Done!",
        b + "DOORS\\GAME\\GAME.CFG" + "." + "Done!",
        b + "MODULE\\MAIN.ZKM" + "." + "Done!",
    };
    EXPECT_EQ(lines, want);
}

TEST_F(Archive, ReplacesAFileOfTheSameName) {
    writeAll(tree / "LIMITS.ZK", "new");
    // Longer than the new content on purpose: without truncation the result would be "newolder and
    // longer file".
    writeAll(board / "LIMITS.ZK", "an older and longer file");
    ASSERT_EQ(unpack(pack()), ExtractResult::Done);
    EXPECT_EQ(readAll(board / "LIMITS.ZK"), "new");
}

TEST_F(Archive, EmptyArchiveUnpacksNothing) {
    ASSERT_EQ(unpack(pack()), ExtractResult::Done);
    EXPECT_TRUE(boardIsEmpty());
    // A negative count holds nothing either.
    std::string a = std::string(reinterpret_cast<const char*>(encodeArchiveHeader(-3).data()), 125);
    writeAll(dir / "NEG.ZK_", a);
    EXPECT_EQ(unpack((dir / "NEG.ZK_").string()), ExtractResult::Done);
    EXPECT_TRUE(boardIsEmpty());
}

TEST_F(Archive, DamagedArchivesAreRefusedBeforeAnythingIsWritten) {
    writeAll(tree / "A.TXT", "first file");
    writeAll(tree / "B.TXT", "second");
    const std::string good = readAll(pack());
    // The damage to single entries goes into the second one. An unpacker that checked each entry
    // just before writing it would already have left A.TXT in board.
    const size_t e2 = 125 + 69; // the second entry
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Works on a copy, so each case differs from the good archive by its own change alone.
    auto with = [&](auto change) {
        std::string b = good;
        change(b);
        return b;
    };
    const Case cases[] = {
        {"shorter than the header", good.substr(0, 60)},
        {"count past the end", with([](std::string& b) { put32(b, 21, 1000); })},
        {"data cut short", good.substr(0, good.size() - 1)},
        {"offset past the end", with([&](std::string& b) { put32(b, e2 + 41, 1 << 20); })},
        {"negative offset", with([&](std::string& b) { put32(b, e2 + 41, -1); })},
        {"negative size", with([&](std::string& b) { put32(b, e2 + 45, -5); })},
        {"name length over 40", with([&](std::string& b) { b[e2] = 41; })},
        {"name leaving the board", with([&](std::string& b) {
             // The new name has 8 characters where B.TXT had 5, so the length byte changes too. It
             // still fits the 40-byte field, and the data behind it does not move.
             b[e2] = 8;
             b.replace(e2 + 1, 8, "..\\B.TXT");
         })},
        {"name from the root", with([&](std::string& b) { b[e2 + 1] = '\\'; })},
        {"name with a drive", with([&](std::string& b) { b.replace(e2 + 1, 2, "C:"); })},
        {"empty name", with([&](std::string& b) { b[e2] = 0; })},
    };
    for (const Case& c : cases) {
        // The same file name serves all cases; writeAll truncates, so no tail of a longer case is
        // left behind.
        writeAll(dir / "BAD.ZK_", c.bytes);
        EXPECT_EQ(unpack((dir / "BAD.ZK_").string()), ExtractResult::ArchiveError) << c.what;
        EXPECT_TRUE(boardIsEmpty()) << c.what;
    }
    EXPECT_EQ(unpack((dir / "MISSING.ZK_").string()), ExtractResult::ArchiveError);
    EXPECT_EQ(unpack(dir.string()), ExtractResult::ArchiveError) << "a directory";
}

TEST_F(Archive, AFileThatCannotBeCreatedIsARunTimeError) {
    writeAll(tree / "SUB" / "F.TXT", "x");
    const std::string archive = pack();
    // The name SUB is now taken by a plain file, so the directory for SUB\F.TXT cannot be made.
    writeAll(board / "SUB", "a file where a directory must be");
    try {
        unpack(archive);
        FAIL() << "no run-time error";
    } catch (const RuntimeFault& f) {
        EXPECT_NE(f.number, 0);
        EXPECT_NE(f.where.find("SUB"), std::string::npos) << f.where;
    }
}

TEST_F(Archive, PackingRefusesNamesTheInstallerCouldNotUnpack) {
    const std::string out = (dir / "OUT.ZK_").string();
    EXPECT_NE(buildArchive({{std::string(41, 'N'), (dir / "x").string()}}, out), "");
    EXPECT_NE(buildArchive({{"A\\..\\..\\B", (dir / "x").string()}}, out), "");
    EXPECT_NE(buildArchive({{"MISSING", (dir / "none").string()}}, out), "");
    // A refused packing leaves neither the archive nor its temporary file behind.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(out + ".tmp"));
}

TEST(ArchiveNames, WhatAStoredNameMayBe) {
    struct Case {
        const char* name;
        bool ok;
    };
    // Both kinds of slash may separate parts, but a part may not be empty, "." or "..". That also
    // rules out a separator at either end; a colon and a control character are refused as well.
    const Case cases[] = {
        {"ZELKOR.DOC", true}, {"DOORS\\X.EXE", true}, {"A/B", true},    {"", false},
        {"\\ROOT", false},    {"/etc/passwd", false}, {"C:X", false},   {"..", false},
        {"A\\..\\B", false},  {"A\\\\B", false},      {"DIR\\", false}, {".\\A", false},
        {"A\x01", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(archiveNameProblem(c.name).empty(), c.ok) << c.name;
}

} // namespace
} // namespace zk
