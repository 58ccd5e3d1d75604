/*
 * Tests USERS.ZK through whole caller sessions on a scratch board: start, identify, change, save
 * and end. The usual pattern writes known records, runs those steps in that order and decodes the
 * file again, because the record in memory and the one on disk may differ until a save. Several
 * tests add an OtherNode on the same files to play out two nodes that hold one record. Some later
 * tests work on UserFile directly or make the file unusable, and expect a fault in place of a
 * silent change.
 */
#include "users/user_session.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "common/password.h"
#include "common/stops.h"
#include "platform/dos_error.h"
#include "platform/exit_chain.h"
#include "tests/support/failing_file.h"
#include "users/limits.h"
#include "users/user_file.h"
#include "users_fixture.h"

namespace zk {
namespace {

using test::BoardTest;
using test::userRecord;

class UserFileTest : public BoardTest {};

TEST_F(UserFileTest, FreshInstallationGetsTheSysopRecord) {
    ensureUserFile(ctx, "kiwi");
    const std::string bytes = fileBytes("USERS.ZK");
    ASSERT_EQ(bytes.size(), 325u);
    auto users = readUsers();
    EXPECT_EQ(users[0].name, "Sysop");
    EXPECT_EQ(users[0].level, 100);
    EXPECT_EQ(users[0].terminal, 1);
    EXPECT_TRUE(isHashedPassword(users[0].password));
    // Letter case does not count here: the password was given as kiwi and is matched as KIWI.
    EXPECT_TRUE(passwordMatches(users[0].password, "KIWI", false));
    EXPECT_EQ(bytes.find("kiwi"), std::string::npos);
    EXPECT_EQ(bytes.find("KIWI"), std::string::npos);

    // An existing file is left alone.
    writeUsers({userRecord("Anna", 20)});
    ensureUserFile(ctx, "kiwi");
    ASSERT_EQ(readUsers().size(), 1u);
    EXPECT_EQ(readUsers()[0].name, "Anna");
}

TEST_F(UserFileTest, NewKnownAndDeletedNames) {
    UserRecord gone = userRecord("Bob", 50);
    gone.deleted = 1;
    gone.image = encodeUserRecord(gone);
    writeUsers({userRecord("Sysop", 100), gone, userRecord("bob", 20)});
    // Bytes 325 to 649 are the second record, kept to compare after the save.
    const std::string goneBytes = fileBytes("USERS.ZK").substr(325, 325);
    startSession();

    identify("Bob");
    EXPECT_TRUE(users.isNewUser);
    EXPECT_EQ(slot(BuiltIn::NU), "Y");
    EXPECT_EQ(users.currentUser.level, 10);
    EXPECT_EQ(users.currentUserRecord, 0) << "adding a user leaves the record number";
    auto file = readUsers();
    ASSERT_EQ(file.size(), 4u);
    EXPECT_EQ(file[3].name, "Bob");
    EXPECT_EQ(file[3].level, 10);
    EXPECT_EQ(file[3].deleted, 0);

    // The save goes to the new record; the deleted one keeps every byte.
    users.currentUser.handle = "Bobby";
    // Two records now bear the name Bob; the save must pass over the deleted one at index 1 and
    // reach index 3.
    saveCurrentUser(users, ctx);
    EXPECT_EQ(readUsers()[3].handle, "Bobby");
    EXPECT_EQ(fileBytes("USERS.ZK").substr(325, 325), goneBytes);

    // Letter case makes another user.
    identify("bob");
    EXPECT_FALSE(users.isNewUser);
    EXPECT_EQ(slot(BuiltIn::NU), "N");
    // Record numbers count from 1 here: bob is the third record, at index 2 of the file.
    EXPECT_EQ(users.currentUserRecord, 3);
    EXPECT_EQ(users.currentUser.level, 20);

    // The empty name is a guest with the caller's terminal.
    identify("", 2);
    EXPECT_EQ(slot(BuiltIn::NU), "?");
    EXPECT_EQ(users.currentUser.level, 5);
    EXPECT_EQ(users.currentUser.terminal, 2);
    // A guest is not added to the file, which stays at four records.
    EXPECT_EQ(readUsers().size(), 4u);
}

TEST_F(UserFileTest, Expiry) {
    // A date counts as year * 365 + month * 30 + day, and a user expires only when that sum is
    // below today's 9490 + 90 + 5 = 9585. So 4 March gives 9584 and has expired, 5 March gives
    // 9585 and has not, and the impossible 31 February gives 9581 and has.
    struct Case {
        uint16_t day, month, year;
        bool expired;
    };
    // Today is 5 March 2026; months count 30 days.
    const Case cases[] = {
        {4, 3, 26, true},  {5, 3, 26, false},
        {6, 3, 26, false}, {31, 2, 26, true}, // 26*365+60+31 < 26*365+90+5
        {1, 1, 27, false}, {0, 0, 0, false},  // no expiry
    };
    for (const Case& c : cases) {
        UserRecord u = userRecord("Carl", 40);
        u.expiryDay = c.day;
        u.expiryMonth = c.month;
        u.expiryYear = c.year;
        u.image = encodeUserRecord(u);
        writeUsers({userRecord("Sysop", 100), u});
        // State from the case before is dropped, so each caller is identified as if the node had
        // just started.
        users = {};
        startSession();
        identify("Carl");
        EXPECT_EQ(users.currentUser.level, c.expired ? 10 : 40) << c.day << "." << c.month;
        EXPECT_EQ(users.currentUser.expiryDay, c.expired ? 0 : c.day);
        // The file keeps the old values until the next save.
        EXPECT_EQ(readUsers()[1].level, 40);
        saveCurrentUser(users, ctx);
        EXPECT_EQ(readUsers()[1].level, c.expired ? 10 : 40);
        EXPECT_EQ(readUsers()[1].expiryDay, c.expired ? 0 : c.day);
    }
}

TEST_F(UserFileTest, CallerValuesAtLogIn) {
    UserRecord u = userRecord("Dora Day", 40);
    u.handle = "DD";
    u.address = "Leeds";
    u.phone = "555-1234";
    u.birthDay = 5;
    u.birthMonth = 3;
    u.birthYear = 70;
    u.filesUp = 7;
    u.kbDown = 1234;
    u.other = "note";
    u.terminal = 2;
    u.password = hashPassword("pw", false);
    u.image = encodeUserRecord(u);
    writeUsers({userRecord("Sysop", 100), u});
    startSession();
    identify("Dora Day");
    EXPECT_EQ(slot(BuiltIn::NA), "Dora Day");
    EXPECT_EQ(slot(BuiltIn::HA), "DD");
    EXPECT_EQ(slot(BuiltIn::AD), "Leeds");
    EXPECT_EQ(slot(BuiltIn::PH), "555-1234");
    EXPECT_EQ(slot(BuiltIn::BR), "05-03-70");
    EXPECT_EQ(slot(BuiltIn::OT), "note");
    EXPECT_EQ(slot(BuiltIn::FU), "7");
    EXPECT_EQ(slot(BuiltIn::KD), "1234");
    EXPECT_EQ(slot(BuiltIn::EM), "AVATAR");
    EXPECT_EQ(slot(BuiltIn::PA), PASSWORD_MASK) << "never the stored hash";
    EXPECT_EQ(users.currentUserRecord, 2);
}

TEST_F(UserFileTest, PasswordlessUsersAreDeletedAndComeBackNew) {
    UserRecord withPassword = userRecord("Eve", 20);
    withPassword.password = hashPassword("pw", false);
    withPassword.image = encodeUserRecord(withPassword);
    writeUsers({userRecord("Sysop", 100), userRecord("Fred", 20), withPassword});
    // userRecord sets no password, so the sysop's record counts as well as Fred's; Eve's has a
    // hash and stays.
    EXPECT_EQ(markPasswordlessUsersDeleted(ctx), 2);
    auto file = readUsers();
    EXPECT_EQ(file[0].deleted, 1);
    EXPECT_EQ(file[1].deleted, 1);
    EXPECT_EQ(file[2].deleted, 0);
    EXPECT_EQ(markPasswordlessUsersDeleted(ctx), 0) << "deleted records are left as they are";
    startSession();
    identify("Fred");
    EXPECT_TRUE(users.isNewUser);
    EXPECT_EQ(readUsers().size(), 4u);
}

// No other live record bears the name, so the save may bring the caller's own record back and
// clear its mark. The test with two Ginas below covers the opposite case, where the name has been
// registered again in the meantime.
TEST_F(UserFileTest, ARecordDeletedWhileItsCallerIsOnLineIsWrittenBack) {
    writeUsers({userRecord("Sysop", 100)});
    startSession();
    identify("Gina"); // new, no password yet
    // Another node identifies someone and marks passwordless records.
    markPasswordlessUsersDeleted(ctx);
    users.currentUser.phone = "12345678";
    saveCurrentUser(users, ctx);
    auto file = readUsers();
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file[1].deleted, 0);
    EXPECT_EQ(file[1].phone, "12345678");
}

// A second node on the same board: its own caller, macro values and state.
struct OtherNode {
    // Shares the paths, configuration, clock and log of the test but has its own store and users,
    // so both nodes work on the same files and log to the same lines.
    OtherNode(const DosPaths& paths, const ConfigRecord& config, const Clock& clock, LogSink& log)
        : ctx{paths, config, clock, log, store} {
        startUserSession(users, ctx, "kiwi");
    }
    void identify(const std::string& name) {
        users.currentUser.name = name;
        identifyUser(users, ctx, 1);
    }
    void leave() {
        int32_t taken = 0;
        endUserSession(users, ctx, taken);
    }
    // Declared before ctx, which refers to it, so it is built first and destroyed after it. A
    // copied OtherNode would have a ctx that still refers to the old store.
    VariableStore store;
    UsersState users;
    UsersContext ctx;
};

// The first session adds Ada without a password and the second reads that record. The first then
// saves a password, so the second's copy is out of date, and writing it on leaving would lose both
// the password and the address.
TEST_F(UserFileTest, TwoNodesOnOneNewNameKeepTheFirstRegistration) {
    writeUsers({userRecord("Sysop", 100)});
    startSession();
    identify("Ada");
    ASSERT_TRUE(users.isNewUser);
    // The other node's caller types the same name before ours has chosen a
    // password, so it finds the record just added.
    OtherNode second(paths, config, clock, log);
    second.identify("Ada");
    ASSERT_FALSE(second.users.isNewUser);

    setUserPassword(users.currentUser, "analytic", false);
    users.currentUser.address = "London";
    saveCurrentUser(users, ctx);
    // The second caller leaves holding the copy from before the password.
    second.leave();
    int32_t taken = 0;
    endUserSession(users, ctx, taken);
    // Marking acts as a further check: it would delete Ada if her password had been overwritten
    // with the empty one.
    markPasswordlessUsersDeleted(ctx);

    auto file = readUsers();
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file[1].name, "Ada");
    EXPECT_EQ(file[1].deleted, 0);
    EXPECT_TRUE(passwordMatches(file[1].password, "analytic", false));
    EXPECT_EQ(file[1].address, "London");
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(log.lines.back().find("record 2 (Ada) was changed by another node"),
              std::string::npos)
        << log.lines.back();
}

TEST_F(UserFileTest, AStaleSessionStopsSavingAndTheNewerOneGoesOn) {
    UserRecord u = userRecord("Bea", 20);
    u.password = hashPassword("pw", false);
    u.image = encodeUserRecord(u);
    writeUsers({userRecord("Sysop", 100), u});
    startSession();
    identify("Bea");
    OtherNode second(paths, config, clock, log);
    second.identify("Bea"); // the same caller on two lines
    second.users.currentUser.phone = "222";
    saveCurrentUser(second.users, second.ctx);
    users.currentUser.phone = "111"; // refused: the file moved on
    // This save is refused because the other node has saved the record since this session read it.
    saveCurrentUser(users, ctx);
    users.currentUser.address = "Oslo"; // and nothing more from this session
    saveCurrentUser(users, ctx);
    // A node's own save does not make its copy out of date, so a second one still goes through.
    second.users.currentUser.address = "Rome";
    saveCurrentUser(second.users, second.ctx);
    auto file = readUsers();
    EXPECT_EQ(file[1].phone, "222");
    EXPECT_EQ(file[1].address, "Rome");
    EXPECT_EQ(log.lines.size(), 1u) << "one line for the refused session";
}

TEST_F(UserFileTest, ADeletedRecordIsNotWrittenBackOverANewRegistrationOfItsName) {
    writeUsers({userRecord("Sysop", 100)});
    startSession();
    identify("Gina"); // no password yet
    OtherNode second(paths, config, clock, log);
    markPasswordlessUsersDeleted(second.ctx);
    second.identify("Gina"); // a new record: the first is deleted
    ASSERT_TRUE(second.users.isNewUser);
    setUserPassword(second.users.currentUser, "second", false);
    saveCurrentUser(second.users, second.ctx);

    // This session still holds the deleted record. Bringing it back, as happens when the name is
    // not taken again, would leave two live Ginas, so it must stay deleted.
    setUserPassword(users.currentUser, "first", false);
    saveCurrentUser(users, ctx);
    auto file = readUsers();
    ASSERT_EQ(file.size(), 3u);
    EXPECT_NE(file[1].deleted, 0) << "two live records of one name";
    EXPECT_TRUE(passwordMatches(file[2].password, "second", false));
}

TEST_F(UserFileTest, ClearPasswordsLogInAndAreConvertedOnSave) {
    UserRecord old = userRecord("Hank", 20);
    old.password = "Hunter2";
    old.image = encodeUserRecord(old);
    writeUsers({userRecord("Sysop", 100), old});
    startSession();
    identify("Hank");
    EXPECT_EQ(slot(BuiltIn::PA), PASSWORD_MASK);
    EXPECT_TRUE(passwordMatches(users.currentUser.password, "HUNTER2", false));
    saveCurrentUser(users, ctx);
    const std::string bytes = fileBytes("USERS.ZK");
    // The first letter is left out so that one search finds both Hunter2 and hunter2.
    EXPECT_EQ(bytes.find("unter2"), std::string::npos);
    EXPECT_EQ(bytes.find("UNTER2"), std::string::npos);
    auto file = readUsers();
    EXPECT_TRUE(isHashedPassword(file[1].password));
    EXPECT_TRUE(passwordMatches(file[1].password, "hunter2", false));
    EXPECT_TRUE(isHashedPassword(users.currentUser.password)) << "memory holds the hash too";
}

TEST_F(UserFileTest, ANameNotInTheFileIsNotSaved) {
    writeUsers({userRecord("Sysop", 100)});
    const std::string before = fileBytes("USERS.ZK");
    // The record is put in place without identifying, so it has no counterpart in the file.
    // Neither an unknown name nor an empty one may add or change a record.
    users.currentUser = userRecord("Nobody", 50);
    saveCurrentUser(users, ctx);
    users.currentUser = userRecord("", 50);
    saveCurrentUser(users, ctx);
    EXPECT_EQ(fileBytes("USERS.ZK"), before);
}

TEST_F(UserFileTest, ACutRecordAtTheEndIsCompletedAndNothingElseMoves) {
    writeUsers({userRecord("Sysop", 100), userRecord("Ivan", 20)});
    // The first 100 bytes of a record are enough to hold the whole name; in the file they lie at
    // 650 to 749.
    const std::string tail = recordBytes(userRecord("Half", 20)).substr(0, 100);
    writeBytes("USERS.ZK", fileBytes("USERS.ZK") + tail);
    startSession();

    // Known names are found; a save does not touch the cut tail.
    identify("Ivan");
    EXPECT_FALSE(users.isNewUser);
    saveCurrentUser(users, ctx);
    EXPECT_EQ(fileBytes("USERS.ZK").size(), 750u);
    // The cut record never matches, not even by the name it starts with.
    identify("Half");
    EXPECT_TRUE(users.isNewUser);
    const std::string bytes = fileBytes("USERS.ZK");
    // The tail is filled up to 975 bytes and the new record follows there, which gives 1300.
    // Appending straight at 750 would put Half's record, and those added after it, off the
    // 325-byte grid.
    ASSERT_EQ(bytes.size(), 4 * 325u);
    EXPECT_EQ(bytes.substr(650, 100), tail) << "the cut record's bytes are kept";
    auto file = readUsers();
    EXPECT_EQ(file[2].deleted, 1);
    EXPECT_EQ(file[3].name, "Half");
    EXPECT_EQ(file[1].name, "Ivan");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("record 3 was cut short"), std::string::npos);
}

TEST_F(UserFileTest, LengthBytesAboveCapacityReadAsTheFullFieldAndSurviveASave) {
    UserRecord u = userRecord("Judy", 20);
    std::string bytes = recordBytes(u);
    // Name "Judy" padded with blanks to 40, length byte 200.
    bytes.replace(1, 40, std::string("Judy") + std::string(36, ' '));
    // A name takes a length byte at 0 and 40 characters at 1 to 40. A length of 200 is read as 40,
    // so the caller's name includes the 36 padding blanks.
    bytes[0] = static_cast<char>(200);
    bytes[41] = static_cast<char>(255); // handle length
    writeBytes("USERS.ZK", recordBytes(userRecord("Sysop", 100)) + bytes);
    const std::string longName = "Judy" + std::string(36, ' ');
    startSession();
    identify(longName);
    EXPECT_FALSE(users.isNewUser);
    EXPECT_EQ(users.currentUser.handle.size(), 40u);
    saveCurrentUser(users, ctx);
    // The save must write back the lengths 200 and 255 as they were, not the 40 that was read.
    EXPECT_EQ(fileBytes("USERS.ZK").substr(325), bytes) << "byte for byte";
}

TEST_F(UserFileTest, EndOfSessionSavesAndForgetsTheCaller) {
    UserRecord u = userRecord("Kate", 20);
    u.handle = "KK";
    u.address = "York";
    u.password = hashPassword("pw", false);
    u.timeLeft = 30;
    u.lastCallDay = 5;
    u.lastCallMonth = 3;
    u.lastCallYear = 26;
    u.image = encodeUserRecord(u);
    writeLimits({test::limitRecord(5, 10, PERIOD_DAILY, 100, PERIOD_DAILY, "Guest"),
                 test::limitRecord(20, 60, PERIOD_DAILY, 500, PERIOD_DAILY, "Member")});
    writeUsers({userRecord("Sysop", 100), u});
    startSession();
    users.identifiedDay = 5;
    users.identifiedMonth = 3;
    users.identifiedYear = 26;
    identify("Kate");
    // The last call was today, so the daily time is not renewed: 30 minutes stay, not the level's
    // 60.
    ASSERT_EQ(users.currentUser.timeLeft, 30);
    // Set only in the store: ending the session must copy it into the record before the save.
    setSlot(store, BuiltIn::OT, "left a note");
    // The 7 minutes taken by an event are given back at the end, 30 + 7 = 37, and the counter is
    // set to 0.
    int32_t eventTaken = 7;
    endUserSession(users, ctx, eventTaken);

    auto saved = readUsers()[1];
    EXPECT_EQ(saved.other, "left a note");
    EXPECT_EQ(saved.timeLeft, 37);
    EXPECT_EQ(saved.lastCallDay, 5);
    EXPECT_EQ(saved.lastCallYear, 26);
    EXPECT_EQ(eventTaken, 0);

    EXPECT_EQ(users.currentUser.name, "");
    EXPECT_EQ(users.currentUser.level, 5);
    EXPECT_EQ(callerLevel(users), 5);
    for (BuiltIn code : {BuiltIn::NA, BuiltIn::HA, BuiltIn::PA, BuiltIn::AD, BuiltIn::OT})
        EXPECT_EQ(slot(code), "");
    EXPECT_EQ(slot(BuiltIn::NU), "?");
    // The encoded bytes are searched, as empty fields alone do not prove that the old text is gone
    // from the record's image.
    auto image = encodeUserRecord(users.currentUser);
    const std::string raw(image.begin(), image.end());
    for (const char* trace : {"Kate", "KK", "York", "$Z", PASSWORD_HASH_MARKER, "note"})
        EXPECT_EQ(raw.find(trace), std::string::npos) << trace;
}

// The file is read in blocks of records: a name is found on either side of a
// block's edge, in the last short block, and in files smaller than a block.
TEST_F(UserFileTest, NamesAreFoundAcrossTheReadBlocks) {
    for (const int records : {1, 3, 1100}) {
        SCOPED_TRACE(records);
        std::vector<UserRecord> all;
        for (int i = 0; i < records; ++i)
            all.push_back(userRecord("User" + std::to_string(i), 20));
        writeUsers(all);
        UserFile file = ctx.userFile();
        // The positions lie on either side of 512 and 1024, and 1099 is the last of the longest
        // file; those past the end of a shorter file are skipped.
        for (const int at : {0, 1, 2, 511, 512, 513, 1023, 1024, 1099}) {
            if (at >= records) continue;
            SCOPED_TRACE(at);
            const UserLookup found = file.find("User" + std::to_string(at));
            // find counts from 0, unlike currentUserRecord.
            EXPECT_EQ(found.index, at);
            EXPECT_EQ(found.record.name, "User" + std::to_string(at));
        }
        EXPECT_EQ(file.find("Nobody").index, NO_RECORD);
        // One past the last name, such as User1100, must not be taken for its prefix User110.
        EXPECT_EQ(file.find("User" + std::to_string(records)).index, NO_RECORD);
    }
}

TEST_F(UserFileTest, AFileThatCannotBeOpenedIsARunTimeError) {
    // No USERS.ZK and no ensureUserFile: identification reports the DOS error.
    users.currentUser.name = "Lena";
    try {
        identifyUser(users, ctx, 1);
        FAIL() << "no run-time error";
    } catch (const RuntimeFault& f) {
        EXPECT_EQ(f.number, 2);
        EXPECT_NE(f.where.find("USERS.ZK"), std::string::npos);
    }
}

// A FIFO (or a device, or a directory) where USERS.ZK or LIMITS.ZK belongs
// is refused by name, as other board files are; a FIFO was read as an empty
// file, so every caller came in as new. What is there stays as it is.
TEST_F(UserFileTest, AUserOrLimitsFileThatIsNotARegularFileIsRefused) {
    struct Case {
        const char* file;
        bool fifo; // else a directory
    };
    for (const Case c : {Case{"USERS.ZK", true}, Case{"USERS.ZK", false}, Case{"LIMITS.ZK", true},
                         Case{"LIMITS.ZK", false}}) {
        SCOPED_TRACE(std::string(c.file) + (c.fifo ? " FIFO" : " directory"));
        writeUsers({userRecord("Sysop", 100)});
        writeLimits({test::limitRecord(5, 10, PERIOD_DAILY, 100, PERIOD_DAILY, "Guest")});
        const std::string path = hostFile(c.file);
        std::filesystem::remove(path);
        if (c.fifo)
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        else
            std::filesystem::create_directory(path);
        try {
            startSession();
            identify("Sysop");
            FAIL() << "not refused";
        } catch (const FatalStop& f) {
            EXPECT_EQ(f.text, std::string("C:\\") + c.file + " is not a regular file");
        }
        const auto kind = std::filesystem::status(path).type();
        EXPECT_EQ(kind, c.fifo ? std::filesystem::file_type::fifo
                               : std::filesystem::file_type::directory);
        // The next case writes to the same names, and opening a FIFO for writing waits until there
        // is a reader.
        std::filesystem::remove(path);
    }
}

// Written data may be held back until the file is closed, so a failed close means that the change
// may be lost. All four ways of changing the file below must report it.
TEST_F(UserFileTest, AChangeWhoseCloseFailsIsARunTimeError) {
    const std::vector<std::pair<const char*, std::function<void(UserFile&)>>> changes = {
        {"save",
         [](UserFile& f) {
             UserLookup bea = f.find("Bea");
             bea.record.phone = "555";
             (void)f.save(bea.record, bea.claim);
         }},
        {"update",
         [](UserFile& f) { (void)f.update("Bea", [](UserRecord& u) { u.phone = "5"; }); }},
        {"adding", [](UserFile& f) { (void)f.findOrAdd("Cid", userRecord("Cid", 10)); }},
        {"marking", [](UserFile& f) { (void)f.markPasswordless(); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        UserRecord bea = userRecord("Bea", 20);
        bea.password.clear(); // for the marking
        bea.image = encodeUserRecord(bea);
        writeUsers({userRecord("Sysop", 100), bea});
        UserFile file = ctx.userFile();
        // Set after the records are written, so only the files this object opens fail, and only
        // when closed.
        file.makeFile = failingFiles(FailingFile::Close, DOS_ACCESS_DENIED);
        try {
            change(file);
            // ADD_FAILURE notes the failure without leaving the test, so the other changes are
            // still tried.
            ADD_FAILURE() << "reported done";
        } catch (const RuntimeFault& f) {
            EXPECT_EQ(f.number, DOS_ACCESS_DENIED);
            EXPECT_EQ(f.where, "writing " + file.name());
        }
    }
}

} // namespace
} // namespace zk
