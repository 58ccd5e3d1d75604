#include "common/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "common/block_io.h"
#include "common/stops.h"
#include "platform/dos_file.h"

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
    clock.schedule(3000, [&] { other.close(); });
    files.waitAccessible('W', "C:\\BBS\\USERS.ZK");
    EXPECT_GE(clock.monotonicMs() - t0, 3000);
    EXPECT_LT(clock.monotonicMs() - t0, 3200);
}

TEST_F(FilesTest, BlockTransfersStopWithTheFileName) {
    DosFile closed;
    std::array<uint8_t, 4> buf{};
    try {
        readBlockChecked(closed, 0, buf, "C:\\BBS\\USERS.ZK");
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

} // namespace
} // namespace zk
