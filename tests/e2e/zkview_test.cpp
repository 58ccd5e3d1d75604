// zkview for real: --dump on a pipe, and the host display under tmux, whose
// pane (text and colours) is read back with capture-pane.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/tmux.h"

namespace zk::e2e {
namespace {

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}

std::string lineOf(const std::string& text, int row) {
    std::stringstream in(text);
    std::string line;
    for (int i = 1; std::getline(in, line); ++i)
        if (i == row) return line;
    return {};
}

const std::string SCREEN = "\x1b[1;33;44mHello\x1b[0m \x1b[31mRed\x1b[0m \xdb\xc4\xb3\r\n"
                           "\x1b[5;10H\x1b[32mGreen\x1b[0m\x16\x08\x0a\x14";

TEST(Zkview, DumpPrintsRowsCursorAndAttributes) {
    RunOptions o;
    o.stdinText = SCREEN;
    RunResult r = runProgram(binary("zkview"), {"--dump"}, o);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    std::stringstream in(r.out);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 51u);
    EXPECT_EQ(lines[0], "Hello Red \u2588\u2500\u2502" + std::string(67, ' '));
    EXPECT_EQ(lines[4].substr(9, 5), "Green");
    EXPECT_EQ(lines[25], "cursor 20 10");
    EXPECT_EQ(lines[26].size(), 160u);
    EXPECT_EQ(lines[26].substr(0, 12), "1E1E1E1E1E07");
    EXPECT_EQ(lines[30].substr(18, 4), "0202");
}

TEST(Zkview, DumpOfAFileAndBadArguments) {
    TempDir dir;
    writeFile(dir.file("a.ans"), "\x16\x01\x70X");
    RunResult r = runProgram(binary("zkview"), {"--dump", dir.file("a.ans")}, {});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.substr(0, 1), "X");
    EXPECT_NE(r.out.find("\n70070707"), std::string::npos);
    r = runProgram(binary("zkview"), {"--dump", dir.file("missing.ans")}, {});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot read"), std::string::npos);
    r = runProgram(binary("zkview"), {"--bogus"}, {});
    EXPECT_EQ(r.exitCode, 2);
}

TEST(Zkview, ShowsTheScreenUnderTmuxUntilAKey) {
    Tmux tmux;
    if (!tmux.available()) GTEST_SKIP() << "tmux not installed";
    TempDir dir;
    writeFile(dir.file("screen.ans"), SCREEN);
    // Taller than 25 rows, so that tmux's note under a finished pane does
    // not scroll the screen.
    // The shell records the exit status: tmux 3.3 may mark the pane dead
    // without one when the program ends at the moment it reads the pty's end.
    ASSERT_TRUE(tmux.start(80, 30,
                           binary("zkview") + " " + dir.file("screen.ans") + "; echo $? > " +
                               dir.file("status")));
    ASSERT_TRUE(tmux.waitFor("Green")) << tmux.capture(false);

    const std::string text = tmux.capture(false);
    EXPECT_TRUE(startsWith(lineOf(text, 1), "Hello Red \u2588\u2500\u2502")) << text;
    EXPECT_EQ(lineOf(text, 5).substr(0, 14), "         Green");
    const std::string coloured = tmux.capture(true);
    // Bright yellow on blue, red, green: as the terminal's 16 colours.
    EXPECT_NE(coloured.find("\x1b[93m\x1b[44mHello"), std::string::npos) << coloured;
    EXPECT_NE(coloured.find("\x1b[31mRed"), std::string::npos) << coloured;
    EXPECT_NE(coloured.find("\x1b[32mGreen"), std::string::npos) << coloured;
    // The cursor where the stream left it (tmux counts from 0).
    EXPECT_EQ(tmux.format("#{cursor_x},#{cursor_y}"), "19,9");

    tmux.run({"send-keys", "-t", "zk", "q"});
    ASSERT_TRUE(Tmux::waitUntil([&] { return readFile(dir.file("status")) == "0\n"; }, 10000))
        << readFile(dir.file("status"));
    // The last screen stays in the terminal after the program ended (tmux
    // may scroll it up by a line for its note, so history is read too).
    const std::string after = tmux.run({"capture-pane", "-p", "-t", "zk", "-S", "-5"}).out;
    const size_t hello = after.find("Hello Red \u2588");
    ASSERT_NE(hello, std::string::npos) << after;
    EXPECT_EQ(after.substr(hello).find("\n\n\n\n         Green\n"), after.find('\n', hello) - hello)
        << after;
}

TEST(Zkview, SmallTerminalSaysSoAndRedrawsWhenResized) {
    Tmux tmux;
    if (!tmux.available()) GTEST_SKIP() << "tmux not installed";
    TempDir dir;
    std::string wide = "\x1b[3;1H" + std::string(75, '.') + "END";
    writeFile(dir.file("wide.ans"), wide);
    ASSERT_TRUE(tmux.start(60, 20, binary("zkview") + " " + dir.file("wide.ans")));
    ASSERT_TRUE(tmux.waitFor("is smaller than 80x25")) << tmux.capture(false);
    std::string text = tmux.capture(false);
    EXPECT_EQ(lineOf(text, 3), std::string(60, '.'));
    EXPECT_NE(lineOf(text, 20).find("Terminal 60x20"), std::string::npos);

    tmux.run({"resize-window", "-t", "zk", "-x", "90", "-y", "30"});
    ASSERT_TRUE(tmux.waitFor("END")) << tmux.capture(false);
    text = tmux.capture(false);
    EXPECT_EQ(text.find("smaller"), std::string::npos);
    tmux.run({"send-keys", "-t", "zk", "Enter"});
    EXPECT_TRUE(Tmux::waitUntil([&] { return tmux.format("#{pane_dead}") == "1"; }, 10000));
}

TEST(Zkview, KeysModeDecodesTmuxSequences) {
    Tmux tmux;
    if (!tmux.available()) GTEST_SKIP() << "tmux not installed";
    ASSERT_TRUE(tmux.start(80, 30, binary("zkview") + " --keys"));
    ASSERT_TRUE(tmux.waitFor("Esc ends"));
    struct Key {
        const char* name;
        const char* code;
    };
    const Key keys[] = {{"F5", "key 00 3F"},  {"C-F1", "key 00 5E"},  {"Home", "key 00 47"},
                        {"End", "key 00 4F"}, {"PPage", "key 00 49"}, {"Up", "key 00 48"},
                        {"DC", "key 00 53"},  {"IC", "key 00 52"},    {"F10", "key 00 44"},
                        {"M-x", "key 00 2D"}, {"C-k", "key 0B 25"},   {"BSpace", "key 08 0E"},
                        {"F2", "key 00 3C"},  {"C-F10", "key 00 67"}};
    for (const Key& k : keys) {
        tmux.run({"send-keys", "-t", "zk", k.name});
        EXPECT_TRUE(tmux.waitFor(k.code, false, 5000)) << k.name << "\n" << tmux.capture(false);
    }
    tmux.run({"send-keys", "-t", "zk", "Escape"});
    EXPECT_TRUE(Tmux::waitUntil([&] { return tmux.format("#{pane_dead}") == "1"; }, 10000));
}

} // namespace
} // namespace zk::e2e
