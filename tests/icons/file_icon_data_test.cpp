/*
 * Checks how icons open, read, write and position data files, down to the bytes on disk. The first
 * tests call the field encoder and decoder directly; the rest build icon records, run them through
 * the fixture and look at the outcome, the variables and the file. An open puts a slot number into
 * a variable, and later icons find the file through that variable. A slot's position counts lines
 * for text and bytes for binary records, and both kinds of access move it on.
 */
#include "icons/file_icon_data.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <set>
#include <unistd.h>

#include "common/stops.h"
#include "platform/dos_error.h"
#include "tests/icons/file_icon_fixture.h"
#include "tools/zkdesign/packing.h"

namespace zk::test {
namespace {

using Bytes = std::vector<uint8_t>;

FormatRecord field(std::string code, uint8_t size, uint8_t type) {
    FormatRecord f;
    f.varCode = std::move(code);
    f.size = size;
    f.type = type;
    return f;
}

// A format record's 48 bytes, laid out by hand: the code as a string[4],
// the size at 5, the type at 47.
std::string formatBytes(std::string_view code, uint8_t size, uint8_t type) {
    // Starts as zeros, so a code shorter than four characters leaves zeros up to the size byte.
    std::string b(FORMAT_RECORD_SIZE, '\0');
    b[0] = static_cast<char>(code.size());
    for (size_t i = 0; i < code.size(); ++i)
        b[1 + i] = code[i];
    b[5] = static_cast<char>(size);
    for (size_t i = 6; i < 47; ++i)
        b[i] = '.'; // the designer's description, never read
    b[47] = static_cast<char>(type);
    return b;
}

TEST(FormatFields, EncodingsOfTheFiveTypes) {
    struct Case {
        FormatRecord f;
        std::string value;
        Bytes bytes;
        std::string back; // the text the bytes read back as
    };
    // A string takes its size plus a length byte, a char one byte and a real six, whatever size
    // the record gives. Integers are stored low byte first and keep only the low bytes, so -1 in
    // two unsigned bytes reads back as 65535. Four unsigned bytes read back signed, as -1. Text
    // that is no whole number, such as 12.5 or abc, is stored as 0, while a leading $ means
    // hexadecimal: $10 is 16.
    const Case cases[] = {
        {field("^NA0", 5, FIELD_STRING), "Hello World", {5, 'H', 'e', 'l', 'l', 'o'}, "Hello"},
        {field("^NA0", 5, FIELD_STRING), "Hi", {2, 'H', 'i', 0, 0, 0}, "Hi"},
        {field("^NA0", 0, FIELD_STRING), "Hi", {0}, ""},
        {field("^CH0", 9, FIELD_CHAR), "xyz", {'x'}, "x"},
        {field("^CH0", 1, FIELD_CHAR), "", {0}, std::string(1, '\0')},
        {field("^UN0", 1, FIELD_UNSIGNED), "200", {200}, "200"},
        {field("^UN0", 2, FIELD_UNSIGNED), "65535", {0xFF, 0xFF}, "65535"},
        {field("^UN0", 2, FIELD_UNSIGNED), "-1", {0xFF, 0xFF}, "65535"},
        {field("^UN0", 4, FIELD_UNSIGNED), "-1", {0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
        {field("^UN0", 4, FIELD_UNSIGNED), "12.5", {0, 0, 0, 0}, "0"},
        {field("^SI0", 1, FIELD_SIGNED), "-1", {0xFF}, "-1"},
        {field("^SI0", 2, FIELD_SIGNED), "-2", {0xFE, 0xFF}, "-2"},
        {field("^SI0", 4, FIELD_SIGNED), "$10", {0x10, 0, 0, 0}, "16"},
        {field("^SI0", 4, FIELD_SIGNED), "  -2147483648", {0, 0, 0, 0x80}, "-2147483648"},
        {field("^SI0", 4, FIELD_SIGNED), "abc", {0, 0, 0, 0}, "0"},
        // 12.5 = 1.5625 x 2^3: exponent 3 + 129, fraction .1001 in binary.
        {field("^RE0", 0, FIELD_REAL), "12.5", {0x84, 0, 0, 0, 0, 0x48}, " 12.500"},
        {field("^RE0", 0, FIELD_REAL), " -12.5 ", {0x84, 0, 0, 0, 0, 0xC8}, "-12.500"},
        {field("^RE0", 0, FIELD_REAL), "none", {0, 0, 0, 0, 0, 0}, " 0.000"},
    };
    for (const Case& c : cases) {
        const std::string what = c.f.varCode + " " + std::to_string(c.f.type) + "/" +
                                 std::to_string(c.f.size) + " " + c.value;
        // The width must match the encoded length, since it is what moves the position from one
        // record to the next.
        EXPECT_EQ(fieldWidth(c.f), c.bytes.size()) << what;
        EXPECT_EQ(encodeField(c.f, c.value), c.bytes) << what;
        EXPECT_EQ(decodeField(c.f, c.bytes), c.back) << what;
    }
}

TEST(FormatFields, IntegersOfOtherSizesAndUnknownTypesTakeNoBytes) {
    // Integers exist only in 1, 2 and 4 bytes, and types 0 and 6 lie just outside the five known
    // ones.
    for (const FormatRecord& f :
         {field("^UN0", 3, FIELD_UNSIGNED), field("^SI0", 0, FIELD_SIGNED),
          field("^SI0", 8, FIELD_SIGNED), field("^XX0", 4, 0), field("^XX0", 4, 6)}) {
        EXPECT_EQ(fieldWidth(f), 0u) << int(f.type) << "/" << int(f.size);
        EXPECT_TRUE(encodeField(f, "7").empty());
    }
}

TEST(FormatFields, AStoredStringLongerThanItsFieldIsCut) {
    // The length byte says 200, but only three bytes belong to the field; the decoder must go by
    // the field's size and not read beyond it.
    EXPECT_EQ(decodeField(field("^NA0", 3, FIELD_STRING), Bytes{200, 'a', 'b', 'c'}), "abc");
}

class DataFileTest : public FileIconTest {
  protected:
    // Opens name into a slot whose number goes to ^FH0.
    void open(const std::string& name) {
        run(fileIcon(FILE_OPEN, name, "^FH0"));
        ASSERT_EQ(outcome(), "0");
    }
    IconRecord textRead(std::string code = "^LN0") {
        IconRecord icon = fileIcon(FILE_READ, std::move(code), "^FH0");
        // This value makes the read a text read into the variable named by the icon; binary()
        // leaves it unset, and its text then names a format file.
        icon.altNext = 1;
        return icon;
    }
    IconRecord textWrite(std::string line) {
        IconRecord icon = fileIcon(FILE_WRITE, std::move(line), "^FH0");
        icon.altNext = 1;
        return icon;
    }
    IconRecord binary(uint8_t op, std::string format) {
        return fileIcon(op, std::move(format), "^FH0");
    }
    void seek(int32_t position) {
        IconRecord icon = fileIcon(FILE_SEEK, "", "^FH0");
        // The position travels as text, as a designer would enter it, so the icon's own number
        // parsing is tested too.
        icon.posX = std::to_string(position);
        run(icon);
    }
    // Runs an icon of its own, so it overwrites both ^PS0 and the outcome; check the outcome of an
    // earlier icon before calling it.
    int32_t tell() {
        IconRecord icon = fileIcon(FILE_TELL, "", "^FH0");
        icon.posX = "^PS0";
        run(icon);
        return std::stoi(var("^PS0"));
    }
    // Looks only in the working directory itself, so it can't tell of a work file made in a
    // directory below it.
    bool workFileLeft() {
        for (const auto& e : fs::directory_iterator(work))
            if (e.path().filename().string().rfind("TXTFILE", 0) == 0) return true;
        return false;
    }
};

TEST_F(DataFileTest, OpenCreatesAMissingFileEmptyInTheLowestFreeSlot) {
    run(fileIcon(FILE_OPEN, "NEW.DAT", "^FH0"));
    EXPECT_EQ(outcome(), "0");
    EXPECT_EQ(var("^FH0"), "1");
    EXPECT_TRUE(exists("NEW.DAT"));
    EXPECT_EQ(slurp("NEW.DAT"), "");
    // An existing file must keep its content: open creates what is missing but never empties what
    // is there.
    put("OLD.DAT", "kept");
    run(fileIcon(FILE_OPEN, "OLD.DAT", "^FG0"));
    EXPECT_EQ(var("^FG0"), "2");
    EXPECT_EQ(slurp("OLD.DAT"), "kept");
    // Slot 1 freed: the next open takes it again.
    run(fileIcon(FILE_CLOSE, "", "^FH0"));
    // OLD.DAT is still open in slot 2, so one file may hold two slots at once.
    run(fileIcon(FILE_OPEN, "OLD.DAT", "^FI0"));
    EXPECT_EQ(var("^FI0"), "1");
}

TEST_F(DataFileTest, OpenFailuresLeaveTheSlotFree) {
    // A failed open sets the variable to 0, which is no valid slot, and the outcome tells a
    // missing directory (3) from a missing drive (15). The good open at the end must still get
    // slot 1.
    run(fileIcon(FILE_OPEN, "NO\\SUCH\\X.DAT", "^FH0"));
    EXPECT_EQ(var("^FH0"), "0");
    EXPECT_EQ(outcome(), "3");
    run(fileIcon(FILE_OPEN, "Q:\\X.DAT", "^FH0"));
    EXPECT_EQ(var("^FH0"), "0");
    EXPECT_EQ(outcome(), "15");
    run(fileIcon(FILE_OPEN, "X.DAT", "^FH0"));
    EXPECT_EQ(var("^FH0"), "1");
}

TEST_F(DataFileTest, FiftySlotsThenNoFreeSlot) {
    for (int i = 1; i <= DATA_FILE_SLOTS; ++i) {
        // The same file each time: slots are counted by opens, not by files.
        run(fileIcon(FILE_OPEN, "X.DAT", "^FH0"));
        ASSERT_EQ(var("^FH0"), std::to_string(i));
    }
    set("^FH0", "keep");
    run(fileIcon(FILE_OPEN, "X.DAT", "^FH0"));
    EXPECT_EQ(outcome(), "1");
    // With the table full the variable is left alone, unlike after a failed open, which sets it to
    // 0.
    EXPECT_EQ(var("^FH0"), "keep");
}

TEST_F(DataFileTest, SlotNumbersOutsideTheTableOrNotOpen) {
    put("A.TXT", "a\r\n");
    open("A.TXT");
    // Only slot 1 is open, so 2 is within the table but unused, 0 and 51 lie just outside it, and
    // the last two are no numbers at all.
    for (const char* slot : {"0", "51", "2", "-1", "abc", ""}) {
        set("^FH0", slot);
        set("^LN0", "unchanged");
        run(textRead());
        EXPECT_EQ(outcome(), "103") << slot;
        run(textWrite("x"));
        EXPECT_EQ(outcome(), "103") << slot;
        run(binary(FILE_READ, "ANY.FMT"));
        EXPECT_EQ(outcome(), "103") << slot;
        EXPECT_EQ(var("^LN0"), "unchanged");
        // Close, seek and tell change nothing and report success.
        run(fileIcon(FILE_CLOSE, "", "^FH0"));
        EXPECT_EQ(outcome(), "0") << slot;
    }
    EXPECT_EQ(slurp("A.TXT"), "a\r\n");
    set("^FH0", "1");
    // Slot 1 still reads its first line, so none of the refused icons moved its position.
    run(textRead());
    EXPECT_EQ(var("^LN0"), "a");
}

TEST_F(DataFileTest, SetAndGetPosition) {
    open("A.TXT");
    EXPECT_EQ(tell(), 0);
    // The file is empty, yet 5 is accepted: a seek only stores the number, and its meaning is
    // settled by the next read or write.
    seek(5);
    EXPECT_EQ(tell(), 5);
    EXPECT_EQ(outcome(), "0");
    IconRecord icon = fileIcon(FILE_SEEK, "", "^FH0");
    set("^NP0", " 12");
    // The position may come from a variable, with blanks before the number; text that is no number
    // counts as 0.
    icon.posX = "^NP0";
    run(icon);
    EXPECT_EQ(tell(), 12);
    icon.posX = "x";
    run(icon);
    EXPECT_EQ(tell(), 0);
    // Slots outside the table have no position to give.
    set("^FH0", "77");
    set("^PS0", "none");
    icon = fileIcon(FILE_TELL, "", "^FH0");
    icon.posX = "^PS0";
    run(icon);
    EXPECT_EQ(var("^PS0"), "none");
    EXPECT_EQ(outcome(), "0");
}

TEST_F(DataFileTest, TextReadsLineByLineThenNoLine) {
    // The same three lines with full line ends, with the last end missing, and with carriage
    // returns alone; all must read alike.
    for (const std::string& file :
         {std::string("one\r\ntwo\r\nthree\r\n"), std::string("one\r\ntwo\r\nthree"),
          std::string("one\rtwo\rthree\r")}) {
        put("T.TXT", file);
        // Frees slot 1 for the next round. In the first round nothing is open yet, and closing
        // such a slot does no harm.
        run(fileIcon(FILE_CLOSE, "", "^FH0"));
        open("T.TXT");
        for (const char* want : {"one", "two", "three"}) {
            run(textRead());
            EXPECT_EQ(outcome(), "0");
            EXPECT_EQ(var("^LN0"), want);
        }
        EXPECT_EQ(tell(), 3);
        // A read past the last line gives 100 and leaves both the variable and the position as
        // they were, so a loop can't run on beyond the end.
        run(textRead());
        EXPECT_EQ(outcome(), "100");
        EXPECT_EQ(var("^LN0"), "three");
        EXPECT_EQ(tell(), 3);
    }
}

TEST_F(DataFileTest, TextReadTakesAtMost255BytesAndTheCodeAsStored) {
    put("T.TXT", std::string(300, 'x') + "\r\nnext\r\n");
    open("T.TXT");
    set("^CO0", "^QQ0");
    // "^LN0 and more": the variable is the first four characters, not expanded.
    run(textRead("^LN0 and more"));
    EXPECT_EQ(var("^LN0"), std::string(80, 'x')); // a variable holds 80
    // The rest of the 300-byte line must not turn up as a line of its own: the read steps over the
    // whole line, however little of it was kept.
    run(textRead());
    EXPECT_EQ(var("^LN0"), "next");
}

TEST_F(DataFileTest, TextWritesReplaceOrAppendTheLineAtThePosition) {
    struct Case {
        std::string file;
        int32_t position;
        std::string written;
    };
    // A position within the file replaces that line, and one at or past the end appends. Only the
    // written line gets a full line end; the others keep the one they had, so "a\rb\rc\r" at 1
    // becomes "a\rNEW\r\nc\r".
    const Case cases[] = {
        {"a\r\nb\r\nc\r\n", 1, "a\r\nNEW\r\nc\r\n"},
        {"a\r\nb\r\nc\r\n", 0, "NEW\r\nb\r\nc\r\n"},
        {"a\r\nb\r\nc\r\n", 2, "a\r\nb\r\nNEW\r\n"},
        {"a\r\nb\r\nc\r\n", 3, "a\r\nb\r\nc\r\nNEW\r\n"},
        {"a\r\nb\r\nc\r\n", 99, "a\r\nb\r\nc\r\nNEW\r\n"},
        // A last line without a line end is ended first.
        {"a\r\nb\r\nc", 3, "a\r\nb\r\nc\r\nNEW\r\n"},
        {"a\r\nb\r\nc", 2, "a\r\nb\r\nNEW\r\n"},
        {"", 0, "NEW\r\n"},
        {"", 5, "NEW\r\n"},
        // Carriage returns alone end lines too.
        {"a\rb\rc\r", 1, "a\rNEW\r\nc\r"},
        {"a\rb", 2, "a\rb\r\nNEW\r\n"},
        // A whole long line is replaced, not its first 255 bytes.
        {"a\r\n" + std::string(5000, 'L') + "\r\nz", 1, "a\r\nNEW\r\nz"},
    };
    for (const Case& c : cases) {
        put("W.TXT", c.file);
        run(fileIcon(FILE_CLOSE, "", "^FH0"));
        open("W.TXT");
        seek(c.position);
        run(textWrite("NEW"));
        EXPECT_EQ(outcome(), "0") << c.file << " @" << c.position;
        EXPECT_EQ(slurp("W.TXT"), c.written) << c.file << " @" << c.position;
        // The position goes up by one from where it was set, not from where the line landed: after
        // 99 in a file of three lines it is 100, not 4.
        EXPECT_EQ(tell(), c.position + 1);
        EXPECT_FALSE(workFileLeft());
    }
}

TEST_F(DataFileTest, TextWriteOfAnExpandedLineAfterAFileOfLinesWithoutEnd) {
    put("G.TXT", "first");
    open("G.TXT");
    set("^MS0", "Hello there");
    seek(1000);
    // The written text is expanded first. ^NA0 has no value here, so the line starts with the
    // colon.
    run(textWrite("^NA0: ^MS0"));
    EXPECT_EQ(slurp("G.TXT"), "first\r\n: Hello there\r\n");
}

TEST_F(DataFileTest, TextWriteKeepsTheFilesPermissions) {
    put("P.TXT", "a\r\n");
    // The text write goes through a work file, so the rights set here, group read among them, must
    // be carried over to the result.
    fs::permissions(work / "P.TXT",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    open("P.TXT");
    seek(1);
    run(textWrite("b"));
    EXPECT_EQ(fs::status(work / "P.TXT").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(DataFileTest, AWorkFileThatCannotBeMadeEndsInAnErrorAndTheFileIsKept) {
    put("K.TXT", "kept\r\n");
    open("K.TXT");
    // Node 3's work file name is taken by a directory.
    nodeNumber = 3;
    // A directory under the work file's name makes creating that file fail, whatever rights the
    // test runs with.
    fs::create_directories(work / workFileName(3));
    seek(1);
    run(textWrite("lost?"));
    EXPECT_EQ(outcome(), "5");
    EXPECT_EQ(slurp("K.TXT"), "kept\r\n");
    // Another node's work file is its own.
    nodeNumber = 4;
    run(textWrite("written"));
    EXPECT_EQ(outcome(), "0");
    EXPECT_EQ(slurp("K.TXT"), "kept\r\nwritten\r\n");
}

TEST_F(DataFileTest, TheWorkFileIsMadeBesideTheDataFile) {
    fs::create_directories(work / "DATA");
    put("DATA/G.TXT", "");
    // The backslash path must lead to the same file that put made with a forward slash.
    open("DATA\\G.TXT");
    // A directory of the working directory that could not hold it.
    fs::create_directories(work / workFileName(1));
    run(textWrite("line"));
    EXPECT_EQ(outcome(), "0");
    EXPECT_EQ(slurp("DATA/G.TXT"), "line\r\n");
}

TEST_F(DataFileTest, ASlotKeepsItsFileAfterAChangeOfDirectory) {
    fs::create_directories(work / "ELSEWHERE");
    put("G.TXT", "mine\r\n");
    open("G.TXT");
    // The name was relative when opened; if it were looked up again at each read, it would now be
    // sought in ELSEWHERE.
    run(fileIcon(FILE_CHDIR, "ELSEWHERE"));
    run(textRead());
    EXPECT_EQ(var("^LN0"), "mine");
}

TEST_F(DataFileTest, AFileGoneSinceTheOpenGivesItsErrorAndTheFlowGoesOn) {
    open("GONE.TXT");
    fs::remove(work / "GONE.TXT");
    EXPECT_EQ(run(textRead()), 7);
    EXPECT_EQ(outcome(), "2");
    // Open creates a missing file, but a write must not: the file stays gone and the outcome is
    // the same as for the read.
    EXPECT_EQ(run(textWrite("x")), 7);
    EXPECT_EQ(outcome(), "2");
    EXPECT_FALSE(exists("GONE.TXT"));
}

TEST_F(DataFileTest, AWriteWaitsForAnotherNodesLock) {
    put("L.TXT", "a\r\n");
    open("L.TXT");
    DosFile other;
    ASSERT_EQ(other.open((work / "L.TXT").string(), OpenMode::ReadWrite), DOS_OK);
    ASSERT_EQ(other.lock(LockKind::Exclusive), DOS_OK);
    const int64_t start = clock.monotonicMs();
    // The lock goes only when the fixture's clock reaches 3000 ms from here, so the write can
    // succeed only by waiting on that clock. Both handles belong to one process, so the lock has
    // to hold between handles and not just between processes.
    clock.schedule(3000, [&] { other.closeQuietly(); });
    seek(1);
    run(textWrite("b"));
    EXPECT_GE(clock.monotonicMs() - start, 3000);
    EXPECT_EQ(outcome(), "0");
    EXPECT_EQ(slurp("L.TXT"), "a\r\nb\r\n");
}

// Two processes append to one file at once, each through its own slot, as
// two nodes signing one guest book would. Every line must be there, whole.
TEST_F(DataFileTest, TwoWritersAppendingAtOnceLoseNoLine) {
    constexpr int LINES = 150;
    put("BOTH.TXT", "");
    open("BOTH.TXT");
    auto appendAll = [&](char who) {
        for (int i = 0; i < LINES; ++i) {
            // Past any end, so every write appends. A remembered line number would be wrong as
            // soon as the other process had added a line, and would replace that line instead.
            seek(INT32_MAX);
            // Writer and number make each line unique, and the forty letters at its end show a
            // line that was cut or mixed with another.
            run(textWrite(std::string(1, who) + std::to_string(i) + std::string(40, who)));
            if (outcome() != "0") return false;
        }
        return true;
    };
    // The file is opened before the fork, so both processes start with it in the same slot, each
    // with its own copy of the table.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Work file names go by node number, so the child needs another one than its parent.
        nodeNumber = 2;
        ::_exit(appendAll('b') ? 0 : 1);
    }
    // Not an ASSERT, so that the child is still waited for when the parent's writes fail.
    EXPECT_TRUE(appendAll('a'));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::string all = slurp("BOTH.TXT");
    std::set<std::string> lines;
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "a last line without its end";
        lines.insert(all.substr(at, end - at));
        at = end + 2;
    }
    // 150 lines from each writer make 300 different ones; a lost line lowers the count and a torn
    // one adds a stranger.
    EXPECT_EQ(lines.size(), 2u * LINES);
    for (char who : {'a', 'b'})
        for (int i = 0; i < LINES; ++i)
            EXPECT_TRUE(lines.count(std::string(1, who) + std::to_string(i) + std::string(40, who)))
                << who << i;
}

TEST_F(DataFileTest, BinaryRecordsOfNameAndLevel) {
    writeFile("DEF/USER.FMT",
              formatBytes("^NA0", 20, FIELD_STRING) + formatBytes("^SE0", 4, FIELD_SIGNED));
    open("SCORES.DAT");
    set("^NA0", "Alice Caller");
    set("^SE0", "30");
    run(binary(FILE_WRITE, "USER.FMT"));
    EXPECT_EQ(outcome(), "0");
    // One record is 25 bytes: a length byte and 20 for the name, then 4 for the level.
    EXPECT_EQ(tell(), 25);
    set("^NA0", "Bob");
    set("^SE0", "-7");
    run(binary(FILE_WRITE, "USER.FMT"));
    EXPECT_EQ(tell(), 50);

    // The name's length comes first (0x0C is 12) and zeros fill its 20 bytes, 8 after Alice Caller
    // and 17 after Bob. The level follows low byte first: 30 is 1E 00 00 00 and -7 is F9 FF FF FF.
    std::string want = std::string(1, '\x0C') + "Alice Caller" + std::string(8, '\0') +
                       std::string("\x1E\0\0\0", 4) + std::string(1, '\x03') + "Bob" +
                       std::string(17, '\0') + std::string("\xF9\xFF\xFF\xFF", 4);
    EXPECT_EQ(slurp("SCORES.DAT"), want);

    set("^NA0", "");
    set("^SE0", "0");
    // The position is in bytes here; the next record would start at 25, not at 1.
    seek(0);
    run(binary(FILE_READ, "USER.FMT"));
    EXPECT_EQ(outcome(), "0");
    EXPECT_EQ(var("^NA0"), "Alice Caller");
    // The codes are the caller's own: the record follows.
    EXPECT_EQ(user.name, "Alice Caller");
    EXPECT_EQ(user.level, 30);
    run(binary(FILE_READ, "USER.FMT"));
    EXPECT_EQ(var("^NA0"), "Bob");
    EXPECT_EQ(var("^SE0"), "-7");
    EXPECT_EQ(tell(), 50);
    // At the end: nothing assigned, and the outcome says so.
    run(binary(FILE_READ, "USER.FMT"));
    EXPECT_EQ(outcome(), "100");
    EXPECT_EQ(var("^NA0"), "Bob");
}

TEST_F(DataFileTest, BinarySkipsFieldsOfNoSizeAndRefusesANegativePosition) {
    // An unsigned field of 3 bytes has no width, so ^AA0 is passed over and ^BB0 takes the file's
    // first two bytes, 0x1234 or 4660. The ten bytes at the end are less than a format record and
    // add no field.
    writeFile("DEF/ODD.FMT", formatBytes("^AA0", 3, FIELD_UNSIGNED) +
                                 formatBytes("^BB0", 2, FIELD_UNSIGNED) +
                                 std::string(10, '\x01')); // a cut record at the end
    put("ODD.DAT", std::string("\x34\x12", 2));
    open("ODD.DAT");
    set("^AA0", "untouched");
    run(binary(FILE_READ, "ODD.FMT"));
    EXPECT_EQ(var("^AA0"), "untouched");
    EXPECT_EQ(var("^BB0"), "4660");
    EXPECT_EQ(tell(), 2);
    // The seek itself takes -1; it is the read and the write that refuse it with 25, and the file
    // stays as it was.
    seek(-1);
    run(binary(FILE_READ, "ODD.FMT"));
    EXPECT_EQ(outcome(), "25");
    run(binary(FILE_WRITE, "ODD.FMT"));
    EXPECT_EQ(outcome(), "25");
    EXPECT_EQ(slurp("ODD.DAT"), std::string("\x34\x12", 2));
}

TEST_F(DataFileTest, AMissingFormatFileStopsTheNode) {
    open("X.DAT");
    // A missing format file throws, where a missing data file only sets the outcome. The text must
    // name the module, the icon and the file, so that a designer can find the faulty icon.
    try {
        run(binary(FILE_READ, "NONE.FMT"));
        FAIL() << "no stop";
    } catch (const FatalStop& stop) {
        EXPECT_EQ(stop.text, "Module - GUEST.ZKM, Icon - 1 - File not found - NONE.FMT");
    }
}

TEST_F(DataFileTest, FormatFileFromThePackedModuleFile) {
    const std::string fmt = formatBytes("^HS0", 2, FIELD_UNSIGNED);
    // The format exists only inside the packed file, next to a module of one empty icon record, so
    // a right value proves it was read from there.
    std::vector<uint8_t> packed =
        buildPackedFile({PackItem{"GAME.ZKM", std::vector<uint8_t>(ICON_RECORD_SIZE, 0)},
                         PackItem{"HIGH.FMT", std::vector<uint8_t>(fmt.begin(), fmt.end())}});
    writeFile("MODULE/GAME.PAK", std::string(packed.begin(), packed.end()));
    files.currentPackedFile = "GAME.PAK";
    put("HIGH.DAT", std::string("\x10\x27", 2));
    open("HIGH.DAT");
    IconRecord read = binary(FILE_READ, "HIGH.FMT");
    // Without this option the format would be looked for as a file on its own, and the read would
    // stop the node as in the test before.
    read.options = OPT_IN_PACKED;
    run(read);
    EXPECT_EQ(outcome(), "0");
    // The bytes 10 27 are 0x2710 low byte first, which is 10000.
    EXPECT_EQ(var("^HS0"), "10000");
}

} // namespace
} // namespace zk::test
