/*
 * Checks how files are found by name, recognised as packed, and read as streams, whether they
 * stand alone or are entries in a packed file. Lookups inside a packed file go through
 * files.currentPackedFile, so a test sets that before it asks for an entry. A stream is then
 * opened, read up to the end of its entry or file, and closed. Errors that stop the engine are
 * captured by fatalText and compared as messages. The last test runs the packing tool against the
 * same reader, so the two must agree on the format.
 */
#include "engine/module_files.h"

#include "common/codec.h"
#include "engine_fixture.h"
#include "tools/zkdesign/packing.h"

namespace zk::test {
namespace {

std::vector<uint8_t> bytesOf(std::string_view s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The entry count is passed separately from the entries themselves, so a test can write a header
// that disagrees with what follows it.
class ModuleFilesTest : public EngineTest {
  protected:
    // A packed file written by hand: header, entries, data.
    void writePacked(const std::string& name, int32_t entryCount,
                     const std::vector<PackedEntry>& entries, const std::vector<uint8_t>& data,
                     std::string signature = std::string(PACKED_SIGNATURE)) {
        PackedHeader h;
        h.signature = signature;
        h.entryCount = entryCount;
        auto hb = encodePackedHeader(h);
        std::vector<uint8_t> out(hb.begin(), hb.end());
        for (const PackedEntry& e : entries) {
            auto eb = encodePackedEntry(e);
            out.insert(out.end(), eb.begin(), eb.end());
        }
        out.insert(out.end(), data.begin(), data.end());
        writeBytes(modulePath(name), out);
    }
    // The offset counts from the start of the data area, which follows the directory, and not from
    // the start of the file.
    static PackedEntry entry(std::string name, int32_t offset, int32_t size) {
        PackedEntry e;
        e.name = std::move(name);
        e.offset = offset;
        e.size = size;
        return e;
    }
};

TEST_F(ModuleFilesTest, PackedSignatureDecides) {
    EXPECT_TRUE(files.isPackedModuleFile("PACK.ZKP"));
    EXPECT_TRUE(files.isPackedModuleFile("pack.zkp")); // names match in any case
    EXPECT_FALSE(files.isPackedModuleFile("MAIN.ZKM"));
    // Differs from the real signature in its last letter alone.
    writePacked("SIG.ZKP", 1, {entry("A", 0, 1)}, {1}, "ZK Packed Modulx");
    EXPECT_FALSE(files.isPackedModuleFile("SIG.ZKP"));
    // The signature followed by more characters: length byte 17.
    writePacked("LONG.ZKP", 1, {entry("A", 0, 1)}, {1}, "ZK Packed Module!");
    EXPECT_FALSE(files.isPackedModuleFile("LONG.ZKP"));
    // Shorter than a header: never packed, whatever it starts with.
    auto full = readBytes(modulePath("PACK.ZKP"));
    // 124 bytes is one less than the 125-byte header, so even a file with the right signature is
    // refused.
    writeBytes(modulePath("SHORT.ZKP"), std::vector<uint8_t>(full.begin(), full.begin() + 124));
    EXPECT_FALSE(files.isPackedModuleFile("SHORT.ZKP"));
}

TEST_F(ModuleFilesTest, MissingModuleFileIsFatal) {
    std::string text = fatalText([&] { files.isPackedModuleFile("NONE.ZKM"); });
    // The message gives the full path, directory included.
    EXPECT_EQ(text, "Phases file - " + files.directory(DIR_MODULE) + "NONE.ZKM does not exist");
}

TEST_F(ModuleFilesTest, NamesStayInsideTheirDirectory) {
    fs::create_directories(root / "OUTSIDE");
    // The file really exists, so a false answer below comes from the refused name and not from a
    // missing file. Both kinds of slash, an absolute path and a wildcard are tried.
    writeBytes(root / "OUTSIDE" / "X.ZKM", {0});
    EXPECT_FALSE(files.containerFileExists("..\\OUTSIDE\\X.ZKM", false, DIR_MODULE));
    EXPECT_FALSE(files.containerFileExists("../OUTSIDE/X.ZKM", false, DIR_MODULE));
    EXPECT_FALSE(files.containerFileExists("/etc/passwd", false, DIR_MODULE));
    EXPECT_FALSE(files.containerFileExists("*.ZKM", false, DIR_MODULE));
    EXPECT_TRUE(files.containerFileExists("main.zkm", false, DIR_MODULE));
    writeBytes(root / "ANSI" / "HELLO.ANS", {'h'});
    // The kind of directory matters as much as the name: the same file is found as a text but not
    // as a definition.
    EXPECT_TRUE(files.containerFileExists("hello.ans", false, DIR_TEXT));
    EXPECT_FALSE(files.containerFileExists("hello.ans", false, DIR_DEFINITION));
}

TEST_F(ModuleFilesTest, EntriesAreFoundByUpperCaseName) {
    files.currentPackedFile = "PACK.ZKP";
    EXPECT_TRUE(files.containerFileExists("inner.zkm", true, DIR_MODULE));
    EXPECT_TRUE(files.containerFileExists("MENU.DEF", true, DIR_DEFINITION));
    EXPECT_FALSE(files.containerFileExists("NOPE.DEF", true, DIR_DEFINITION));
    // "/F" stands for the first entry, whatever that entry is called.
    EXPECT_TRUE(files.containerFileExists("/F", true, DIR_MODULE));
    // An entry stored in lower case is never found by name.
    writePacked("LOWER.ZKP", 2, {entry("first", 0, 1), entry("low.def", 1, 1)}, {1, 2});
    files.currentPackedFile = "LOWER.ZKP";
    // The wanted name is raised to upper case but the stored one is compared as it stands, so
    // "LOW.DEF" does not match "low.def". "/F" still works, because it goes by position.
    EXPECT_FALSE(files.containerFileExists("low.def", true, DIR_DEFINITION));
    EXPECT_TRUE(files.containerFileExists("/F", true, DIR_MODULE));
}

TEST_F(ModuleFilesTest, StreamReadsAnEntryAndStopsAtItsEnd) {
    files.currentPackedFile = "PACK.ZKP";
    ASSERT_TRUE(files.openStream("menu.def", true, DIR_DEFINITION));
    EXPECT_EQ(files.streamSize(), 11);
    std::array<uint8_t, 64> buf{};
    // Four of the 11 bytes are taken here. The next read offers room for 64 but gets the remaining
    // 7.
    EXPECT_EQ(files.streamRead(std::span<uint8_t>(buf).first(4)), 4u);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 4), "MENU");
    EXPECT_FALSE(files.streamAtEnd());
    // The entry is the last one, but a read never reaches past it anyway.
    EXPECT_EQ(files.streamRead(buf), 7u);
    EXPECT_TRUE(files.streamAtEnd());
    EXPECT_EQ(files.streamRead(buf), 0u);
    // The position counts from the start of the entry, so 2 skips "ME" and the read gives "NU".
    files.streamSeek(2, true);
    EXPECT_EQ(files.streamRead(std::span<uint8_t>(buf).first(2)), 2u);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 2), "NU");
    files.closeStream();
}

TEST_F(ModuleFilesTest, EntryOfThreeRecordsEndsAfterThreeReads) {
    // Fifty bytes of another entry follow the three records. The stream must end at byte 873 of
    // the data, or a loader would take those bytes for a fourth, short record.
    std::vector<uint8_t> data(291 * 3 + 50, 0xAA);
    writePacked("THREE.ZKP", 2, {entry("M.ZKM", 0, 291 * 3), entry("REST", 291 * 3, 50)}, data);
    files.currentPackedFile = "THREE.ZKP";
    ASSERT_TRUE(files.openStream("M.ZKM", true, DIR_MODULE));
    std::array<uint8_t, 291> rec{};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(files.streamAtEnd());
        EXPECT_EQ(files.streamRead(rec), 291u);
    }
    EXPECT_TRUE(files.streamAtEnd());
    files.closeStream();
}

TEST_F(ModuleFilesTest, ShortStandAloneReadEndsTheStream) {
    // 391 bytes are one full record of 291 and a rest of 100, which the second read returns as a
    // short count.
    writeBytes(modulePath("SHORT.ZKM"), std::vector<uint8_t>(391, 1));
    ASSERT_TRUE(files.openStream("SHORT.ZKM", false, DIR_MODULE));
    std::array<uint8_t, 291> rec{};
    EXPECT_EQ(files.streamRead(rec), 291u);
    EXPECT_EQ(files.streamRead(rec), 100u);
    EXPECT_TRUE(files.streamAtEnd());
    files.closeStream();
}

TEST_F(ModuleFilesTest, FirstEntryWhateverItsNameAndEvenWithCountZero) {
    // A count of zero puts the data area right behind the header, at byte 125, where the entry
    // itself lies. Offset 0 with size 3 therefore reads the start of that entry: the length 9,
    // then "SO". The a, b and c are not reached.
    writePacked("ZERO.ZKP", 0, {entry("SOMETHING", 0, 3)}, {'a', 'b', 'c'});
    files.currentPackedFile = "ZERO.ZKP";
    // With entryCount 0 the data area starts where the first entry is.
    ASSERT_TRUE(files.openStream("/F", true, DIR_MODULE));
    EXPECT_EQ(files.streamSize(), 3);
    std::array<uint8_t, 3> b{};
    EXPECT_EQ(files.streamRead(b), 3u);
    EXPECT_EQ(b[0], 9); // the entry's own length byte
    files.closeStream();
}

TEST_F(ModuleFilesTest, MissingEntryIsFatal) {
    files.currentPackedFile = "PACK.ZKP";
    EXPECT_EQ(fatalText([&] { (void)files.openStream("GONE.DEF", true, DIR_DEFINITION); }),
              "File GONE.DEF was not found in PACK.ZKP as expected!");
}

TEST_F(ModuleFilesTest, DamagedDirectoriesNeverReadOutside) {
    struct Case {
        const char* what;
        int32_t entryCount;
        PackedEntry e;
    };
    // Each file is 206 bytes long: a header of 125, one entry of 41 and 40 bytes of data. With a
    // count of 1 the data starts at byte 166, so offset 1000 lies far behind the end and -500
    // before the beginning. A count of -5 would put the data area at 125 - 205 = -80, and a
    // million entries would put it some 41 million bytes in.
    const Case cases[] = {
        {"offset past the end", 1, entry("X", 1000, 10)},
        {"size past the end", 1, entry("X", 0, 1 << 30)},
        {"negative offset", 1, entry("X", -500, 10)},
        {"negative size", 1, entry("X", 0, -1)},
        {"a million entries", 1000000, entry("X", 0, 10)},
        {"negative entry count", -5, entry("X", 0, 10)},
    };
    for (const Case& c : cases) {
        writePacked("BAD.ZKP", c.entryCount, {c.e}, std::vector<uint8_t>(40, 7));
        files.currentPackedFile = "BAD.ZKP";
        std::string text = fatalText([&] { (void)files.openStream("X", true, DIR_MODULE); });
        // Which message appears is left open; what counts is that opening stops with one.
        EXPECT_FALSE(text.empty()) << c.what;
        // A million claimed entries: the search ends with the file.
        if (c.entryCount == 1000000) {
            // "Y" matches nothing, so the search has to run on past the one real entry. The 40
            // bytes left are one too few for another entry, and it ends there.
            EXPECT_FALSE(files.containerFileExists("Y", true, 1));
        }
    }
}

TEST_F(ModuleFilesTest, PackingToolWritesWhatTheStreamReads) {
    std::vector<PackItem> items = {{"A.ZKM", bytesOf("first")}, {"B.DEF", bytesOf("second!")}};
    writeBytes(modulePath("T.ZKP"), buildPackedFile(items));
    files.currentPackedFile = "T.ZKP";
    // The second entry is read, so the tool must have written an offset of 5, just past "first",
    // for the text to come out right.
    ASSERT_TRUE(files.openStream("b.def", true, DIR_DEFINITION));
    std::array<uint8_t, 16> buf{};
    size_t got = files.streamRead(buf);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + got), "second!");
    files.closeStream();
    // Unpacking gives the items back in the order they were packed.
    auto back = unpackPackedFile(readBytes(modulePath("T.ZKP")));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, "A.ZKM");
    EXPECT_EQ(back[1].bytes, bytesOf("second!"));
    // The name has 13 characters and an entry's name field holds 12. The tool refuses it rather
    // than cutting it.
    EXPECT_THROW(buildPackedFile({{"THIRTEEN.CHAR", {}}}), PackError);
    // Two entries of the same name are refused as well, since a lookup by name could not tell them
    // apart.
    EXPECT_THROW(buildPackedFile({{"A", {}}, {"A", {}}}), PackError);
}

} // namespace
} // namespace zk::test
