/*
 * Checks the status file that all nodes share: a 4-byte time stamp followed by one 108-byte record
 * for each node number. The fixture maps drive C to a fresh temporary directory, so what a
 * NodeStatusFile writes to C:\NODES.ZK can be read back as raw bytes from the host's file. The
 * tests go from one process under a fake clock, through twenty processes growing the file
 * together, to file calls that fail while it grows. Throughout, a node may add missing records and
 * rewrite its own, but must leave the others' as they are.
 */
#include "node/node_status.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/codec.h"
#include "platform/dos_error.h"
#include "platform/exit_chain.h"
#include "tests/support/failing_file.h"
#include "tests/support/fake_clock.h"

namespace zk {
namespace {

class NodeStatusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/zk-nodes-XXXXXX";
        root = mkdtemp(tmpl);
        table.drives['C'] = root;
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    // Opens the file anew on each call, so a test sees the bytes as they are now. A missing file
    // gives an empty string.
    std::string file() {
        std::ifstream in(root + "/NODES.ZK", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // n counts from 1: node 3's record starts at 4 + 2 * 108 = 220 and ends at 328. The bytes must
    // reach that far, since subspan does not check, so the tests assert the size first.
    NodeRecord recordOf(const std::string& bytes, int n) {
        auto span =
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        return decodeNodeRecord(span.subspan(4 + (n - 1) * 108, 108));
    }
    std::string root;
    DriveTable table;
};

// Both values fit (month * 31 + day) * 86400 + seconds of the day: 403 * 86400 + 86399 = 34905599
// and 32 * 86400 = 2764800. No year goes in, so the stamp drops at the new year.
TEST(NodeRecordStamp, TurnOfTheYear) {
    EXPECT_EQ(nodeUpdateStamp(12, 31, 23, 59, 59), 34905599);
    EXPECT_EQ(nodeUpdateStamp(1, 1, 0, 0, 0), 2764800);
}

TEST_F(NodeStatusTest, FirstNodeMakesOneRecordAndLaterNodesAddFillers) {
    DosPaths paths(table);
    FakeClock clock({2026, 12, 31, 0, 23, 59, 59, 0});
    NodeStatusFile node1(paths, clock);
    node1.systemPath = "C:\\";
    node1.nodeRecord() = {1, "Ann Smith", "Town", 30, ACTIVITY_BROWSING};
    node1.writeNodeStatus();
    std::string bytes = file();
    ASSERT_EQ(bytes.size(), 112u);
    // The stamp is the one for 31 December 23:59:59, the time the fake clock was given.
    EXPECT_EQ(codec::getI32({reinterpret_cast<const uint8_t*>(bytes.data()), 4}, 0), 34905599);
    EXPECT_EQ(recordOf(bytes, 1).userName, "Ann Smith");

    NodeStatusFile node3(paths, clock);
    node3.systemPath = "C:\\";
    node3.nodeNumber = 3;
    node3.nodeRecord() = {1, "", "", 5, ACTIVITY_IDENTIFYING};
    // The file holds one record and node 3 needs the third place, so a filler for node 2 has to be
    // written as well, or the gap would hold no valid record.
    node3.writeNodeStatus();
    bytes = file();
    ASSERT_EQ(bytes.size(), 4u + 3 * 108);
    EXPECT_EQ(recordOf(bytes, 1).city, "Town"); // untouched
    NodeRecord filler = recordOf(bytes, 2);
    EXPECT_EQ(filler.inSession, 0);
    EXPECT_EQ(filler.activity, "Waiting for a call");
    EXPECT_EQ(recordOf(bytes, 3).activity, "Identifying");

    // Clears the name and level in node 1's own record. The file must neither shrink nor lose node
    // 3's record.
    node1.markWaiting();
    bytes = file();
    EXPECT_EQ(bytes.size(), 4u + 3 * 108);
    EXPECT_EQ(recordOf(bytes, 1).userName, "");
    EXPECT_EQ(recordOf(bytes, 1).level, 0);
    EXPECT_EQ(recordOf(bytes, 3).level, 5);
}

TEST_F(NodeStatusTest, NodesStartingTogetherKeepEachOthersRecords) {
    // Twenty processes, nodes 1..20, all growing a new file at once.
    std::vector<pid_t> kids;
    for (int n = 1; n <= 20; ++n) {
        pid_t pid = fork();
        // The child builds its own objects after the fork, so the processes share nothing but the
        // file.
        if (pid == 0) {
            DosPaths paths(table);
            RealClock clock;
            NodeStatusFile node(paths, clock);
            node.systemPath = "C:\\";
            node.nodeNumber = n;
            node.nodeRecord() = {1, "User " + std::to_string(n), "", n, ACTIVITY_BROWSING};
            for (int i = 0; i < 20; ++i)
                node.writeNodeStatus();
            // Leaves without returning into the test. Otherwise the child would go on forking in
            // this loop, and its TearDown would delete the directory under the other processes.
            _exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t k : kids) {
        int status = 0;
        waitpid(k, &status, 0);
        // An uncaught error in a child ends it by a signal, which WIFEXITED reports as false.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string bytes = file();
    ASSERT_EQ(bytes.size(), 4u + 20 * 108);
    // A filler written over a record that another node had just added would show here as an empty
    // name and the wrong level.
    for (int n = 1; n <= 20; ++n) {
        EXPECT_EQ(recordOf(bytes, n).userName, "User " + std::to_string(n));
        EXPECT_EQ(recordOf(bytes, n).level, n);
    }
}

TEST_F(NodeStatusTest, GrowingStopsWhenTheLockOrTheSizeFails) {
    struct Case {
        const char* what;
        FailingFile::Call call; // the size's second look is the one under the lock
        int number;
        std::string where;
    };
    for (const Case& c : {
             Case{"lock refused", FailingFile::Lock, DOS_LOCK_VIOLATION, "locking C:\\NODES.ZK"},
             Case{"size under the lock", FailingFile::SecondSize, DOS_INVALID_HANDLE,
                  "reading the size of C:\\NODES.ZK"},
         }) {
        SCOPED_TRACE(c.what);
        // Each case grows its own file from nothing, with file calls that work, before the failing
        // ones are put in.
        std::filesystem::remove(root + "/NODES.ZK");
        DosPaths paths(table);
        FakeClock clock({2026, 6, 1, 0, 12, 0, 0, 0});
        for (int n = 1; n <= 2; ++n) {
            NodeStatusFile node(paths, clock);
            node.systemPath = "C:\\";
            node.nodeNumber = n;
            node.nodeRecord() = {1, "User " + std::to_string(n), "", n, ACTIVITY_BROWSING};
            node.writeNodeStatus();
        }
        const std::string before = file();
        ASSERT_EQ(before.size(), 4u + 2 * 108);

        // Node 3's record starts right at the end of the file: writing it
        // grows the file as much as node 4's fillers do.
        for (int number : {3, 4}) {
            SCOPED_TRACE(number);
            NodeStatusFile grower(paths, clock);
            grower.systemPath = "C:\\";
            grower.nodeNumber = number;
            // Only the growing node gets the failing file; the two records before it were written
            // normally.
            grower.makeFile = failingFiles(c.call, c.number);
            try {
                // The fault must come out of the call with the DOS error number and the operation
                // that failed, not be swallowed.
                grower.writeNodeStatus();
                ADD_FAILURE() << "no run-time error";
            } catch (const RuntimeFault& f) {
                EXPECT_EQ(f.number, c.number);
                EXPECT_EQ(f.where, c.where);
            }
            // Nothing written: not over the other nodes, not at a guessed place.
            EXPECT_EQ(file(), before);
        }
    }
}

} // namespace
} // namespace zk
