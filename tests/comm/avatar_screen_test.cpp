// The local console fed the Avatar translation of an ANSI stream must show
// the same screen as the console fed the stream itself.

#include <gtest/gtest.h>

#include <random>

#include "comm/avatar.h"
#include "comm/console.h"
#include "tests/support/fake_clock.h"

namespace zk {
namespace {

struct Screen {
    FakeClock clock;
    VideoMemory video;
    TextWindow window{video};
    ConsoleState cs;
    Console console{cs, video, window, clock};
    Screen() { console.resetConsole(); }
};

// Character 0 and the blank look the same on a screen.
std::string describeDifference(const Screen& a, const Screen& b) {
    for (int row = 1; row <= 24; ++row)
        for (int col = 1; col <= 80; ++col) {
            uint8_t ca = a.video.charAt(col, row), cb = b.video.charAt(col, row);
            if (ca == 0) ca = ' ';
            if (cb == 0) cb = ' ';
            if (ca != cb || a.video.attrAt(col, row) != b.video.attrAt(col, row))
                return "cell " + std::to_string(col) + "," + std::to_string(row) + ": '" +
                       std::string(1, static_cast<char>(ca)) + "'/" +
                       std::to_string(a.video.attrAt(col, row)) + " vs '" +
                       std::string(1, static_cast<char>(cb)) + "'/" +
                       std::to_string(b.video.attrAt(col, row));
        }
    if (a.video.cursorColumn() != b.video.cursorColumn() ||
        a.video.cursorRow() != b.video.cursorRow())
        return "cursor " + std::to_string(a.video.cursorColumn()) + "," +
               std::to_string(a.video.cursorRow()) + " vs " +
               std::to_string(b.video.cursorColumn()) + "," + std::to_string(b.video.cursorRow());
    return "";
}

// Feeds stream to an ANSI console and, through the translation, to an
// Avatar console: interleaved byte by byte, or the whole translation at
// the end. Returns the first difference, or "".
std::string compare(std::string_view stream, bool interleaved) {
    Screen ansi, avatar;
    AvatarState filter;
    setAvatarOn(filter, true);
    std::string all, out;
    for (char ch : stream) {
        const uint8_t c = static_cast<uint8_t>(ch);
        out.clear();
        // As outChar does: the remote sink first, then the local console.
        filterAvatarByte(filter, ansi.cs, {ansi.console.cursorColumn(), ansi.console.cursorRow()},
                         c, out);
        ansi.console.consoleChar(c);
        if (interleaved)
            avatar.console.consoleString(out);
        else
            all += out;
    }
    if (!interleaved) avatar.console.consoleString(all);
    return describeDifference(ansi, avatar);
}

std::string escaped(const std::string& s) {
    std::string e;
    for (char c : s) {
        uint8_t b = static_cast<uint8_t>(c);
        if (b == 27)
            e += "ESC";
        else if (b < 32 || b > 126)
            e += '<', e += std::to_string(b), e += '>';
        else
            e += c;
    }
    return e;
}

// Pieces of ANSI screens. Left out on purpose: the scrolling region (the
// console's ESC M scrolls the whole screen, the translation the region),
// insert mode (only an Avatar terminal leaves it on any command), and erase
// in display from or to the cursor (the console reads the area command's
// bytes as the last row and column, the translation sends counts as an
// Avatar terminal expects them).
std::string randomPiece(std::mt19937& rng) {
    auto num = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto n = [&](int lo, int hi) { return std::to_string(num(lo, hi)); };
    switch (num(0, 21)) {
    case 0:
    case 1:
    case 2: {
        std::string word;
        int len = num(1, 30);
        for (int i = 0; i < len; ++i)
            word += static_cast<char>(num(0, 9) == 0 ? num(0xb0, 0xdf) : num(' ', '~'));
        return word;
    }
    case 3: return "\r\n";
    case 4: return "\x1b[" + n(1, 24) + ";" + n(1, 80) + "H";
    case 5: return "\x1b[" + n(0, 30) + std::string(1, "ABCD"[num(0, 3)]);
    case 6: return std::string("\x1b[") + "ABCD"[num(0, 3)];
    case 7: {
        std::string s = "\x1b[";
        int k = num(0, 4);
        const int codes[] = {0, 1, 5, 30, 31, 32, 33, 34, 35, 36, 37, 40, 41, 42, 43, 44, 47};
        for (int i = 0; i < k; ++i)
            s.append(i ? ";" : "").append(std::to_string(codes[num(0, 16)]));
        return s + "m";
    }
    case 8: return num(0, 1) ? "\x1b[K" : "\x1b[0K";
    case 9: return "\x1b[2K";
    case 10: return "\x1b[2J";
    case 11: return num(0, 1) ? "\x1b[s" : "\x1b[u";
    case 12:
        return num(0, 1) ? "\x1b"
                           "7"
                         : "\x1b"
                           "8";
    case 13: return "\x1b[" + n(1, 5) + "@";
    case 14: return "\x1b[" + n(1, 5) + "P";
    case 15: return "\x1b[" + n(1, 4) + "L";
    case 16: return "\x1b[" + n(1, 4) + "M";
    case 17: return std::string("\x1b") + "DEHM"[num(0, 3)];
    case 18: return "\x1b[" + n(1, 24) + "f";
    case 19: return num(0, 1) ? "\x1b[7l" : "\x1b[7h";
    case 20: return "\r";
    default: return "\n";
    }
}

TEST(AvatarScreen, RandomStreamsShowTheSameScreen) {
    std::mt19937 rng(20240611);
    for (int stream = 0; stream < 300; ++stream) {
        std::vector<std::string> pieces{"\x1b[0m"};
        for (int i = 0; i < 120; ++i)
            pieces.push_back(randomPiece(rng));
        for (bool interleaved : {true, false}) {
            std::string s;
            for (const std::string& p : pieces)
                s += p;
            if (compare(s, interleaved).empty()) continue;
            // Report the shortest failing prefix and its last pieces.
            std::string prefix, tail;
            for (size_t k = 0; k < pieces.size(); ++k) {
                prefix += pieces[k];
                if (!compare(prefix, interleaved).empty()) {
                    for (size_t j = k >= 3 ? k - 3 : 0; j <= k; ++j)
                        tail.append(escaped(pieces[j])).append(" | ");
                    break;
                }
            }
            FAIL() << "stream " << stream << (interleaved ? " byte by byte" : " at once") << ": "
                   << compare(prefix, interleaved) << "\n  last pieces: " << tail;
        }
    }
}

TEST(AvatarScreen, TypicalScreens) {
    const char* screens[] = {
        "\x1b[0;1;44m\x1b[2J\x1b[1;1HWelcome\x1b[0;33m to the board\r\n\x1b[5;10H\x1b[1;5;31mNEW!",
        "\x1b[0m\x1b[10;10HBox\x1b[s\x1b[20;1Hbottom\x1b[uback\x1b[3Dx\x1b[K",
        ("\x1b[0m"
         "abc\x1b"
         "7\x1b[12;40H\x1b[32mmoved\x1b"
         "8def\x1b[2Kline"),
        ("\x1b[0m\x1b[24;1Hlast\r\n\r\nscrolled\x1b[1;1H\x1b"
         "Mtop"),
        "\x1b[0m\x1b[3;1Hrow three\x1b[3;5H\x1b[2Pdel\x1b[3@ins\x1b[2Lnew\x1b[1M",
        "\x1b[0m\x1b[5;78Hwrap around the edge\x1b[7lno wrap here at all",
    };
    for (const char* s : screens)
        for (bool interleaved : {true, false})
            EXPECT_EQ(compare(s, interleaved), "") << s;
}

// Hostile counts and positions: the caller's screen stays the sysop's.
TEST(AvatarScreen, HostileCountsShowTheSameScreen) {
    const std::string fill = "\x1b[0m" + std::string(24 * 80 - 1, '#') + "\x1b[8;5H";
    const char* streams[] = {
        "\x1b[2147483640M",
        "\x1b[256M",
        "\x1b[-1M",
        "\x1b[2147483647L",
        "\x1b[256L",
        "\x1b[2147483647@",
        "\x1b[-1@",
        "\x1b[256P",
        "\x1b[-1P",
        "\x1b[2147483647A",
        "\x1b[2147483647B",
        "\x1b[-2147483647C",
        "\x1b[2147483647D",
        "\x1b[250D",
        "\x1b[257;1H",
        "\x1b[1;-250H",
        "\x1b[2147483647;2147483647H",
    };
    for (const char* s : streams)
        for (bool interleaved : {true, false})
            EXPECT_EQ(compare(fill + s + "x", interleaved), "") << escaped(s);
}

} // namespace
} // namespace zk
