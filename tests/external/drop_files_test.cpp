/*
 * Checks the drop files written for a door and the records read back from DOORRET.ZK. One sample
 * set of values feeds the layouts, so an expected line or byte can be traced to a field set there
 * or changed in the test. The layouts are first checked as returned text or bytes; the directory
 * test then compares the written files with what those same functions return. The return tests
 * write raw records and look at the count and at the variables that were assigned.
 */
#include "external/drop_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/files.h"
#include "common/strings.h"
#include "script/variables.h"
#include "tests/script/script_fixture.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;

DropFileValues sample() {
    DropFileValues v;
    v.user.name = "Anna Maria Kolb";
    // Four different bytes, so a wrong byte order shows in the binary record; as decimal text it
    // is 16909060.
    v.user.level = 0x01020304;
    // Too large for 16 bits: the record keeps 0x2345 and stores it low byte first, as 45 23.
    v.user.timeLeft = 0x12345;
    v.portSpeed = 115200;
    v.comPort = 2;
    v.remote = true;
    v.nodeNumber = 7;
    v.emulation = 2;
    v.boardName = "The Board";
    v.sysopName = "Bob Smith";
    v.callerName = "Anna Maria Kolb";
    v.address = "Graz";
    // These two texts are separate from the numbers in v.user: DORINFO1.DEF shows "20" and "45"
    // from here, while the exit record takes the user's numbers.
    v.level = "20";
    v.timeLeft = "45";
    return v;
}

// Cuts the text after each CR LF. When the loop ends, start lies just past the last one, so it
// equals the size only if nothing follows; a tail without CR LF fails the test and is not
// returned. Empty text gives no lines and passes.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
        out.push_back(text.substr(start, at - start));
    EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
    return out;
}

TEST(SplitName, AtTheFirstSpaceBothTrimmed) {
    struct Case {
        const char* name;
        const char* first;
        const char* last;
    };
    for (const Case& c : {Case{"Anna Maria Kolb", "Anna", "Maria Kolb"}, Case{"Anna", "Anna", ""},
                          Case{"  Bob Smith", "", "Bob Smith"}, Case{"", "", ""},
                          Case{"Bob   Smith ", "Bob", "Smith"}}) {
        // The cut is made before trimming: "  Bob Smith" has its first space at index 0, so the
        // first name is empty, while "Bob   Smith " loses the extra blanks on the last name.
        const SplitName s = splitName(c.name);
        EXPECT_EQ(s.first, c.first) << c.name;
        EXPECT_EQ(s.last, c.last) << c.name;
    }
}

TEST(ExitInfo, TheFieldsAtTheirOffsetsAndZerosElsewhere) {
    const auto r = exitInfoRecord(sample());
    // Stops the test on a wrong size, because the loops below index up to offset 2263 without a
    // check of their own.
    ASSERT_EQ(r.size(), 2363u);
    struct Field {
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    const Field fields[] = {
        {0, {0x00, 0xC2}},                // 115200 mod 65536 = 0xC200
        {1293, {0x45, 0x23}},             // minutes left, low 16 bits
        {1295, {0x04, 0x03, 0x02, 0x01}}, // level, 32 bits
        {2263, {7}},                      // node number
    };
    // Marks the bytes the table accounts for, so that every other byte can be required to be zero.
    // A field added to the record needs an entry in the table, or the second loop fails.
    std::vector<bool> covered(r.size());
    for (const Field& f : fields)
        for (size_t i = 0; i < f.bytes.size(); ++i) {
            EXPECT_EQ(r[f.offset + i], f.bytes[i]) << "offset " << f.offset + i;
            covered[f.offset + i] = true;
        }
    for (size_t i = 0; i < r.size(); ++i) {
        if (covered[i]) continue;
        EXPECT_EQ(r[i], 0) << "offset " << i;
    }
}

TEST(DorInfo, TwelveLinesAsLaidOut) {
    DropFileValues v = sample();
    EXPECT_EQ(linesOf(dorInfoText(v)),
              (std::vector<std::string>{"The Board", "Bob", "Smith", "COM2", "115200 BAUD,N,8,1",
                                        "0", "Anna", "Maria Kolb", "Graz", "2", "20", "45"}));
    // A local session, one-word names, a sysop name with leading spaces.
    v.remote = false;
    v.callerName = "Anna";
    v.sysopName = "  Bob Smith";
    v.portSpeed = 2400;
    v.emulation = 1;
    const auto l = linesOf(dorInfoText(v));
    ASSERT_EQ(l.size(), 12u);
    EXPECT_EQ(l[1], "");
    EXPECT_EQ(l[2], "Bob Smith");
    // comPort is still 2 here: a session that is not remote is written as port 0.
    EXPECT_EQ(l[3], "COM0");
    EXPECT_EQ(l[4], "2400 BAUD,N,8,1");
    EXPECT_EQ(l[6], "Anna");
    EXPECT_EQ(l[7], "");
    EXPECT_EQ(l[9], "1");
}

TEST(DoorSys, FiftyTwoLinesWithTheCallerWhereDoorsLookForHim) {
    DropFileValues v = sample();
    v.user.timeLeft = 45;
    v.user.handle = "AMK";
    v.currentUserRecord = 12;
    v.now = DateTime{2026, 12, 24, 4, 9, 5, 0, 0};
    const auto l = linesOf(doorSysText(v));
    ASSERT_EQ(l.size(), 52u);
    struct Line {
        int number;
        const char* text;
    };
    for (const Line& x :
         {Line{1, "COM2:"}, Line{2, "115200"}, Line{4, "7"}, Line{10, "Anna Maria Kolb"},
          Line{11, "Graz"}, Line{14, ""}, Line{15, "16909060"}, Line{18, "2700"}, Line{19, "45"},
          Line{20, "GR"}, Line{26, "12"}, Line{35, "Bob Smith"}, Line{36, "AMK"},
          Line{44, "09:05"}})
        EXPECT_EQ(l[static_cast<size_t>(x.number - 1)], x.text) << "line " << x.number;
    // From here the indexes count from 0, unlike the table above: d[4] is the fifth line.
    const auto d = linesOf(door32SysText(v));
    ASSERT_EQ(d.size(), 11u);
    EXPECT_EQ(d[0], "0"); // the door's standard input and output
    EXPECT_EQ(d[4], "12");
    EXPECT_EQ(d[5], "Anna Maria Kolb");
    EXPECT_EQ(d[6], "AMK");
    EXPECT_EQ(d[8], "45");
    EXPECT_EQ(d[9], "2");
    EXPECT_EQ(d[10], "7");
}

class DropFilesTest : public ScriptTest {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zk-drop-XXXXXX";
        root = ::mkdtemp(tmpl);
        // DORINFO1.DEF is expected in this second directory too.
        fs::create_directories(root / "SYS");
    }
    void TearDown() override { fs::remove_all(root); }
    std::string read(const std::string& rel) {
        std::ifstream in(root / rel, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void writeReturn(const std::string& bytes) {
        std::ofstream(root / "DOORRET.ZK", std::ios::binary) << bytes;
    }
    // Builds one return record: code length in byte 0, code from byte 1, value length in byte 5,
    // value from byte 6. A negative length stands for the real one; another number lets a test
    // write a length that does not fit the text. The rest is filled with 'z', so bytes taken from
    // beyond the text would show in the value.
    static std::string record(std::string_view code, std::string_view value, int codeLen = -1,
                              int valueLen = -1) {
        std::string r(DOOR_RETURN_RECORD_SIZE, 'z');
        r[0] = static_cast<char>(codeLen < 0 ? static_cast<int>(code.size()) : codeLen);
        r.replace(1, code.size(), code);
        r[5] = static_cast<char>(valueLen < 0 ? static_cast<int>(value.size()) : valueLen);
        r.replace(6, value.size(), value);
        return r;
    }

    fs::path root;
    DosPaths paths;
    FileUtil files{paths, clock};
};

TEST_F(DropFilesTest, EveryFileInItsDirectory) {
    DropFiles d(files, root.string(), (root / "SYS").string());
    DropFileValues v = sample();
    v.user.name = "Anna";
    v.user.image[300] = 0x5A;                                    // a reserved byte the node keeps
    std::ofstream(root / "USERON.ZK") << std::string(5000, 'x'); // truncated, not kept
    d.write(v);
    // Encoded from the same v, so the reserved byte set above must turn up in the file, and the
    // 5000 old bytes must be gone.
    const auto user = encodeUserRecord(v.user);
    EXPECT_EQ(read("USERON.ZK"), std::string(user.begin(), user.end()));
    const auto info = exitInfoRecord(v);
    EXPECT_EQ(read("EXITINFO.BBS"), std::string(info.begin(), info.end()));
    EXPECT_EQ(read("DORINFO1.DEF"), dorInfoText(v));
    EXPECT_EQ(read("SYS/DORINFO1.DEF"), dorInfoText(v));
    EXPECT_EQ(read("DOOR.SYS"), doorSysText(v));
    EXPECT_EQ(read("DOOR32.SYS"), door32SysText(v));
}

TEST_F(DropFilesTest, DoorReturnRecordsAreAssignedInOrder) {
    DropFiles d(files, root.string(), (root / "SYS").string());
    writeReturn(record("^TL0", "5") + record("^XY0", "done") + record("^XY0", "again") +
                record("^AB0", "1234567890", 4, 3) +   // bytes past a length are ignored
                record("^CD", "v", 200, 200) +         // lengths past the fields are cut
                record("^EF0", "half").substr(0, 30)); // incomplete: left out
    // Six records were begun, but the last is only 30 bytes long and does not count. The one with
    // lengths of 200 does count.
    EXPECT_EQ(d.readDoorReturn(ctx, ' '), 5u);
    EXPECT_EQ(user.timeLeft, 5);
    // Both records name ^XY0, and the later one wins.
    EXPECT_EQ(readVariable(ctx, "^XY0", ' '), "again");
    EXPECT_EQ(readVariable(ctx, "^AB0", ' '), "123");
    EXPECT_EQ(readVariable(ctx, "^EF0", ' '), "");
    // Reading leaves the file in place; removing it is the job of clearDoorReturn.
    EXPECT_TRUE(d.doorReturnExists());
}

TEST_F(DropFilesTest, AFaultyReturnFileNeverStopsTheNode) {
    DropFiles d(files, root.string(), (root / "SYS").string());
    for (const std::string& bytes :
         {std::string(), std::string(45, '\xff'), std::string(DOOR_RETURN_RECORD_SIZE, '\0')}) {
        writeReturn(bytes);
        // Whether such bytes count as a record is left open, but one call may not report more than
        // one.
        EXPECT_LE(d.readDoorReturn(ctx, ' '), 1u);
    }
    // A directory of that name is not read.
    fs::remove(root / "DOORRET.ZK");
    // The regular file had to be removed first, since a directory cannot be created over it.
    fs::create_directories(root / "DOORRET.ZK");
    EXPECT_EQ(d.readDoorReturn(ctx, ' '), 0u);
    fs::remove(root / "DOORRET.ZK");
    // No file: nothing to clear, nothing to read.
    d.clearDoorReturn();
    EXPECT_EQ(d.readDoorReturn(ctx, ' '), 0u);
    writeReturn(record("^TL0", "9"));
    d.clearDoorReturn();
    EXPECT_FALSE(fs::exists(root / "DOORRET.ZK"));
}

} // namespace
} // namespace zk::test
