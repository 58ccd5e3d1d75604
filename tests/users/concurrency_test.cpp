// Several real processes on one user file, as several nodes are.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <stdexcept>

#include "common/password.h"
#include "common/strings.h"
#include "users/user_file.h"
#include "users/user_session.h"
#include "users_fixture.h"

namespace zk {
namespace {

using test::BoardTest;
using test::userRecord;

// Runs body in a child process; the child's exit code is 0 when body
// returned, 1 when it threw.
pid_t spawn(const std::function<void()>& body) {
    // The child gets a copy of the fixture, so what it changes in users or config stays with it,
    // and only the files on disk are shared. A failed EXPECT in body would not reach the parent
    // either; body has to throw to report trouble.
    pid_t pid = fork();
    if (pid == 0) {
        int code = 0;
        try {
            body();
        } catch (...) {
            // Nothing may escape from here, or the child would unwind into the test runner and
            // carry on with the tests as a second copy of it.
            code = 1;
        }
        // Leaves without running exit handlers or static destructors and without flushing stdio
        // buffers, all of which the child shares in copy with the parent.
        _exit(code);
    }
    return pid;
}

// A child ended by a signal gives 128 plus the signal number, as shells do, so a kill can't be
// mistaken for the codes 0 and 1 of spawn.
int waitExit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The fields a writer sets all from one number, so a record mixed from two
// writes shows.
void stamp(UserRecord& u, int v) {
    // For 7 the texts are "h7", "a7", "p7" and "o7" with thirty dots, and the three numbers are 7.
    const std::string n = intToStr(v);
    u.handle = "h" + n;
    u.address = "a" + n;
    u.phone = "p" + n;
    u.other = "o" + n + std::string(30, '.');
    u.timeLeft = v;
    u.kbUp = v;
    u.filesDown = v;
    // Comes last, so that the encoded image holds the new fields.
    u.image = encodeUserRecord(u);
}

// The number a record was stamped with, or -1 when its fields disagree.
int stampOf(const UserRecord& u) {
    // A record that was never stamped counts as 0, but only if the address and the time are unset
    // as well; an empty handle beside a stamped field is a mixture.
    if (u.handle.empty()) return u.address.empty() && u.timeLeft == 0 ? 0 : -1;
    const int v = u.timeLeft;
    // Stamps a copy with the number found in timeLeft and compares the fields, so the naming
    // scheme stands in one place only.
    UserRecord expected = u;
    stamp(expected, v);
    bool whole = expected.handle == u.handle && expected.address == u.address &&
                 expected.phone == u.phone && expected.other == u.other && u.kbUp == v &&
                 u.filesDown == v;
    return whole ? v : -1;
}

class ConcurrencyTest : public BoardTest {
  protected:
    // Called inside the child, so each process has a UserFile of its own and not one inherited
    // through fork.
    UserFile file() { return UserFile(paths, config.systemPath, log); }
};

TEST_F(ConcurrencyTest, NodesRegisteringIdentifyingAndSavingAtOnce) {
    writeUsers({userRecord("Sysop", 100)});
    constexpr int NODES = 6;
    constexpr int SHARED = 30;
    constexpr int OWN = 15;
    std::vector<pid_t> pids;
    for (int node = 0; node < NODES; ++node) {
        pids.push_back(spawn([&, node] {
            // The users made here get no password and must all still be there at the end, so the
            // marking of passwordless records is turned off.
            config.markPasswordless = false;
            users = {};
            startSession();
            for (int round = 0; round < 2; ++round) {
                for (int k = 0; k < SHARED + OWN; ++k) {
                    // Everyone walks the shared names, each from another start.
                    const int i = (k + node * 7) % (SHARED + OWN);
                    // Numbers below 30 are names that all nodes use, the rest are the node's own.
                    // For node 1 and k = 25, i is 32, which gives "Node 1 user 2".
                    const std::string name =
                        i < SHARED ? "Shared " + intToStr(i)
                                   : "Node " + intToStr(node) + " user " + intToStr(i - SHARED);
                    identify(name);
                    // The added 1 keeps the stamp above 0 even for node 0, so a record that was
                    // registered but never saved can't pass the check below.
                    stamp(users.currentUser, 1000 * node + k + 1);
                    users.currentUser.image = encodeUserRecord(users.currentUser);
                    saveCurrentUser(users, ctx);
                }
            }
        }));
    }
    for (pid_t pid : pids)
        ASSERT_EQ(waitExit(pid), 0);

    std::map<std::string, int> seen;
    for (const UserRecord& u : readUsers()) {
        EXPECT_EQ(u.deleted, 0);
        ++seen[u.name];
        if (u.name != "Sysop") {
            EXPECT_GT(stampOf(u), 0) << u.name << " is not whole";
        }
    }
    // 1 + 30 + 6 * 15 = 121 names. A lost registration makes the count smaller, while a double one
    // shows in the counts per name.
    EXPECT_EQ(seen.size(), 1u + SHARED + NODES * OWN);
    for (const auto& [name, count] : seen)
        EXPECT_EQ(count, 1) << name << " was added more than once";
    // An append that was cut short or overlapped another would leave a size that is no multiple of
    // the record size.
    EXPECT_EQ(fileBytes("USERS.ZK").size() % USER_RECORD_SIZE, 0u);
}

TEST_F(ConcurrencyTest, TwoNodesRegisteringTheSameNewNamesKeepOneWholeRegistrationEach) {
    writeUsers({userRecord("Sysop", 100)});
    constexpr int NAMES = 20;
    std::vector<pid_t> pids;
    for (int node = 0; node < 2; ++node) {
        pids.push_back(spawn([&, node] {
            users = {};
            startSession();
            int32_t taken = 0;
            for (int i = 0; i < NAMES; ++i) {
                // As the identification icon: the last caller leaves first.
                if (!users.currentUser.name.empty()) endUserSession(users, ctx, taken);
                // This can run while the other node has registered a name but not yet saved its
                // password, which is the moment the test is after.
                markPasswordlessUsersDeleted(ctx);
                identify("Race " + intToStr(i));
                if (users.isNewUser) {
                    // The password and the city carry the same node number, so a record put
                    // together from both registrations can be recognised.
                    setUserPassword(users.currentUser, "pw" + intToStr(node), false);
                    users.currentUser.address = "city" + intToStr(node);
                    saveCurrentUser(users, ctx);
                } else if (!passwordMatches(users.currentUser.password, "", false)) {
                    // The empty answer does not open it: on as a guest.
                    users.currentUser.name.clear();
                    identifyUser(users, ctx, 1);
                }
            }
            // The loop ends a session only when the next name comes up, so the last one is ended
            // here.
            endUserSession(users, ctx, taken);
        }));
    }
    for (pid_t pid : pids)
        ASSERT_EQ(waitExit(pid), 0);

    // Deleted records may remain in the file; only live ones must be unique.
    std::map<std::string, std::vector<UserRecord>> live;
    for (const UserRecord& u : readUsers())
        if (!u.deleted) live[u.name].push_back(u);
    for (int i = 0; i < NAMES; ++i) {
        const std::string name = "Race " + intToStr(i);
        ASSERT_EQ(live[name].size(), 1u) << name;
        const UserRecord& u = live[name][0];
        // The password and the city come from the same registration.
        ASSERT_TRUE(u.address == "city0" || u.address == "city1") << name << " lost its city";
        // "city1" gives "1" after its first four characters, so "pw1" has to match.
        EXPECT_TRUE(passwordMatches(u.password, "pw" + u.address.substr(4), false)) << name;
    }
}

TEST_F(ConcurrencyTest, ReadModifyWriteUpdatesAreNeverLost) {
    writeUsers({userRecord("Sysop", 100), userRecord("Counter", 10), userRecord("Other", 10)});
    constexpr int N = 8;
    constexpr int M = 150;
    std::vector<pid_t> pids;
    for (int p = 0; p < N; ++p) {
        pids.push_back(spawn([&] {
            UserFile f = file();
            for (int i = 0; i < M; ++i) {
                bool counted = f.update("Counter", [](UserRecord& u) {
                    // The new value comes from the record handed to the callback. If that were
                    // read before the lock was taken, two processes could both turn 5 into 6 and
                    // one count would be lost.
                    stamp(u, u.timeLeft + 1);
                    u.filesUp = u.timeLeft;
                });
                // Rewrites of another record at the same time.
                bool other = f.update("Other", [&](UserRecord& u) { stamp(u, i + 1); });
                if (!counted || !other) throw std::runtime_error("a record went missing");
            }
        }));
    }
    for (pid_t pid : pids)
        ASSERT_EQ(waitExit(pid), 0);
    auto records = readUsers();
    ASSERT_EQ(records.size(), 3u);
    // 8 processes with 150 updates each must give exactly 1200.
    EXPECT_EQ(records[1].timeLeft, N * M);
    EXPECT_EQ(stampOf(records[1]), N * M);
    EXPECT_EQ(records[1].filesUp, N * M);
    // Which process wrote last is not known, so only the wholeness of this record can be checked.
    EXPECT_GT(stampOf(records[2]), 0);
    EXPECT_EQ(records[0].name, "Sysop");
}

TEST_F(ConcurrencyTest, ANodeKilledWhileWritingLeavesEveryRecordWhole) {
    constexpr int WRITERS = 4;
    std::vector<UserRecord> start = {userRecord("Sysop", 100), userRecord("Shared", 10)};
    for (int w = 0; w < WRITERS; ++w)
        start.push_back(userRecord("Writer " + intToStr(w), 10));
    writeUsers(start);

    for (int round = 0; round < 3; ++round) {
        std::vector<pid_t> pids;
        std::vector<int> pipes;
        for (int w = 0; w < WRITERS; ++w) {
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            pids.push_back(spawn([&, w, fds] {
                close(fds[0]);
                UserFile f = file();
                UserLookup found = f.find("Writer " + intToStr(w));
                UserRecord own = found.record;
                // Runs until the parent kills it. Any return ends the child with 0, which the
                // parent's check for a kill then reports.
                for (int v = 1;; ++v) {
                    stamp(own, v);
                    if (f.save(own, found.claim) != SaveOutcome::Saved) return;
                    // The last digit tells the writer: v = 12 from writer 3 is stamped 123.
                    if (!f.update("Shared", [&](UserRecord& u) { stamp(u, v * 10 + w); }))
                        throw std::runtime_error("Shared went missing");
                    // Every seventh pass adds a record, so a kill may also land while the file is
                    // growing.
                    if (v % 7 == 0)
                        f.findOrAdd("New " + intToStr(w) + " " + intToStr(round) + " " +
                                        intToStr(v),
                                    userRecord("New " + intToStr(w) + " " + intToStr(round) + " " +
                                                   intToStr(v),
                                               10));
                    // Tell the parent how far we got.
                    if (v % 20 == 0 && write(fds[1], "x", 1) != 1) return;
                }
            }));
            // Has to happen before the next fork. With no other holder of the write end, a writer
            // that stops early makes the parent's read return 0 instead of blocking for good.
            close(fds[1]);
            pipes.push_back(fds[0]);
        }
        // Let each writer get some way (more each round), then kill it.
        for (int w = 0; w < WRITERS; ++w) {
            char c;
            // Reads round * 3 + w + 1 bytes, one for every 20 passes. Writer 0 in round 0 is
            // killed after at least 20 passes, writer 3 in round 2 after at least 200.
            for (int k = 0; k <= round * 3 + w; ++k)
                ASSERT_EQ(read(pipes[w], &c, 1), 1);
            kill(pids[w], SIGKILL);
        }
        for (int w = 0; w < WRITERS; ++w) {
            EXPECT_EQ(waitExit(pids[w]), 128 + SIGKILL);
            close(pipes[w]);
        }

        ASSERT_EQ(fileBytes("USERS.ZK").size() % USER_RECORD_SIZE, 0u);
        std::set<std::string> names;
        for (const UserRecord& u : readUsers()) {
            EXPECT_TRUE(names.insert(u.name).second) << u.name << " twice";
            // 0 is allowed because the added "New" records are never stamped.
            EXPECT_GE(stampOf(u), 0) << u.name << " mixes two writes";
        }
        EXPECT_EQ(readUsers()[0].name, "Sysop");
    }
}

} // namespace
} // namespace zk
