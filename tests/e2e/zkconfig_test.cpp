// zkconfig's command-line form as a sysop's script meets it: field names
// in any case, a suggestion for a mistyped one, usage for a missing
// argument.
#include <gtest/gtest.h>

#include "common/password.h"
#include "common/user_record.h"
#include "tests/e2e/harness.h"

namespace zk::e2e {
namespace {

// args is a copy, so the two words go in front without changing the caller's list: {"get",
// "guestlevel"} runs as -f, the path, get, guestlevel. An empty list still leaves the -f pair,
// which gives the run without a subcommand.
RunResult zkconfig(const TempBoard& board, std::vector<std::string> args) {
    args.insert(args.begin(), {"-f", board.file("ZELKOR.CFG")});
    return runProgram(binary("zkconfig"), args, {});
}

TEST(Zkconfig, FieldNamesInAnyCase) {
    TempBoard board;
    // One set takes two pairs, the second naming a field inside a numbered entry. The gets below
    // are separate runs, so 7 and 4 must have reached the file.
    RunResult set = zkconfig(board, {"set", "GUESTLEVEL", "7", "Events.2.Hour", "4"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(zkconfig(board, {"get", "guestlevel"}).out, "7\n");
    EXPECT_EQ(zkconfig(board, {"get", "events.2.hour"}).out, "4\n");
}

// In the set row the first pair is valid and the second is not. Since the file must equal before
// at the end, one bad name has to stop the whole command, not just its own pair.
TEST(Zkconfig, MistypedNameGetsTheNearestAndChangesNothing) {
    TempBoard board;
    const std::string before = readFile(board.file("ZELKOR.CFG"));
    struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"get", "guestLevl"}, "zkconfig: no field \"guestLevl\"; did you mean guestLevel?\n"},
        {{"set", "boardName", "X", "sysopNmae", "Y"},
         "zkconfig: no field \"sysopNmae\"; did you mean sysopName?\n"},
        {{"get", "xyzzy"}, "zkconfig: no field \"xyzzy\" (zkconfig fields lists them)\n"},
    };
    for (const auto& c : cases) {
        RunResult r = zkconfig(board, c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args[1];
        // The whole of standard error is compared, so an extra line fails too. guestLevl is one
        // letter short of a field and gets it suggested; xyzzy is near none and gets the hint to
        // the list instead.
        EXPECT_EQ(r.err, c.message);
    }
    EXPECT_EQ(readFile(board.file("ZELKOR.CFG")), before);
}

TEST(Zkconfig, MissingArgumentPrintsTheUsage) {
    TempBoard board;
    struct {
        std::vector<std::string> args;
        const char* usage;
    } cases[] = {
        {{"get"}, "Usage: zkconfig get [OPTIONS] field"},
        {{"set", "guestLevel"}, "Usage: zkconfig set [OPTIONS] pairs..."},
        {{"limits", "build"}, "Usage: zkconfig limits build [OPTIONS] description"},
        {{}, "Usage: zkconfig [OPTIONS] [SUBCOMMAND]"},
    };
    for (const auto& c : cases) {
        RunResult r = zkconfig(board, c.args);
        // Status 2 is for an incomplete command line, apart from the 1 for an unknown field. The
        // failure text prints r.err rather than c.args[1], because the last row has no arguments
        // to index.
        EXPECT_EQ(r.exitCode, 2) << r.err;
        // rfind with position 0 can match only at the very start, so this checks a prefix.
        EXPECT_EQ(r.err.rfind("zkconfig: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.usage), std::string::npos) << r.err;
    }
}

// The user file for scripts: the board's drive table is the one the node
// uses, so USERS.ZK is found in C:\BBS\.
class ZkconfigUsers : public ::testing::Test {
  protected:
    // Sysop becomes record 1 and Ada record 2. The tests edit record 2, so record 1 shows whether
    // a write touched its neighbour.
    void SetUp() override {
        UserRecord sysop;
        sysop.name = "Sysop";
        sysop.level = 100;
        sysop.terminal = 1;
        sysop.password = hashPassword("kiwi", false);
        UserRecord ada;
        ada.name = "Ada Lovelace";
        ada.level = 10;
        ada.address = "London";
        ada.terminal = 1;
        ada.password = hashPassword("oldpass", false);
        auto a = encodeUserRecord(ada);
        // Non-zero filler up to the end of the record makes a loss visible: a write that cleared
        // these bytes would no longer match before.
        for (size_t i = 297; i < USER_RECORD_SIZE; ++i)
            a[i] = 0x5A;
        auto s = encodeUserRecord(sysop);
        before = std::string(s.begin(), s.end()) + std::string(a.begin(), a.end());
        writeFile(board.file("USERS.ZK"), before);
    }
    // No -f is passed here, so the board has to be found from the working directory and
    // environment: {"show", "2"} runs as users show 2. stdinText matters to the password command;
    // left empty, it stands for no input at all.
    RunResult users(std::vector<std::string> args, const std::string& stdinText = "") {
        args.insert(args.begin(), "users");
        RunOptions o;
        o.cwd = board.boardDir();
        o.env = board.env();
        o.stdinText = stdinText;
        return runProgram(binary("zkconfig"), args, o);
    }
    // Reads the file again on each call, so it sees what the last run wrote. n counts from 1 as on
    // the command line: record 2 starts at byte USER_RECORD_SIZE. The file must hold n whole
    // records, as copy_n checks no bounds.
    UserRecord record(int n) {
        const std::string bytes = readFile(board.file("USERS.ZK"));
        std::array<uint8_t, USER_RECORD_SIZE> b{};
        std::copy_n(bytes.begin() + (n - 1) * static_cast<long>(USER_RECORD_SIZE), b.size(),
                    b.begin());
        return decodeUserRecord(b);
    }
    TempBoard board;
    // The file as SetUp wrote it, the reference for every check that nothing else changed.
    // GoogleTest builds a new fixture for each test, so edits do not carry over.
    std::string before;
};

TEST_F(ZkconfigUsers, ListAndShowNeverShowThePassword) {
    RunResult list = users({"list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("    2  Ada Lovelace"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("London"), std::string::npos) << list.out;
    RunResult show = users({"show", "2"});
    ASSERT_EQ(show.exitCode, 0) << show.err;
    EXPECT_NE(show.out.find("name = Ada Lovelace\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("password = (set)\n"), std::string::npos) << show.out;
    // The value searched for is the stored hash, so show must hide that as well as the plain
    // password.
    EXPECT_EQ(show.out.find(record(2).password), std::string::npos) << show.out;
}

TEST_F(ZkconfigUsers, SetChangesOneFieldAndNoOtherByte) {
    ASSERT_EQ(users({"set", "2", "level", "30"}).exitCode, 0);
    RunResult city = users({"set", "2", "ADDRESS", "Paris"});
    ASSERT_EQ(city.exitCode, 0) << city.err;
    ASSERT_EQ(users({"set", "2", "deleted", "1"}).exitCode, 0);
    UserRecord want = record(2);
    EXPECT_EQ(want.level, 30);
    EXPECT_EQ(want.address, "Paris");
    EXPECT_EQ(want.deleted, 1);
    // Undeleted again: the old record's bytes but for level and city.
    ASSERT_EQ(users({"set", "2", "deleted", "0"}).exitCode, 0);
    // The expectation starts from the bytes in before, not from the edited file; otherwise a byte
    // damaged by one of the four sets would be expected too.
    std::array<uint8_t, USER_RECORD_SIZE> old{};
    std::copy_n(before.begin() + static_cast<long>(USER_RECORD_SIZE), old.size(), old.begin());
    UserRecord expect = decodeUserRecord(old);
    expect.level = 30;
    expect.address = "Paris";
    const auto b = encodeUserRecord(expect);
    EXPECT_EQ(readFile(board.file("USERS.ZK")),
              before.substr(0, USER_RECORD_SIZE) + std::string(b.begin(), b.end()));
    // The level and city put back give the file as it was.
    ASSERT_EQ(users({"set", "2", "level", "10"}).exitCode, 0);
    ASSERT_EQ(users({"set", "2", "address", "London"}).exitCode, 0);
    // This compares raw bytes with no decoding in between, so the 0x5A filler must have survived
    // all six sets.
    EXPECT_EQ(readFile(board.file("USERS.ZK")), before);
}

TEST_F(ZkconfigUsers, PasswordFromStandardInputIsStoredHashed) {
    RunResult r = users({"password", "2"}, "newpass9\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const UserRecord ada = record(2);
    EXPECT_TRUE(isHashedPassword(ada.password));
    // The input was "newpass9\n", so a match here means the line end was not taken into the
    // password.
    EXPECT_TRUE(passwordMatches(ada.password, "newpass9", false));
    EXPECT_EQ(readFile(board.file("USERS.ZK")).find("newpass9"), std::string::npos);
    EXPECT_EQ(readFile(board.file("USERS.ZK")).substr(0, USER_RECORD_SIZE),
              before.substr(0, USER_RECORD_SIZE));
}

TEST_F(ZkconfigUsers, BadRequestsSayWhatIsWrongAndChangeNothing) {
    // The rows sit just outside the limits: 41 characters where 40 fit, records 0 and 3 in a file
    // of two, 2 password characters where 4 are needed. Empty input and a bare "\n" are different
    // cases, no line against an empty one.
    struct {
        std::vector<std::string> args;
        std::string stdinText;
        const char* message;
    } cases[] = {
        {{"set", "2", "levl", "3"}, "", "no field \"levl\"; did you mean level?"},
        {{"set", "2", "password", "x"}, "", "the password is set with: zkconfig users password N"},
        {{"set", "2", "level", "x"}, "", "level must be a number from -2147483648 to 2147483647"},
        {{"set", "2", "address", std::string(41, 'a')}, "", "address holds at most 40 characters"},
        {{"set", "3", "level", "1"}, "", "has no record 3"},
        {{"show", "0"}, "", "records are counted from 1"},
        {{"show", "7"}, "", "there is no record 7; the file holds 2"},
        {{"password", "2"}, "", "no password on standard input; nothing was changed"},
        {{"password", "2"}, "\n", "a password cannot be empty; nothing was changed"},
        {{"password", "2"}, "ab\n", "a password has at least 4 characters; nothing was changed"},
    };
    for (const auto& c : cases) {
        RunResult r = users(c.args, c.stdinText);
        EXPECT_EQ(r.exitCode, 1) << c.args[0] << " " << c.args[1];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // One comparison after the loop covers every row, as no run may have written anything.
    EXPECT_EQ(readFile(board.file("USERS.ZK")), before);
}

} // namespace
} // namespace zk::e2e
