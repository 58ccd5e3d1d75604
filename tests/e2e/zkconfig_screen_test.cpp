// zkconfig's full-screen editor as the sysop meets it in a terminal (tmux):
// the configuration, a built-in message with its colours, a new security
// level and a user are changed with the keys; the files then hold exactly
// those changes, byte for byte, and the node started afterwards works with
// them.
#include <gtest/gtest.h>

#include <signal.h>

#include "common/config_record.h"
#include "common/limit_record.h"
#include "common/password.h"
#include "common/user_record.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/tmux.h"

namespace zk::e2e {
namespace {

std::string bytesOf(std::span<const uint8_t> b) {
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

template <size_t N> std::array<uint8_t, N> arrayOf(const std::string& s, size_t at = 0) {
    std::array<uint8_t, N> a{};
    std::copy(s.begin() + static_cast<std::ptrdiff_t>(at),
              s.begin() + static_cast<std::ptrdiff_t>(at + N), a.begin());
    return a;
}

class ZkconfigScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!tmux.available()) GTEST_SKIP() << "tmux missing";
    }
    // zkconfig in dir with the environment given, in an 80 x 25 pane (or
    // another size); the pane then says how it ended and whether the
    // terminal is back in its line mode.
    void start(const std::string& dir, const std::string& env, const std::string& args,
               int columns = 80, int rows = 25) {
        const std::string command = "cd '" + dir + "' && env " + env + " '" + binary("zkconfig") +
                                    "' " + args +
                                    "; echo EXIT=$?; stty -a | tr ' ;' '\\n\\n' | grep -x -- "
                                    "'-\\?icanon'; sleep 60";
        ASSERT_TRUE(tmux.start(columns, rows, command));
    }
    void keys(const std::string& k) { tmux.run({"send-keys", "-t", "zk", "-l", k}); }
    void key(const std::string& name, int times = 1) {
        for (int i = 0; i < times; ++i)
            tmux.run({"send-keys", "-t", "zk", name});
    }
    // Esc back to the main menu, seen there before the next letter (an Esc
    // with a letter right after it is Alt and that letter).
    void backToMain() {
        key("Escape");
        tmux.waitFor("Main menu");
    }
    ::testing::AssertionResult see(const std::string& text, int ms = 10000) {
        if (tmux.waitFor(text, false, ms)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no \"" << text << "\" on\n" << tmux.capture(false);
    }
    // The editor ended with 0 and the terminal reads lines again.
    void endedCleanly() {
        ASSERT_TRUE(see("EXIT=0"));
        ASSERT_TRUE(tmux.waitUntil(
            [&] {
                const std::string pane = tmux.capture(false);
                return pane.find("\nicanon") != std::string::npos ||
                       pane.find("-icanon") != std::string::npos;
            },
            10000));
        EXPECT_EQ(tmux.capture(false).find("-icanon"), std::string::npos) << tmux.capture(false);
    }

    Tmux tmux;
};

TEST_F(ZkconfigScreen, ChangesTheConfigurationAMessageAndALevelAndKeepsEveryOtherByte) {
    TempBoard board;
    board.addModule("MAIN", GREETER_MODULE);
    // Bytes the editor must keep: the unread ranges, bytes past a text's
    // length and whatever follows the record.
    std::string cfg = readFile(board.file("ZELKOR.CFG"));
    ASSERT_EQ(cfg.size(), CONFIG_RECORD_SIZE);
    for (size_t i = 3277; i < 3288; ++i)
        cfg[i] = static_cast<char>(0xA5);
    for (size_t i = 3601; i < CONFIG_RECORD_SIZE; ++i)
        cfg[i] = static_cast<char>(i * 7);
    for (size_t i = 368 + 1 + 14; i < 368 + 41; ++i)
        cfg[i] = 'Q';
    cfg += "TAIL";
    writeFile(board.file("ZELKOR.CFG"), cfg);
    const std::string limits = readFile(board.file("LIMITS.ZK"));

    ASSERT_NO_FATAL_FAILURE(start(board.boardDir(), "ZELKOR_DRIVE_C='" + board.root() + "'", ""));
    ASSERT_TRUE(see("Main menu"));
    ASSERT_TRUE(see("The Hollow BBS"));

    // The board's name: typing on the row replaces the value.
    keys("b");
    ASSERT_TRUE(see("Board and sysop"));
    key("Down", 2);
    keys("New Name BBS");
    key("Enter");
    ASSERT_TRUE(see("Board name                New Name BBS "));
    backToMain();

    // The modem's initialisation, its carriage return from the picker.
    keys("m");
    ASSERT_TRUE(see("Modem initialisation"));
    keys("ATS0=0");
    key("C-p");
    ASSERT_TRUE(see("Char:"));
    key("Right", 13);
    ASSERT_TRUE(see("Number:13,0Dh"));
    key("Enter");
    key("Enter");
    // A port out of range is refused with the range and changes nothing.
    key("Down", 3);
    keys("9");
    key("Enter");
    ASSERT_TRUE(see("comPort must be a number from 1 to 8"));
    key("Escape");
    backToMain();

    // A built-in message and its colours.
    keys("e");
    ASSERT_TRUE(see("Built-in messages"));
    key("Enter");
    ASSERT_TRUE(see("Preview:"));
    key("Enter");
    keys("Nope!");
    key("Enter");
    key("Down");
    key("Enter");
    ASSERT_TRUE(see("light gray on black"));
    key("Right", 7);
    key("Down");
    ASSERT_TRUE(see("yellow on blue"));
    key("Enter");
    key("Escape");
    ASSERT_TRUE(see("Wrong password            Nope!"));
    backToMain();

    // A new security level after the first.
    keys("s");
    ASSERT_TRUE(see("Security levels"));
    key("IC");
    ASSERT_TRUE(see("Security level 101"));
    keys("50");
    key("Enter");
    key("Down", 5);
    keys("Helpers");
    key("Enter");
    key("Escape");
    ASSERT_TRUE(see("Helpers"));
    backToMain();

    key("F10");
    ASSERT_TRUE(see("Saved."));
    keys("q");
    ASSERT_NO_FATAL_FAILURE(endedCleanly());

    // The configuration: exactly the three fields changed.
    ConfigRecord want = decodeConfigRecord(arrayOf<CONFIG_RECORD_SIZE>(cfg));
    want.boardName = "New Name BBS";
    want.modemInit = "ATS0=0\r";
    want.msgWrongPassword = attributedText("Nope!", 0x1E);
    const std::string got = readFile(board.file("ZELKOR.CFG"));
    EXPECT_EQ(got, bytesOf(encodeConfigRecord(want)) + "TAIL");

    // The limits: the new level after the first, the others as they were.
    LimitRecord added;
    added.level = 50;
    added.timeAllowance = 60;
    added.timePeriod = PERIOD_DAILY;
    added.kbAllowance = 1024;
    added.kbPeriod = PERIOD_DAILY;
    added.levelName = "Helpers";
    EXPECT_EQ(readFile(board.file("LIMITS.ZK")), limits.substr(0, LIMIT_RECORD_SIZE) +
                                                     bytesOf(encodeLimitRecord(added)) +
                                                     limits.substr(LIMIT_RECORD_SIZE));

    // The node reads it: the new name greets the caller.
    auto node = board.startNode({});
    ASSERT_TRUE(node->waitForOutput("Success !\n")) << node->out() << node->err();
    Client caller(loggedTelnetPort(board.log()));
    EXPECT_TRUE(caller.waitFor("Welcome to New Name BBS, sysop John Doe!", 20000)) << caller.text();
    node->signal(SIGTERM);
    EXPECT_EQ(node->waitExit(20000), 0) << node->out();
}

TEST_F(ZkconfigScreen, EditsAUserWhoThenLogsInWithTheNewPassword) {
    TempDir dir;
    const std::string board = dir.path() + "/bbs";
    RunResult made = makeDemoBoard(board);
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    UserRecord sysop;
    sysop.name = "Sysop";
    sysop.level = 100;
    sysop.terminal = 1;
    sysop.password = hashPassword("kiwi", false);
    UserRecord ada;
    ada.name = "Ada Lovelace";
    ada.level = 10;
    ada.address = "London";
    ada.phone = "555-0101";
    ada.timeLeft = 33;
    ada.terminal = 1;
    ada.password = hashPassword("oldpass", false);
    auto adaBytes = encodeUserRecord(ada);
    for (size_t i = 297; i < USER_RECORD_SIZE; ++i)
        adaBytes[i] = 0x5A; // reserved bytes the node never reads
    const std::string before = bytesOf(encodeUserRecord(sysop)) + bytesOf(adaBytes);
    writeFile(board + "/USERS.ZK", before);

    ASSERT_NO_FATAL_FAILURE(start(board, "", "-U2"));
    ASSERT_TRUE(see("User 2: Ada Lovelace"));
    key("Down", 2);
    ASSERT_TRUE(see("(set)"));
    key("Enter");
    ASSERT_TRUE(see("New password:"));
    keys("newpass9");
    key("Enter");
    ASSERT_TRUE(see("The same password again:"));
    keys("newpass9");
    key("Enter");
    ASSERT_TRUE(see("(new, not saved yet)"));
    EXPECT_EQ(tmux.capture(false).find("newpass9"), std::string::npos); // never shown
    key("Down");
    keys("30");
    key("Enter");
    key("Down");
    keys("Paris");
    key("Enter");
    key("F10");
    ASSERT_TRUE(see("Saved record 2"));
    key("Escape");
    ASSERT_NO_FATAL_FAILURE(endedCleanly());

    const std::string after = readFile(board + "/USERS.ZK");
    ASSERT_EQ(after.size(), 2 * USER_RECORD_SIZE);
    EXPECT_EQ(after.substr(0, USER_RECORD_SIZE), before.substr(0, USER_RECORD_SIZE));
    UserRecord saved = decodeUserRecord(arrayOf<USER_RECORD_SIZE>(after, USER_RECORD_SIZE));
    EXPECT_TRUE(isHashedPassword(saved.password));
    EXPECT_TRUE(passwordMatches(saved.password, "newpass9", false));
    EXPECT_FALSE(passwordMatches(saved.password, "oldpass", false));
    // Every byte but the level, the city and the password as it was.
    UserRecord want = decodeUserRecord(adaBytes);
    want.level = 30;
    want.address = "Paris";
    want.password = saved.password;
    EXPECT_EQ(after.substr(USER_RECORD_SIZE), bytesOf(encodeUserRecord(want)));

    int port = 0;
    auto node = startTelnetNode(board, port);
    ASSERT_GT(port, 0) << node->out() << node->err();
    {
        Client caller(port);
        ASSERT_TRUE(caller.waitFor("Your name", 20000)) << caller.text();
        caller.send("Ada Lovelace\r");
        ASSERT_TRUE(caller.waitFor("Password")) << caller.text();
        caller.send("newpass9\r");
        EXPECT_TRUE(caller.waitFor("Welcome back, Ada")) << caller.text();
    }
    node->signal(SIGTERM);
    EXPECT_EQ(node->waitExit(20000), 0) << node->out();
}

TEST_F(ZkconfigScreen, ASmallTerminalGetsTheNodesNoticeAndEscLeaves) {
    TempBoard board;
    ASSERT_NO_FATAL_FAILURE(
        start(board.boardDir(), "ZELKOR_DRIVE_C='" + board.root() + "'", "", 60, 20));
    ASSERT_TRUE(see("Terminal 60x20 is smaller than 80x25"));
    key("Escape");
    ASSERT_NO_FATAL_FAILURE(endedCleanly());
}

TEST_F(ZkconfigScreen, SigtermLeavesWithoutSavingAndRestoresTheTerminal) {
    TempBoard board;
    const std::string before = readFile(board.file("ZELKOR.CFG"));
    // The editor's PID is written beside the board, so that the test ends
    // exactly the process it started.
    const std::string pidFile = board.root() + "/zkconfig.pid";
    const std::string command = "cd '" + board.boardDir() + "' && { env ZELKOR_DRIVE_C='" +
                                board.root() + "' '" + binary("zkconfig") +
                                "' </dev/tty & echo $! > '" + pidFile +
                                "'; wait $!; echo EXIT=$?; stty -a | tr ' ;' '\\n\\n' | "
                                "grep -x -- '-\\?icanon'; sleep 60; }";
    ASSERT_TRUE(tmux.start(80, 25, command));
    ASSERT_TRUE(see("Main menu"));
    keys("b");
    key("Down", 2);
    keys("Not Saved");
    key("Enter");
    ASSERT_TRUE(see("Board name                Not Saved "));
    const int pid = std::stoi(readFile(pidFile));
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_NO_FATAL_FAILURE(endedCleanly());
    EXPECT_EQ(readFile(board.file("ZELKOR.CFG")), before);
}

TEST_F(ZkconfigScreen, LeavingWithUnsavedChangesAsksAndNoLeavesTheFileAlone) {
    TempBoard board;
    const std::string before = readFile(board.file("ZELKOR.CFG"));
    ASSERT_NO_FATAL_FAILURE(start(board.boardDir(), "ZELKOR_DRIVE_C='" + board.root() + "'", ""));
    ASSERT_TRUE(see("Main menu"));
    keys("b");
    key("Down", 2);
    keys("Never Saved");
    key("Enter");
    key("Escape");
    key("Escape");
    ASSERT_TRUE(see("Save the changes before leaving?"));
    key("Escape"); // back to the editor
    ASSERT_TRUE(see("(changes not saved yet)"));
    key("Escape");
    ASSERT_TRUE(see("Save the changes before leaving?"));
    keys("n");
    ASSERT_NO_FATAL_FAILURE(endedCleanly());
    EXPECT_EQ(readFile(board.file("ZELKOR.CFG")), before);
}

} // namespace
} // namespace zk::e2e
