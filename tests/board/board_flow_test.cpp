// Calls to the demo board through the engine: a new caller registers and
// walks the menu, a known caller gives the password, a wrong one is refused.

#include <gtest/gtest.h>

#include "common/password.h"
#include "tests/board/board_harness.h"

namespace zk::test {
namespace {

// A new caller's keys from the name to the menu.
const std::string REGISTER = "alan ames\r"   // name (the name editor capitalises)
                             "y"             // yes, register
                             "secret\r"      // password
                             "springfield\r" // city
                             "555-0123\r"    // phone
                             " ";            // "Press any key..."
// From the first item of the menu: to "Log off", choose it, confirm.
const std::string LOG_OFF = UP + "\r" + "y";

class BoardFlow : public BoardHarness {
  protected:
    // A call that ended because its flow did, not for want of keys.
    void expectFlowEnded() {
        EXPECT_EQ(keyState.idleHangUp, 0) << "the call waited for keys the test did not type";
        EXPECT_FALSE(output.sessionEnded());
        EXPECT_EQ(state.currentIcon, 0);
    }
};

TEST_F(BoardFlow, ANewCallerRegistersSeesTheirDataAndLogsOff) {
    call(REGISTER + "\r" /* the bar's first item: Your data */ + " " + LOG_OFF);
    expectFlowEnded();

    SeenScreen welcome = screenWith("Please type your name");
    EXPECT_EQ(welcome.module, "MAIN.ZKM");
    EXPECT_NE(welcome.text().find("Welcome to Zelkor Demo Board"), std::string::npos)
        << welcome.text();
    EXPECT_NE(welcome.text().find("Your sysop is Sysop"), std::string::npos);
    EXPECT_TRUE(anyScreenWith("Nice to meet you, Alan Ames"));
    EXPECT_TRUE(anyScreenWith("You are registered, Alan. Welcome aboard!"));

    SeenScreen menu = screenWith("What would you like to do?");
    EXPECT_EQ(menu.module, "MENU.ZKM");
    EXPECT_NE(menu.text().find("Logged in as Alan Ames"), std::string::npos) << menu.text();
    EXPECT_NE(menu.text().find("Minutes left today: 60"), std::string::npos) << menu.text();

    // The caller's data, drawn by the screen's macro codes on the console.
    SeenScreen data = screenWith("What this board knows about you");
    EXPECT_EQ(data.module, "YOURDATA.ZKM");
    const std::string text = data.text();
    for (const char* line : {"Name .............. Alan Ames", "City .............. Springfield",
                             "Phone ............. 555-0123", "Security level .... 10",
                             "Level name ........ New caller", "Minutes left ...... 60",
                             "Terminal .......... ANSI/VT-102", "Today ............. 21-12-26"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

    SeenScreen bye = screenWith("Thank you for calling, Alan Ames");
    EXPECT_EQ(bye.module, "LOGOFF.ZKM");
    EXPECT_NE(bye.text().find("This was Zelkor Demo Board"), std::string::npos);

    auto file = users_();
    ASSERT_EQ(file.size(), 2u) << "Sysop and the new caller";
    const UserRecord& alan = file[1];
    EXPECT_EQ(alan.name, "Alan Ames");
    EXPECT_EQ(alan.address, "Springfield");
    EXPECT_EQ(alan.phone, "555-0123");
    EXPECT_EQ(alan.level, config.newUserLevel);
    EXPECT_TRUE(passwordMatches(alan.password, "secret", false));
    EXPECT_EQ(alan.password.find("SECRET"), std::string::npos) << "never stored in the clear";
    EXPECT_EQ(alan.lastCallDay, 21);
    EXPECT_TRUE(logged("User Identified - New user:Alan Ames, Sec:10")) << log.lines.front();
    EXPECT_TRUE(logged("Alan Ames logged off from the menu"));
    ASSERT_FALSE(nodeStatus.writes.empty());
    EXPECT_EQ(nodeStatus.writes.back().city, "Springfield");
}

TEST_F(BoardFlow, AKnownCallerGivesThePassword) {
    call(REGISTER + LOG_OFF);
    expectFlowEnded();

    // Passwords are compared without regard to case on a new board.
    call("Alan Ames\r"
         "SeCrEt\r"
         " " +
         LOG_OFF);
    expectFlowEnded();
    EXPECT_FALSE(anyScreenWith("Nice to meet you")) << "no second registration";
    EXPECT_TRUE(anyScreenWith("Welcome back, Alan!"));
    EXPECT_TRUE(anyScreenWith("Logged in as Alan Ames"));
    EXPECT_TRUE(logged("User Identified - Known user:Alan Ames,sec:10"));
    EXPECT_TRUE(logged("User guessed password after failed 0 tries"));
    EXPECT_EQ(users_().size(), 2u);
}

TEST_F(BoardFlow, AWrongPasswordIsRefused) {
    call(REGISTER + LOG_OFF);
    call("alan ames\r"
         "guess1\r"
         "guess2\r"
         "secret!\r");
    expectFlowEnded();
    const std::string screen = screenNow();
    EXPECT_NE(screen.find("Wrong password!"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Access denied!!!"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Sorry, that was not the password for that name. Goodbye."),
              std::string::npos)
        << screen;
    EXPECT_FALSE(anyScreenWith("What would you like to do?")) << "never reaches the menu";
    EXPECT_FALSE(anyScreenWith("Welcome back"));
    EXPECT_TRUE(logged("User did`t guessed password - hanging up, NOT"));
    EXPECT_TRUE(users.currentUser.name.empty()) << "the caller was nobody when the call ended";
    auto file = users_();
    ASSERT_EQ(file.size(), 2u);
    EXPECT_TRUE(passwordMatches(file[1].password, "secret", false)) << "the record is unchanged";
}

TEST_F(BoardFlow, TheSysopNeedsTheBoardsOwnPasswordNotTheDefault) {
    call("sysop\r"
         "kiwi\r"
         "KIWI\r"
         "kiwi\r");
    expectFlowEnded();
    EXPECT_TRUE(anyScreenWith("Access denied!!!"));
    EXPECT_FALSE(anyScreenWith("What would you like to do?")) << "never reaches the menu";

    call("sysop\r" + sysopPassword + "\r" + " " + LOG_OFF);
    expectFlowEnded();
    EXPECT_TRUE(anyScreenWith("Logged in as Sysop"));
    EXPECT_TRUE(logged("User Identified - Known user:Sysop,sec:100"));
}

TEST_F(BoardFlow, EveryMenuItem) {
    call(REGISTER +
         // Change your city and phone, saved at once.
         DOWN + "\r" + "shelbyville\r" + "555-0199\r" + " " +
         // System information.
         DOWN + DOWN + "\r" + " " +
         // Log off (the bar goes round from the first item to the last),
         // but think better of it; the guest book, the last but one, not
         // signed; then the data, then log off.
         UP + "\r" + "n" + UP + UP + "\r" + "n" + "\r" + " " + LOG_OFF);
    expectFlowEnded();

    EXPECT_EQ(screenWith("What callers left here").module, "GUESTBK.ZKM");
    EXPECT_TRUE(anyScreenWith("Nobody has signed yet. Be the first!"));

    EXPECT_TRUE(anyScreenWith("Saved: Shelbyville, 555-0199."));
    SeenScreen info = screenWith("About this board");
    for (const char* line : {"Board ............. Zelkor Demo Board", "Sysop ............. Sysop",
                             "Software .......... Zelkor Version 2.05", "Node .............. 1",
                             "Time .............. 20:15:"})
        EXPECT_NE(info.text().find(line), std::string::npos) << line << "\n" << info.text();
    SeenScreen data = screenWith("What this board knows about you");
    EXPECT_NE(data.text().find("City .............. Shelbyville"), std::string::npos)
        << data.text();
    EXPECT_EQ(users_()[1].address, "Shelbyville");
    EXPECT_EQ(users_()[1].phone, "555-0199");
}

TEST_F(BoardFlow, TheGuestBookShowsTheLastFiveEntriesAndTakesANewOne) {
    std::string book;
    for (int i = 1; i <= 6; ++i)
        book += "20-12-26 Caller " + std::to_string(i) + ": entry " + std::to_string(i) + "\r\n";
    std::ofstream(board / "GUESTBK.TXT", std::ios::binary) << book;
    // The guest book is the menu's last item but one: two up from the first.
    call(REGISTER + UP + UP + "\r" + "y" + "Hello, board!\r" + " " + LOG_OFF);
    expectFlowEnded();

    SeenScreen shown = screenWith("Sign the guest book");
    EXPECT_EQ(shown.module, "GUESTBK.ZKM");
    EXPECT_EQ(shown.text().find("Caller 1: entry 1"), std::string::npos) << shown.text();
    for (int i = 2; i <= 6; ++i)
        EXPECT_EQ(shown.rows[static_cast<size_t>(4 + i)],
                  "  20-12-26 Caller " + std::to_string(i) + ": entry " + std::to_string(i))
            << shown.text();
    EXPECT_TRUE(anyScreenWith("Thank you, Alan Ames!"));
    EXPECT_EQ(fileText(board / "GUESTBK.TXT"), book + "21-12-26 Alan Ames: Hello, board!\r\n");
    EXPECT_EQ(fileText(board / "GUESTBK.CNT"), "7\r\n");
    EXPECT_TRUE(logged("Alan Ames signed the guest book"));
}

// The count only says where to start reading: low, the reading goes on to
// the end; past the end (the sysop shortened the book), it reads it all.
TEST_F(BoardFlow, TheGuestBookCountIsOnlyAStartingPoint) {
    std::string book;
    for (int i = 1; i <= 8; ++i)
        book += "20-12-26 Caller " + std::to_string(i) + ": entry " + std::to_string(i) + "\r\n";
    std::ofstream(board / "GUESTBK.TXT", std::ios::binary) << book;
    for (const char* count : {"2\r\n", "500\r\n", "junk\r\n"}) {
        std::ofstream(board / "GUESTBK.CNT", std::ios::binary) << count;
        call(REGISTER + UP + UP + "\r" + "n" + LOG_OFF);
        expectFlowEnded();
        // The guest book's last screen, its entries drawn.
        SeenScreen shown;
        for (const SeenScreen& s : seen)
            if (s.module == "GUESTBK.ZKM") shown = s;
        ASSERT_EQ(shown.rows.size(), 25u);
        for (int i = 4; i <= 8; ++i)
            EXPECT_EQ(shown.rows[static_cast<size_t>(2 + i)],
                      "  20-12-26 Caller " + std::to_string(i) + ": entry " + std::to_string(i))
                << count << shown.text();
        EXPECT_EQ(fileText(board / "GUESTBK.CNT"), count) << "not signed: not written";
        fs::remove(board / "USERS.ZK");
    }
}

TEST_F(BoardFlow, TheFirstEntryOfANewGuestBook) {
    call(REGISTER + UP + UP + "\r" + "y" + "First!\r" + " " + UP + UP + "\r" + "n" + LOG_OFF);
    expectFlowEnded();
    EXPECT_EQ(fileText(board / "GUESTBK.TXT"), "21-12-26 Alan Ames: First!\r\n");
    // Called again, the book shows it.
    EXPECT_TRUE(anyScreenWith("  21-12-26 Alan Ames: First!"));
}

TEST_F(BoardFlow, TheMenusDoorsRunThroughTheCommandInterpreter) {
    const std::string three = DOWN + DOWN + DOWN;
    call(REGISTER + three + "\r" + three + DOWN + "\r" + LOG_OFF);
    expectFlowEnded();
    ASSERT_EQ(programs.runs.size(), 2u);
    EXPECT_EQ(programs.runs[0].program, "/bin/sh");
    EXPECT_EQ(programs.runs[0].parameters, "/c DOORS\\WHO.BAT ");
    EXPECT_EQ(programs.runs[1].parameters, "/c DOORS\\ONELINER.BAT ");
    EXPECT_TRUE(logged("Executing : /bin/sh /c DOORS\\WHO.BAT "));
    // The caller's drop file, in the board directory where the doors run.
    EXPECT_NE(fileText(board / "DORINFO1.DEF").find("\r\nAlan\r\nAmes\r\n"), std::string::npos);
}

TEST_F(BoardFlow, ANewCallerWhoMistypedTheNameStartsAgain) {
    call("alan amse\r"
         "n"
         "alan ames\r"
         "y"
         "secret\r"
         "springfield\r"
         "555-0123\r"
         " " +
         LOG_OFF);
    expectFlowEnded();
    EXPECT_TRUE(anyScreenWith("Nice to meet you, Alan Ames"));
    // The mistyped name never got a password; the next identification
    // marked it deleted and the right name took its place, so it can never
    // be used to log in and the file did not grow.
    auto file = users_();
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file[1].name, "Alan Ames");
    EXPECT_EQ(file[1].deleted, 0);
}

TEST_F(BoardFlow, ACallerWhoHangsUpEndsTheCall) {
    // The caller types the name and drops the line at the question.
    clock.schedule(1000, [this] { port.setCarrier(false); });
    call("alan ames\r");
    EXPECT_TRUE(output.sessionEnded());
    EXPECT_TRUE(output.callerHungUp());
    EXPECT_FALSE(anyScreenWith("Nice to meet you"));
}

} // namespace
} // namespace zk::test
