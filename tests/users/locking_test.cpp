// Which user file operations wait for another node's lock: a search waits
// for no reader, and a write of one record for no write of another.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include "common/password.h"
#include "platform/dos_file.h"
#include "users/user_file.h"
#include "users/user_session.h"
#include "users_fixture.h"

namespace zk {
namespace {

using test::BoardTest;
using test::userRecord;

// Long enough for any of these operations on a three-record file; they
// either finish well within it or wait until the lock is let go.
constexpr auto BOUND = std::chrono::seconds(10);

class UserLockingTest : public BoardTest {
  protected:
    UserLockingTest() {
        UserRecord eve = userRecord("Eve", 20);
        eve.password = hashPassword("pw", false);
        eve.image = encodeUserRecord(eve);
        UserRecord kim = userRecord("Kim", 20);
        kim.password = hashPassword("pw", false);
        kim.image = encodeUserRecord(kim);
        UserRecord sysop = userRecord("Sysop", 100);
        sysop.password = hashPassword("kiwi", false);
        sysop.image = encodeUserRecord(sysop);
        writeUsers({sysop, eve, kim});
    }
};

TEST_F(UserLockingTest, SearchesWaitForNoReaderAndRecordWritesForNoOtherRecord) {
    enum class Held { WholeShared, SysopRecord };
    struct Case {
        const char* what;
        Held held;
        std::function<void()> before; // with no lock held
        std::function<void()> run;
    };
    const Case cases[] = {
        {"identifying a known caller while another node reads", Held::WholeShared, [] {},
         [this] { identify("Eve"); }},
        {"deleting passwordless records (none) while another node reads", Held::WholeShared, [] {},
         [this] { EXPECT_EQ(markPasswordlessUsersDeleted(ctx), 0); }},
        {"saving Kim while another node writes the Sysop's record", Held::SysopRecord,
         [this] { identify("Kim"); },
         [this] {
             users.currentUser.phone = "555";
             saveCurrentUser(users, ctx);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        users = {};
        startSession();
        c.before();
        DosFile other;
        ASSERT_EQ(other.open(hostFile("USERS.ZK"), OpenMode::ReadWrite), 0);
        if (c.held == Held::WholeShared)
            ASSERT_EQ(other.lock(LockKind::Shared), 0);
        else
            ASSERT_EQ(other.lockRange(LockKind::Exclusive, 0, USER_RECORD_SIZE), 0);
        auto done = std::async(std::launch::async, c.run);
        const bool waited = done.wait_for(BOUND) != std::future_status::ready;
        ASSERT_EQ(other.unlock(), 0);
        done.get();
        EXPECT_FALSE(waited) << "it waited for the other node's lock";
    }
    EXPECT_EQ(readUsers()[2].phone, "555");
}

} // namespace
} // namespace zk
