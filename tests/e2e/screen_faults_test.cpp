// A real node shows an ANSI screen full of hostile counts and positions and
// runs a light bar over it: the node keeps running, and everything the
// caller receives between the escape sequences is a byte of the screen or
// of the node's own texts, so no cell came from outside the video memory.
#include <gtest/gtest.h>

#include <signal.h>

#include <set>
#include <string_view>

#include "comm/console_state.h"
#include "tests/e2e/harness.h"

namespace zk::e2e {
namespace {

// Every row a run of 'o' (the marker), then the hostile sequences: each of
// them, clamped, leaves the marker or blanks (character 0) on the screen.
std::string hostileScreen() {
    std::string s = "\x1b[0m\x1b[2JHOSTILE SCREEN\r\n";
    for (int row = 2; row <= 24; ++row)
        s += "\x1b[" + std::to_string(row) + ";1H" + std::string(79, 'o');
    s += "\x1b[20;1H\x1b[2147483647L";                                 // rows 20..24 blank
    s += "\x1b[5;5H\x1b[2147483647P";                                  // row 5 from column 5 blank
    s += "\x1b[6;5H\x1b[2147483647@";                                  // row 6 from column 5 blank
    s += "\x1b[8;1H\x1b[2147483640M";                                  // rows 8..24 blank
    s += "\x1b[3;3H\x1b[2147483647C\x1b[2147483647A\x1b[-2147483647B"; // no move
    s += "\x1b[2147483647;2147483647H\x1b[-2147483647;1H";             // no move
    s += "\x1b[1;1HMENU READY";
    return s;
}

const char* const MENU_BAR = R"(
kind = "menu"

[[entry]]
col = 1
row = 3
width = 80
height = 6
barFore = "black"
barBack = "cyan"
choice = "A"

[[entry]]
col = 1
row = 20
width = 80
height = 4
barFore = "white"
barBack = "blue"
choice = "B"
)";

const char* const MODULE = R"(
icon 1 display file
  text = "HOSTILE.ANS"
  separator = " "
  next = 2
icon 2 input menu
  text = "HOSTILE.BAR"
  nextKey = "\0P"
  prevKey = "\0H"
  varName = "^CH0"
  separator = " "
  next = 3
icon 3 display text
  body = "\r\nChose [^CH0].\r\n"
  next = 0
)";

// text with every ESC "[" ... final taken out.
std::string withoutControlSequences(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            i += 2;
            while (i < text.size() &&
                   std::string_view("0123456789;-").find(text[i]) != std::string_view::npos)
                ++i;
            continue; // i is on the final
        }
        plain += text[i];
    }
    return plain;
}

// text with every Avatar command (^V and its parameter bytes, ^Y and its
// two, ^L) taken out.
std::string withoutAvatarCommands(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        if (c == 12) continue;
        if (c == 25) {
            i += 2;
            continue;
        }
        if (c != 22 || i + 1 >= text.size()) {
            plain += text[i];
            continue;
        }
        const uint8_t code = static_cast<uint8_t>(text[++i]);
        const int count = code < PARAM_COUNT.size() ? PARAM_COUNT[code] : 0;
        if (count >= 0)
            i += static_cast<size_t>(count);
        else if (i + 1 < text.size()) // a pattern: its length, the bytes, the count
            i += 2 + static_cast<uint8_t>(text[i + 1]);
    }
    return plain;
}

class ScreenFaults : public ::testing::TestWithParam<int> {};

// The caller's emulation: 1 ANSI, 2 Avatar (every sequence translated).
TEST_P(ScreenFaults, HostileCountsUnderALightBarSendOnlyScreenBytes) {
    const bool avatar = GetParam() == 2;
    TempBoard board;
    RunResult set = runProgram(
        binary("zkconfig"),
        {"-f", board.file("ZELKOR.CFG"), "set", "emulation", std::to_string(GetParam())}, {});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    writeFile(board.file("ANSI/HOSTILE.ANS"), hostileScreen());
    writeFile(board.file("DEF/HOSTILE.toml"), MENU_BAR);
    RunResult def = runProgram(
        binary("zkdef"),
        {"build", board.file("DEF/HOSTILE.toml"), "-o", board.file("DEF/HOSTILE.BAR")}, {});
    ASSERT_EQ(def.exitCode, 0) << def.out << def.err;
    board.addModule("MAIN", MODULE);
    auto node = board.startNode({});
    ASSERT_TRUE(node->waitForOutput("Success !\n")) << node->out() << node->err();
    const int port = loggedTelnetPort(board.log());
    ASSERT_GT(port, 0);

    Client caller(port);
    ASSERT_TRUE(caller.connected());
    ASSERT_TRUE(caller.waitFor("MENU READY", 20000)) << caller.text();
    // The bar on the first entry, to the second and back, then chosen.
    const size_t screenAt = caller.text().find("HOSTILE SCREEN");
    ASSERT_NE(screenAt, std::string::npos);
    for (const char* key : {"\x1b[B", "\x1b[A", "\x1b[B", "\x1b[B"}) {
        const size_t before = caller.text().size();
        caller.send(key);
        // Each move redraws an entry; the last row of either ends in blanks.
        ASSERT_TRUE(caller.waitForAfter(std::string(2, '\0'), before)) << caller.text();
    }
    caller.send("\r");
    ASSERT_TRUE(caller.waitFor("Chose [A].")) << caller.text();
    EXPECT_TRUE(caller.waitClosed(15000));
    ASSERT_TRUE(node->waitForOutput("User logged off\n", 20000)) << node->out();
    EXPECT_TRUE(node->running());

    // What the screen and the node's own texts hold, and nothing else.
    std::set<char> allowed{'o', '\0', ' ', '\r', '\n'};
    for (char c : std::string("HOSTILE SCREEN MENU READY Chose [A]."))
        allowed.insert(c);
    const size_t chosenAt = caller.text().find("Chose [A].", screenAt);
    const std::string received = caller.text().substr(screenAt, chosenAt + 10 - screenAt);
    const std::string plain =
        avatar ? withoutAvatarCommands(received) : withoutControlSequences(received);
    for (size_t i = 0; i < plain.size(); ++i)
        ASSERT_TRUE(allowed.count(plain[i]))
            << "byte " << static_cast<int>(static_cast<uint8_t>(plain[i])) << " at " << i
            << " is neither on the screen nor the node's own, after \""
            << plain.substr(i >= 20 ? i - 20 : 0, 20) << "\"";
    // The bar sent the blanked rows as blanks, not the marker.
    EXPECT_NE(plain.find(std::string(80, '\0')), std::string::npos);

    node->signal(SIGTERM);
    EXPECT_EQ(node->waitExit(), 0) << node->out();
}

INSTANTIATE_TEST_SUITE_P(Emulation, ScreenFaults, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "Ansi" : "Avatar"; });

} // namespace
} // namespace zk::e2e
