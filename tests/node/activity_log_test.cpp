/*
 * Checks how a log line is laid out, that the log appends such lines to ZELKOR.LOG in its start
 * directory, and that a failing close surfaces as a run-time error. A drive table maps C: to a
 * temporary directory, and a fake clock supplies the time stamps.
 */
#include "node/activity_log.h"
#include "platform/dos_error.h"
#include "platform/exit_chain.h"
#include "tests/support/failing_file.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zk {
namespace {

TEST(ActivityLog, LineFormat) {
    DateTime t{2026, 3, 5, 4, 9, 4, 3, 0};
    EXPECT_EQ(formatLogLine(t, "Zelkor Activated"), ">  5 Mar 2026  09:04:03   Zelkor Activated");
    EXPECT_EQ(formatLogLine(t, "Hi").find("Hi"), 26u);
    EXPECT_EQ(formatLogLine(t, ""), "");
    // The stamp takes 26 characters and the whole line stops at 255, so 229 of the 300 remain.
    EXPECT_EQ(formatLogLine(t, std::string(300, 'x')).size(), 255u);
    DateTime d{1999, 12, 31, 5, 23, 59, 59, 0};
    EXPECT_EQ(formatLogLine(d, "x"), "> 31 Dec 1999  23:59:59   x");
}

TEST(ActivityLog, AppendsLinesInTheStartDirectory) {
    char tmpl[] = "/tmp/zk-log-XXXXXX";
    std::string root = mkdtemp(tmpl);
    DriveTable table;
    table.drives['C'] = root;
    DosPaths paths(table);
    FakeClock clock({2026, 3, 5, 4, 9, 4, 3, 0});
    FileUtil files(paths, clock);
    ActivityLog log(paths, files, clock);
    log.startDir = "C:\\";
    // An empty text writes a bare line end without a stamp, which is why the expected file begins
    // with one.
    log.writeLog("");
    log.writeLog("one");
    // 61 seconds move the stamp from 09:04:03 to 09:05:04.
    clock.advanceMs(61000);
    log.writeLog("two");
    // In local mode nothing is written.
    log.localMode = true;
    log.writeLog("not written");
    std::ifstream in(root + "/ZELKOR.LOG", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "\r\n>  5 Mar 2026  09:04:03   one\r\n>  5 Mar 2026  09:05:04   two\r\n");
    std::filesystem::remove_all(root);
}

TEST(ActivityLog, ALineWhoseCloseFailsIsARunTimeError) {
    char tmpl[] = "/tmp/zk-log-XXXXXX";
    std::string root = mkdtemp(tmpl);
    DriveTable table;
    table.drives['C'] = root;
    DosPaths paths(table);
    FakeClock clock;
    FileUtil files(paths, clock);
    files.makeFile = failingFiles(FailingFile::Close, DOS_ACCESS_DENIED);
    ActivityLog log(paths, files, clock);
    log.startDir = "C:\\";
    try {
        log.writeLog("one");
        ADD_FAILURE() << "no run-time error";
    } catch (const RuntimeFault& f) {
        EXPECT_EQ(f.number, DOS_ACCESS_DENIED);
        EXPECT_EQ(f.where, "writing C:\\ZELKOR.LOG");
    }
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace zk
