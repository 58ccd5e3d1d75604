#include "common/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "common/block_io.h"
#include "common/stops.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/termination.h"
#include "tests/support/fake_clock.h"

namespace zk {
namespace {

class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zk-files-XXXXXX";
        root = mkdtemp(tmpl);
        table.drives['C'] = root;
        std::filesystem::create_directories(root + "/BBS/EMPTY");
        close(open((root + "/BBS/USERS.ZK").c_str(), O_CREAT | O_WRONLY, 0644));
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    std::string root;
    DriveTable table;
};

TEST_F(FilesTest, ExistenceTests) {
    DosPaths paths(table);
    FakeClock clock;
    FileUtil files(paths, clock);
    EXPECT_TRUE(files.directoryExists("C:\\BBS\\EMPTY")); // no files in it
    EXPECT_TRUE(files.directoryExists("c:\\bbs\\"));
    EXPECT_FALSE(files.directoryExists("C:\\BBS\\NOPE"));
    EXPECT_FALSE(files.directoryExists("C:\\BBS\\USERS.ZK"));
    EXPECT_TRUE(files.fileExists("C:\\BBS\\users.zk"));
    EXPECT_TRUE(files.fileExists("C:\\BBS\\EMPTY")); // any attribute is searched
    EXPECT_FALSE(files.fileExists("C:\\BBS\\NONE.ZK"));
}

TEST_F(FilesTest, MakeDirectoryPathCreatesEveryLevel) {
    DosPaths paths(table);
    FakeClock clock;
    FileUtil files(paths, clock);
    files.makeDirectoryPath("C:\\BBS\\MODULE\\SUB\\");
    EXPECT_TRUE(std::filesystem::is_directory(root + "/BBS/MODULE/SUB"));
    files.makeDirectoryPath("c:\\bbs\\module"); // existing, other case: nothing new
    EXPECT_FALSE(std::filesystem::exists(root + "/bbs"));
}

TEST_F(FilesTest, SharingWaitEndsWhenTheOtherNodeLetsGo) {
    DosPaths paths(table);
    FakeClock clock;
    FileUtil files(paths, clock);
    EXPECT_TRUE(files.fileAccessible('R', "C:\\BBS\\MISSING.ZK"));
    DosFile other;
    ASSERT_EQ(other.open(root + "/BBS/USERS.ZK", OpenMode::ReadWrite), 0);
    ASSERT_EQ(other.lock(LockKind::Shared), 0);
    EXPECT_TRUE(files.fileAccessible('R', "C:\\BBS\\USERS.ZK"));  // readers share
    EXPECT_FALSE(files.fileAccessible('W', "C:\\BBS\\USERS.ZK")); // a writer waits
    ASSERT_EQ(other.unlock(), 0);
    ASSERT_EQ(other.lock(LockKind::Exclusive), 0);
    EXPECT_FALSE(files.fileAccessible('r', "C:\\BBS\\USERS.ZK"));
    int64_t t0 = clock.monotonicMs();
    clock.schedule(3000, [&] { EXPECT_EQ(other.close(), DOS_OK); });
    files.waitAccessible('W', "C:\\BBS\\USERS.ZK");
    EXPECT_GE(clock.monotonicMs() - t0, 3000);
    EXPECT_LT(clock.monotonicMs() - t0, 3200);
}

// Asked to end while another process holds the file for ever: the sharing
// wait gives up at once (the pause no longer waits, so it would spin), and
// the lock after it tries for a bounded time, then reports a lock
// violation; a free lock is still granted, so the caller can be saved.
TEST_F(FilesTest, SharingAndLockWaitsEndWhenTerminationIsAsked) {
    struct Case {
        const char* name;
        bool held;
        bool askedBefore; // termination asked before the wait began
        int expected;
    };
    const Case cases[] = {
        {"held, asked before", true, true, DOS_LOCK_VIOLATION},
        {"held, asked during", true, false, DOS_LOCK_VIOLATION},
        {"free, asked before", false, true, DOS_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DosPaths paths(table);
        FakeClock clock;
        FileUtil files(paths, clock);
        DosFile other;
        ASSERT_EQ(other.open(root + "/BBS/USERS.ZK", OpenMode::ReadWrite), 0);
        if (c.held) {
            ASSERT_EQ(other.lock(LockKind::Exclusive), 0);
        }
        // Were it still waiting then, the holder lets go a minute on.
        clock.schedule(60000, [&] { EXPECT_EQ(other.unlock(), DOS_OK); });
        if (c.askedBefore) requestTermination();
        const int64_t t0 = clock.monotonicMs();
        if (c.askedBefore) files.waitAccessible('W', "C:\\BBS\\USERS.ZK");
        EXPECT_LT(clock.monotonicMs() - t0, 50);

        // In a thread, so that a wait that never ends fails the test.
        auto result = std::make_shared<std::promise<int>>();
        std::future<int> done = result->get_future();
        std::thread([result, path = root + "/BBS/USERS.ZK"] {
            DosFile mine;
            int err = mine.open(path, OpenMode::ReadWrite);
            result->set_value(err != DOS_OK ? err : mine.lock(LockKind::Exclusive));
        }).detach();
        if (!c.askedBefore) requestTermination();
        ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(done.get(), c.expected);
        clearTerminationRequest();
    }
}

TEST_F(FilesTest, BlockTransfersStopWithTheFileName) {
    DosFile closed;
    std::array<uint8_t, 4> buf{};
    try {
        (void)readBlockChecked(closed, 0, buf, "C:\\BBS\\USERS.ZK");
        FAIL();
    } catch (const FatalStop& f) {
        EXPECT_EQ(f.text, "File read fault - C:\\BBS\\USERS.ZK");
    }
    try {
        writeBlockChecked(closed, 0, buf, std::string(100, 'N'));
        FAIL();
    } catch (const FatalStop& f) {
        EXPECT_EQ(f.text, "File write fault - " + std::string(80, 'N'));
    }
    DosFile file;
    ASSERT_EQ(file.open(root + "/BBS/USERS.ZK", OpenMode::ReadWrite), 0);
    writeBlockChecked(file, 0, std::array<uint8_t, 3>{1, 2, 3}, "U");
    EXPECT_EQ(readBlockChecked(file, 0, buf, "U"), 3u); // short count at the end is fine
}

// Opening a FIFO without a writer, a device or a directory never waits;
// only a regular file opens as one.
TEST_F(FilesTest, OpensNeverBlockAndOnlyRegularFilesAreBoardFiles) {
    ASSERT_EQ(::mkfifo((root + "/BBS/PIPE").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", root + "/BBS/ZERO");
    DosPaths paths(table);
    struct Case {
        const char* name;
        FileKind kind;
        int openRegularResult;
    };
    const Case cases[] = {
        {"C:\\BBS\\USERS.ZK", FileKind::Regular, DOS_OK},
        {"C:\\BBS\\EMPTY", FileKind::Directory, DOS_ACCESS_DENIED},
        {"C:\\BBS\\PIPE", FileKind::Other, DOS_ACCESS_DENIED},
        {"C:\\BBS\\ZERO", FileKind::Other, DOS_ACCESS_DENIED},
        {"C:\\BBS\\NONE", FileKind::Missing, DOS_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        ResolvedPath p = paths.resolve(c.name);
        EXPECT_EQ(hostFileKind(p.host), c.kind) << c.name;
        DosFile f;
        EXPECT_EQ(openRegular(f, p, OpenMode::Read), c.openRegularResult) << c.name;
        EXPECT_EQ(f.isOpen(), c.openRegularResult == DOS_OK) << c.name;
    }
    // A plain open of the FIFO does not wait for a writer, nor does a read.
    DosFile pipe;
    ASSERT_EQ(pipe.open(root + "/BBS/PIPE", OpenMode::Read), DOS_OK);
    EXPECT_FALSE(pipe.isRegular());
    std::array<uint8_t, 8> buf{};
    size_t got = 99;
    (void)pipe.readAt(0, buf, got); // refused (no positions in a FIFO), but at once
    EXPECT_EQ(got, 0u);
    FakeClock clock;
    FileUtil files(paths, clock);
    EXPECT_TRUE(files.fileAccessible('W', "C:\\BBS\\PIPE"));
}

class TextListTest : public FilesTest {
  protected:
    void write(const std::string& bytes) {
        std::ofstream(root + "/BBS/LIST.ZK", std::ios::binary | std::ios::trunc) << bytes;
    }
    // The lines read; stops at the line `stopAt`.
    std::vector<std::string> lines(TextListRead& result, uint64_t maxBytes = TEXT_LIST_MAX_BYTES,
                                   const std::string& stopAt = "\x01") {
        DosPaths paths(table);
        std::vector<std::string> out;
        result = readTextList(
            paths, "C:\\BBS\\LIST.ZK",
            [&](std::string_view line) {
                out.emplace_back(line);
                return line == stopAt;
            },
            maxBytes);
        return out;
    }
};

TEST_F(TextListTest, LinesEndsAndTheStop) {
    using V = std::vector<std::string>;
    struct Case {
        std::string bytes;
        V expected;
    };
    const Case cases[] = {
        {"one\r\ntwo\nthree", V{"one", "", "two", "three"}},
        {"one\x1Atwo\n", V{"one"}},
        {std::string(300, 'x') + "\nnext", V{std::string(255, 'x'), "next"}},
        {"", V{}},
    };
    for (const Case& c : cases) {
        write(c.bytes);
        TextListRead r;
        EXPECT_EQ(lines(r), c.expected) << c.bytes.substr(0, 20);
        EXPECT_EQ(r, TextListRead::Done);
    }
    write("a\nSTOP\nb\n");
    TextListRead r;
    EXPECT_EQ(lines(r, TEXT_LIST_MAX_BYTES, "STOP"), (V{"a", "STOP"}));
}

TEST_F(TextListTest, ReadingStopsAtTheBound) {
    write("first\nsecond\nthird\n");
    TextListRead r;
    // The bound falls inside "second": what was read of it still counts.
    EXPECT_EQ(lines(r, 9), (std::vector<std::string>{"first", "sec"}));
    EXPECT_EQ(r, TextListRead::Cut);
}

TEST_F(TextListTest, ListThatIsNoRegularFileIsNotRead) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        TextListRead result;
    };
    const Case cases[] = {
        {"missing", [](const std::string&) {}, TextListRead::Missing},
        {"directory", [](const std::string& p) { std::filesystem::create_directory(p); },
         TextListRead::NotRegular},
        {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         TextListRead::NotRegular},
        {"endless device",
         [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
         TextListRead::NotRegular},
    };
    for (const Case& c : cases) {
        const std::string p = root + "/BBS/LIST.ZK";
        std::filesystem::remove_all(p);
        c.make(p);
        TextListRead r;
        EXPECT_TRUE(lines(r).empty()) << c.what;
        EXPECT_EQ(r, c.result) << c.what;
    }
}

} // namespace
} // namespace zk
