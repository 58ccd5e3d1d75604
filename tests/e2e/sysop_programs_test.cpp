// The sysop's programs under tmux, on the demo board: F4 opens a shell and
// "exit" brings the node's screen back whole; F2 changes the board's name in
// ZELKOR.CFG; F5 during a call opens the caller's record while the caller
// sees the waiting message, and the call goes on; F3 edits the module the
// caller is in and the call goes on with the new module; Ctrl+F1 runs a
// hotkey door for the caller.
#include <gtest/gtest.h>

#include <signal.h>

#include "tests/e2e/harness.h"
#include "tests/e2e/tmux.h"

namespace zk::e2e {
namespace {

class SysopPrograms : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!tmux.available()) GTEST_SKIP() << "tmux not installed";
        RunResult result = makeDemoBoard(board());
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        made = result.out;
        const std::string cmd = "cd " + board() +
                                " && env ZELKOR_COM1=telnet:127.0.0.1:0 SHELL=/bin/sh PS1='sh> ' " +
                                // The designer's editor: the system information item
                                // shows the guest book's screen instead.
                                "EDITOR='sed -i s/SYSINFO[.]ANS/GUESTBK.ANS/' " + binary("zelkor") +
                                "; echo $? > " + dir.file("status");
        ASSERT_TRUE(tmux.start(80, 25, cmd));
        ASSERT_TRUE(see("Success !", 20000));
        port = loggedTelnetPort(readFile(board() + "/ZELKOR.LOG"));
        ASSERT_GT(port, 0);
    }
    void TearDown() override {
        if (!tmux.available()) return;
        // Alt-X counts only once the node waits for a call again (a caller
        // who just left is still being logged off): asked until it ends.
        bool ended = false;
        for (int i = 0; i < 15 && !ended; ++i) {
            tmux.run({"send-keys", "-t", "zk", "M-x"});
            ended = Tmux::waitUntil([&] { return readFile(dir.file("status")) == "0\n"; }, 2000);
        }
        EXPECT_TRUE(ended) << tmux.capture(false);
    }
    std::string board() const { return dir.path() + "/bbs"; }
    void keys(const std::string& k) { tmux.run({"send-keys", "-t", "zk", "-l", k}); }
    void key(const std::string& name) { tmux.run({"send-keys", "-t", "zk", name}); }
    void line(const std::string& text) {
        keys(text);
        key("Enter");
    }
    // The sysop's own record, the first of the file: a known caller.
    void logInAsSysop(Client& caller) {
        const std::string shown = "with the password:  ";
        ASSERT_NE(made.find(shown), std::string::npos) << made;
        const std::string password = made.substr(made.find(shown) + shown.size(), 16);
        // The prompts' colons come in colours of their own.
        ASSERT_TRUE(caller.waitFor("Your name", 20000)) << caller.text();
        caller.send("sysop\r");
        ASSERT_TRUE(caller.waitFor("Password")) << caller.text();
        caller.send(password + "\r");
        ASSERT_TRUE(caller.waitFor("Welcome back")) << caller.text();
    }
    ::testing::AssertionResult see(const std::string& text, int ms = 15000) {
        if (tmux.waitFor(text, false, ms)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no \"" << text << "\" on\n" << tmux.capture(false);
    }

    TempDir dir;
    Tmux tmux;
    int port = 0;
    std::string made; // what make-board said
};

TEST_F(SysopPrograms, TheDosShellAndBackToAnIntactScreen) {
    const std::string before = tmux.capture(false);
    key("F4");
    ASSERT_TRUE(see("sh>"));
    line("echo shell-$((6 * 7))");
    ASSERT_TRUE(see("shell-42"));
    line("exit");
    ASSERT_TRUE(see("WAITING"));
    ASSERT_TRUE(Tmux::waitUntil(
        [&] { return tmux.capture(false).find("shell-42") == std::string::npos; }, 10000))
        << tmux.capture(false);
    const std::string after = tmux.capture(false);
    EXPECT_NE(after.find("Alt-L Local Alt-X Exit Alt-A Answer"), std::string::npos) << after;
    EXPECT_NE(after.find("Shelling to DOS"), std::string::npos) << after;
}

TEST_F(SysopPrograms, TheConfigurationEditorChangesTheBoardsName) {
    key("F2");
    ASSERT_TRUE(see("Main menu"));
    keys("b");
    ASSERT_TRUE(see("Board and sysop"));
    key("Down");
    key("Down");
    keys("The Kiwi Board");
    key("Enter");
    ASSERT_TRUE(see("Board name                The Kiwi Board "));
    key("Escape");
    ASSERT_TRUE(see("Main menu"));
    key("F10");
    ASSERT_TRUE(see("Saved."));
    keys("q");
    ASSERT_TRUE(see("WAITING"));
    RunResult got =
        runProgram(binary("zkconfig"), {"-f", board() + "/ZELKOR.CFG", "get", "boardName"}, {});
    EXPECT_EQ(got.out, "The Kiwi Board\n") << got.err;
}

TEST_F(SysopPrograms, TheUserEditorDuringACallOpensTheCallersRecord) {
    Client caller(port);
    ASSERT_NO_FATAL_FAILURE(logInAsSysop(caller));
    const size_t mark = caller.text().size();
    key("F5");
    // -U1: the sysop's own record.
    ASSERT_TRUE(see("User 1: Sysop"));
    EXPECT_TRUE(caller.waitForAfter("Wait a sec, sysop is doing something...", mark))
        << caller.text().substr(mark);
    key("Escape");
    ASSERT_TRUE(see("Welcome back, Sysop"));
    // What the caller typed while the sysop worked is dropped as the request
    // ends: the key is sent until the call goes on.
    bool menu = false;
    for (int i = 0; i < 20 && !menu; ++i) {
        caller.send(" ");
        menu = caller.waitForAfter("Your data", mark, 1000);
    }
    ASSERT_TRUE(menu) << caller.text().substr(mark) << tmux.capture(false);
}

TEST_F(SysopPrograms, TheDesignerEditsTheModuleTheCallerIsInAndTheCallGoesOnWithIt) {
    Client caller(port);
    ASSERT_NO_FATAL_FAILURE(logInAsSysop(caller));
    caller.send(" ");
    ASSERT_TRUE(caller.waitFor("Your data")) << caller.text();
    const std::string module = board() + "/MODULE/MENU.ZKM";
    ASSERT_EQ(readFile(module).find("GUESTBK.ANS"), std::string::npos);
    const size_t before = caller.text().size();
    key("F3");
    // The editor's save is compiled into the module the node runs.
    ASSERT_TRUE(Tmux::waitUntil(
        [&] { return readFile(module).find("GUESTBK.ANS") != std::string::npos; }, 20000))
        << tmux.capture(false);
    // The caller's busy message is blanked out once the designer is done
    // (what the caller typed until then is dropped); the menu goes on with
    // the reloaded module: its third item now shows the guest book.
    ASSERT_TRUE(caller.waitForAfter("Wait a sec", before)) << caller.text().substr(before);
    const size_t busy = caller.text().find("Wait a sec", before);
    ASSERT_TRUE(caller.waitForAfter("\x1b[39D", busy, 20000)) << caller.text().substr(before);
    const size_t mark = caller.text().size();
    caller.send("\x1b[B");
    EXPECT_TRUE(caller.waitForAfter("Change your city", mark, 3000))
        << "ONE" << caller.text().substr(mark);
    caller.send("\x1b[B");
    EXPECT_TRUE(caller.waitForAfter("System information", mark, 3000))
        << "TWO" << caller.text().substr(mark);
    caller.send("\r");
    ASSERT_TRUE(caller.waitForAfter("What callers left here", mark, 20000))
        << caller.text().substr(mark);
    EXPECT_EQ(caller.text().find("About this board", mark), std::string::npos);
}

TEST_F(SysopPrograms, AHotkeyRunsItsDoorForTheCallerOnLine) {
    Client caller(port);
    ASSERT_NO_FATAL_FAILURE(logInAsSysop(caller));
    const size_t mark = caller.text().size();
    key("C-F1"); // the demo board's who's-online door
    ASSERT_TRUE(caller.waitForAfter("Who is on line", mark, 20000)) << caller.text().substr(mark);
    EXPECT_TRUE(caller.waitForAfter("Sysop", mark)) << caller.text().substr(mark);
    // The sysop sees the door too.
    EXPECT_TRUE(see("Who is on line"));
    caller.send("\r");
    ASSERT_TRUE(Tmux::waitUntil(
        [&] {
            return readFile(board() + "/ZELKOR.LOG").find("Hotkeys active DOORS\\WHO.BAT") !=
                   std::string::npos;
        },
        10000))
        << readFile(board() + "/ZELKOR.LOG");
    // The drop files were written for it.
    EXPECT_NE(readFile(board() + "/DORINFO1.DEF").find("\r\nSysop\r\n"), std::string::npos);
}

TEST_F(SysopPrograms, F8DuringADoorEndsTheDoorAndTheCall) {
    Client caller(port);
    ASSERT_NO_FATAL_FAILURE(logInAsSysop(caller));
    const size_t mark = caller.text().size();
    caller.send(" ");
    ASSERT_TRUE(caller.waitForAfter("Your data", mark)) << caller.text().substr(mark);
    // The fourth item: who is on line, a door that waits for Enter.
    caller.send("\x1b[B\x1b[B\x1b[B\r");
    ASSERT_TRUE(caller.waitForAfter("Press Enter to go back", mark, 20000))
        << caller.text().substr(mark);
    key("F8");
    EXPECT_TRUE(caller.waitClosed(20000));
    ASSERT_TRUE(see("User was hung up by sysop", 20000));
    const std::string log = readFile(board() + "/ZELKOR.LOG");
    EXPECT_NE(log.find("Executing : "), std::string::npos) << log;
}

} // namespace
} // namespace zk::e2e
