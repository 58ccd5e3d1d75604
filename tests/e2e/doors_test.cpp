// Doors on a real node: a caller on Debian's telnet (under tmux) runs a
// shell-script door that reads the drop file, greets the caller, takes a
// key, hands a value back and exits with a code of its own; a caller who
// hangs up inside a door leaves no door process behind; a door above the
// caller's level is refused and a missing one is logged.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/e2e/harness.h"
#include "tests/e2e/tmux.h"

namespace zk::e2e {
namespace {

// The door: greets the caller by the first name of DORINFO1.DEF, reads a
// line, and returns it in DOORRET.ZK as ^DR0 (a code, its length, the value
// padded to 40) with the exit code 3.
const char* const GREET_DOOR = R"SH(#!/bin/sh
first=$(sed -n 7p DORINFO1.DEF | tr -d '\r')
printf 'Hello %s, from the door!\r\nYour word: ' "$first"
IFS= read -r word
word=$(printf '%s' "$word" | tr -d '\r')
{
  printf '\004^DR0'
  printf "\\$(printf %03o ${#word})"
  printf '%-40s' "$word"
} > DOORRET.ZK
exit 3
)SH";

const char* const SLEEP_DOOR = R"(#!/bin/sh
sleep 120 &
echo $! > SLEEPER.PID
echo $$ > DOOR.PID
printf 'Sleeping door\r\n'
wait
)";

// The module source of a command (its backslashes escaped).
std::string doorModule(std::string command, int level) {
    for (size_t at = 0; (at = command.find('\\', at)) != std::string::npos; at += 2)
        command.insert(at, 1, '\\');
    return R"(
icon 1 assign text
  text = "Anna Kolb"
  varName = "^NA0"
  separator = " "
  next = 2
icon 2 program
  text = ")" +
           command +
           R"("
  requiredLevel = )" +
           std::to_string(level) + R"(
  separator = " "
  next = 3
icon 3 display text
  body = "\r\nDoor result [^EC0], word [^DR0]\r\n"
  next = 4
icon 4 input key
  body = "Press a key: "
  varName = "^KY0"
  next = 0
)";
}

bool processGone(const std::string& pidText) {
    const int pid = std::atoi(pidText.c_str());
    if (pid <= 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const size_t paren = line.rfind(')');
    return paren != std::string::npos && line.size() > paren + 2 && line[paren + 2] == 'Z';
}

class Doors : public ::testing::Test {
  protected:
    void door(const std::string& name, const std::string& script) {
        makeDirs(board.file("DOORS"));
        writeFile(board.file("DOORS/" + name), script);
        ::chmod(board.file("DOORS/" + name).c_str(), 0755);
    }
    void start(const std::string& command, int level = 0) {
        board.addModule("MAIN", doorModule(command, level));
        node = board.startNode({});
        ASSERT_TRUE(node->waitForOutput("Success !\n")) << node->out() << node->err();
        port = loggedTelnetPort(board.log());
        ASSERT_GT(port, 0);
    }
    void TearDown() override {
        if (!node) return;
        node->signal(SIGTERM);
        EXPECT_EQ(node->waitExit(20000), 0) << node->out();
    }

    TempBoard board;
    std::unique_ptr<Process> node;
    int port = 0;
};

TEST_F(Doors, AShellScriptDoorGreetsTheCallerAndHandsBackItsWord) {
    Tmux tmux;
    if (findInPath("telnet").empty() || !tmux.available()) GTEST_SKIP() << "telnet or tmux missing";
    door("GREET.BAT", GREET_DOOR);
    ASSERT_NO_FATAL_FAILURE(start("DOORS\\GREET.BAT"));
    ASSERT_TRUE(tmux.start(80, 25, "telnet 127.0.0.1 " + std::to_string(port)));
    ASSERT_TRUE(tmux.waitFor("Hello Anna, from the door!", false, 20000)) << tmux.capture(false);
    ASSERT_TRUE(tmux.waitFor("Your word:")) << tmux.capture(false);
    tmux.run({"send-keys", "-t", "zk", "-l", "kiwi"});
    tmux.run({"send-keys", "-t", "zk", "Enter"});
    ASSERT_TRUE(tmux.waitFor("Door result [3], word [kiwi]", false, 20000)) << tmux.capture(false);
    const std::string log = board.log();
    EXPECT_NE(log.find("Executing : "), std::string::npos) << log;
    EXPECT_NE(log.find("/c DOORS\\GREET.BAT "), std::string::npos) << log;
    // The drop files of the caller.
    const std::string dorinfo = readFile(board.file("DORINFO1.DEF"));
    EXPECT_NE(dorinfo.find("\r\nAnna\r\nKolb\r\n"), std::string::npos) << dorinfo;
    EXPECT_EQ(readFile(board.file("EXITINFO.BBS")).size(), 2363u);
    EXPECT_EQ(readFile(board.file("USERON.ZK")).size(), 325u);
    tmux.run({"send-keys", "-t", "zk", "-l", "x"});
    EXPECT_TRUE(node->waitForOutput("User logged off\n", 20000)) << node->out();
}

TEST_F(Doors, ACallerWhoHangsUpInsideADoorLeavesNoDoorBehind) {
    door("SLEEP.BAT", SLEEP_DOOR);
    ASSERT_NO_FATAL_FAILURE(start("DOORS\\SLEEP.BAT"));
    {
        Client caller(port);
        ASSERT_TRUE(caller.waitFor("Sleeping door", 20000)) << caller.text();
    }
    ASSERT_TRUE(node->waitForOutput("User was rude - he hung up!\n", 20000)) << node->out();
    const std::string sleeper = readFile(board.file("SLEEPER.PID"));
    const std::string shell = readFile(board.file("DOOR.PID"));
    EXPECT_TRUE(Tmux::waitUntil([&] { return processGone(sleeper) && processGone(shell); }, 10000))
        << sleeper << " " << shell;
}

TEST_F(Doors, ADoorAboveTheCallersLevelIsRefused) {
    door("SLEEP.BAT", SLEEP_DOOR);
    ASSERT_NO_FATAL_FAILURE(start("DOORS\\SLEEP.BAT", 200));
    Client caller(port);
    ASSERT_TRUE(caller.waitFor("Press a key: ", 20000)) << caller.text();
    EXPECT_NE(caller.text().find("Door result [], word []"), std::string::npos) << caller.text();
    EXPECT_EQ(caller.text().find("Sleeping door"), std::string::npos);
    const std::string log = board.log();
    EXPECT_NE(log.find("Not enough sec to execute : "), std::string::npos) << log;
    EXPECT_FALSE(fileExists(board.file("DOOR.PID")));
    caller.send("x");
    EXPECT_TRUE(caller.waitClosed(15000));
}

TEST_F(Doors, AMissingDoorIsLoggedAndTheFlowGoesOn) {
    ASSERT_NO_FATAL_FAILURE(start("DOORS\\NOWHERE.EXE /x"));
    Client caller(port);
    ASSERT_TRUE(caller.waitFor("Press a key: ", 20000)) << caller.text();
    EXPECT_NE(board.log().find("Icon: 2 - File not found - DOORS\\NOWHERE.EXE"), std::string::npos)
        << board.log();
    caller.send("x");
    EXPECT_TRUE(caller.waitClosed(15000));
}

} // namespace
} // namespace zk::e2e
