/*
 * Tests waiting, logging and kill requests against a fake clock and a temporary directory. The
 * wait and text-parsing functions are checked alone first; the fixture then maps drive C to a
 * fresh directory and passes whole icon records to runSystemAction. Its records carry next = 4, so
 * a returned 4 means that the flow goes on, even when the action had nothing valid to do. Effects
 * are read back from the clock, the recorded log lines and the NODE files on disk.
 */
#include "icons/icon_system.h"

#include "engine/flow.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/termination.h"
#include "script/variables.h"
#include "tests/script/script_fixture.h"
#include "tests/support/fake_clock.h"

namespace zk {
namespace {

// A file that can't be opened reads as an empty string, so a missing file fails the comparison
// instead of throwing.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

const std::string KILL = std::string(KILL_LINE) + "\r\n";

TEST(WaitHundredths, WaitsWhatItIsAskedOnTheClock) {
    struct Case {
        int32_t count;
        int64_t ms;
    };
    // Counts are hundredths of a second, so 150 lasts 1500 ms. Zero and negative counts take no
    // time, and the two largest need a 64-bit product: 2,000,000,000 * 10 doesn't fit in 32 bits.
    for (const Case& c :
         {Case{150, 1500}, Case{1, 10}, Case{0, 0}, Case{-5, 0}, Case{INT32_MIN, 0},
          Case{2'000'000'000, 20'000'000'000}, Case{INT32_MAX, int64_t{INT32_MAX} * 10}}) {
        FakeClock clock;
        int64_t start = clock.monotonicMs();
        waitHundredths(clock, c.count);
        EXPECT_EQ(clock.monotonicMs() - start, c.ms) << c.count;
        // One wait in the primitive, not a loop of small ones.
        EXPECT_LE(clock.waitCalls, 1) << c.count;
    }
}

TEST(WaitHundredths, CrossingMidnightLastsTheGivenTime) {
    // Starts in the last second of the 21st, so three seconds end on the 22nd. The length is
    // measured on the monotonic clock, which a change of date doesn't disturb.
    FakeClock clock({2026, 12, 21, 1, 23, 59, 59, 50});
    int64_t start = clock.monotonicMs();
    waitHundredths(clock, 300);
    EXPECT_EQ(clock.monotonicMs() - start, 3000);
    EXPECT_EQ(clock.now().day, 22);
}

TEST(WaitHundredths, EndsEarlyWhenTheWatchSaysSo) {
    FakeClock clock;
    bool killed = false;
    clock.schedule(5000, [&] { killed = true; });
    int64_t start = clock.monotonicMs();
    WaitWatch watch;
    // The flag turns true at 5000 ms, far short of the 20,000,000 seconds asked for, so the wait
    // has to consult endWait while it is under way.
    watch.endWait = [&] { return killed; };
    waitHundredths(clock, 2'000'000'000, watch);
    EXPECT_EQ(clock.monotonicMs() - start, 5000);
}

TEST(WaitHundredths, EndsWhenTheNodeIsAskedToStop) {
    FakeClock clock;
    clock.schedule(5000, [] { requestTermination(); });
    int64_t start = clock.monotonicMs();
    waitHundredths(clock, 2'000'000'000);
    // The request outlives this clock; left set, it would cut short the waits of later tests.
    clearTerminationRequest();
    EXPECT_EQ(clock.monotonicMs() - start, 5000);
}

TEST(SystemIconText, WaitCountAndKillTarget) {
    EXPECT_EQ(waitCount("150"), 150);
    EXPECT_EQ(waitCount("  150"), 150);
    EXPECT_EQ(waitCount("-20"), -20);
    EXPECT_EQ(waitCount("abc"), 0);
    EXPECT_EQ(waitCount(""), 0);
    // Too large for int32_t: the count becomes 0, not the nearest value that fits.
    EXPECT_EQ(waitCount("99999999999"), 0);
    EXPECT_EQ(killTargetNode("3"), 3);
    EXPECT_EQ(killTargetNode(" 03 "), 3);
    EXPECT_FALSE(killTargetNode("0"));
    EXPECT_FALSE(killTargetNode("70000"));
    EXPECT_FALSE(killTargetNode("../x"));
    EXPECT_FALSE(killTargetNode(""));
    EXPECT_EQ(nodeMessageFileName("C:\\BBS\\", 12), "C:\\BBS\\NODE.12");
}

class SystemIconTest : public test::ScriptTest {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zk-sysicon-XXXXXX";
        root = mkdtemp(tmpl);
        table.drives['C'] = root;
        paths = DosPaths(table);
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // posX carries the operand of a wait or a kill, as a number or a variable code; text is the
    // line to log.
    IconRecord icon(uint8_t subtype, std::string posX, std::string text = "") {
        IconRecord r;
        r.type = ICON_SYSTEM;
        r.subtype = subtype;
        r.posX = std::move(posX);
        r.text = std::move(text);
        r.separator = ' ';
        r.next = 4;
        return r;
    }

    std::string root;
    DriveTable table;
    DosPaths paths;
    RecordingLog log;
    FileUtil files{paths, clock};
    std::string programDir = "C:\\";
    SystemIconParts sctx{ctx, log, clock, files, programDir, {}};
};

TEST_F(SystemIconTest, WaitTakesItsCountFromAVariable) {
    assignVariable(ctx, "^WT0", ' ', "250");
    int64_t start = clock.monotonicMs();
    EXPECT_EQ(runSystemAction(sctx, icon(SYSTEM_WAIT, "^WT0")), 4);
    EXPECT_EQ(clock.monotonicMs() - start, 2500);
    // "soon" is no number, so it counts as 0 and the clock stands still.
    start = clock.monotonicMs();
    EXPECT_EQ(runSystemAction(sctx, icon(SYSTEM_WAIT, "soon")), 4);
    EXPECT_EQ(clock.monotonicMs(), start);
}

TEST_F(SystemIconTest, LogLineIsExpanded) {
    // The digit picks a word: ^NA0 is the whole value, ^NA1 its first word, here "John".
    assignVariable(ctx, "^NA0", ' ', "John Smith");
    EXPECT_EQ(runSystemAction(sctx, icon(SYSTEM_LOG, "", "^NA1 read the news")), 4);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "John read the news");
}

TEST_F(SystemIconTest, KillLineIsAppendedAfterATextMessage) {
    {
        // The inner block closes the stream, so the message is on disk before the kill line is
        // appended.
        std::ofstream out(root + "/NODE.2", std::ios::binary);
        out << "Hello from node 1\r\n";
    }
    assignVariable(ctx, "^TN0", ' ', "2");
    EXPECT_EQ(runSystemAction(sctx, icon(SYSTEM_KILL_NODE, "^TN0")), 4);
    EXPECT_EQ(slurp(root + "/NODE.2"), "Hello from node 1\r\n" + KILL);
    // A node that has no message file yet gets one.
    EXPECT_EQ(runSystemAction(sctx, icon(SYSTEM_KILL_NODE, "3")), 4);
    EXPECT_EQ(slurp(root + "/NODE.3"), KILL);
}

TEST_F(SystemIconTest, KillOfANameThatIsNoNodeNumberWritesNothing) {
    assignVariable(ctx, "^TN0", ' ', "..\\..\\etc\\passwd");
    EXPECT_EQ(runSystemAction(sctx, icon(SYSTEM_KILL_NODE, "^TN0")), 4);
    // The directory must stay empty: the value is turned down before a file name is made from it,
    // and one log line is the only trace.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root),
                            std::filesystem::directory_iterator()),
              0);
    ASSERT_EQ(log.lines.size(), 1u);
}

TEST_F(SystemIconTest, UnknownSubtypeOnlyContinues) {
    EXPECT_EQ(runSystemAction(sctx, icon(9, "3", "text")), 4);
    EXPECT_TRUE(log.lines.empty());
}

// Two node processes sending kill requests to the same node at once: every
// line arrives whole.
TEST_F(SystemIconTest, TwoProcessesAppendWholeLines) {
    constexpr int PER_PROCESS = 200;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    const std::string name = "C:\\NODE.5";
    if (child == 0) {
        FakeClock childClock;
        FileUtil childFiles(paths, childClock);
        for (int i = 0; i < PER_PROCESS; ++i)
            appendKillRequest(childFiles, name);
        // _exit ends the child without exit handlers or flushing copied buffers. Returning instead
        // would run the fixture's TearDown and delete root while the parent still writes there.
        _exit(0);
    }
    for (int i = 0; i < PER_PROCESS; ++i)
        appendKillRequest(files, name);
    int status = 0;
    // The child has to be finished before the file is read, or some of its 200 lines could be
    // missing.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string all = slurp(root + "/NODE.5");
    std::string expected;
    // Both processes write the same line, so their order doesn't matter: the file must equal 400
    // copies, and a torn or lost line breaks the match.
    for (int i = 0; i < 2 * PER_PROCESS; ++i)
        expected += KILL;
    EXPECT_EQ(all, expected);
}

} // namespace
} // namespace zk
