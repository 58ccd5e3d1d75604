// The console takes printable bytes, ESC, "[" and parameter digits on an
// inline path of its own; these tests hold it to what the parser decides.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>

#include "comm/console.h"
#include "tests/support/fake_clock.h"

namespace zk {
namespace {

struct InlineFixture : ::testing::Test {
    VideoMemory video;
    TextWindow window{video};
    FakeClock clock;
    ConsoleState state;
    Console console{state, video, window, clock};

    void SetUp() override { console.resetConsole(); }
};

// Random streams heavy in escape sequences (no Avatar commands, which feed
// bytes back in): after every byte the console's parser fields equal those of
// the parser run alone, with the buffer emptied after each sequence as the
// console does.
TEST_F(InlineFixture, ParserFieldsFollowTheParserByteForByte) {
    const std::string alphabet =
        "\x1b\x1b\x1b[[[0123456789;;;;mHfABCDJKsuhlr78DEM?-+xy\x18\x1a\r\nab~ ";
    std::mt19937 rng(11);
    ConsoleState ref;
    for (int i = 0; i < 200000; ++i) {
        const auto c = static_cast<uint8_t>(alphabet[rng() % alphabet.size()]);
        console.consoleChar(c);
        const ConsoleEvent e = parseConsoleByte(ref, c);
        if (e == ConsoleEvent::ControlSequence || e == ConsoleEvent::SingleSequence)
            ref.paramBuffer.clear();
        ASSERT_EQ(state.parserState, ref.parserState) << "byte " << i;
        ASSERT_EQ(state.escapeKind, ref.escapeKind) << "byte " << i;
        ASSERT_EQ(state.paramBuffer.view(), ref.paramBuffer.view()) << "byte " << i;
    }
}

// consoleBytes draws a stretch of text in one piece: fed in runs of any
// length, a stream leaves the screen, the cursor and the state exactly as
// the same bytes one by one do, across the right edge, windows (Avatar's
// included), write modes and sequences cut between runs.
TEST_F(InlineFixture, RunsOfBytesLeaveWhatTheBytesOneByOneLeave) {
    VideoMemory runVideo;
    TextWindow runWindow{runVideo};
    ConsoleState runState;
    Console runs{runState, runVideo, runWindow, clock};
    runs.resetConsole();
    const char* const pieces[] = {
        "\x1b[",
        "m",
        "H",
        ";",
        "1",
        "5",
        "24",
        "80",
        "\x1b[4h",
        "\x1b[4l",
        "\x1b[2J",
        "\x1b[K",
        "\x1b[1;33;44m",
        "\x1b[s",
        "\x1b[u",
        "\r\n",
        "\r",
        "\n",
        "\b",
        "\t",
        "\x16\x01\x1e",
        "\x16\x08\x05\x0a",
        "\x16\x02",
        "\x19x\x05",
        "\x0c",
        "\x1b[3;20r",
        "\x1b[r",
    };
    std::mt19937 rng(23);
    std::string stream;
    while (stream.size() < 300'000) {
        if (rng() % 3 == 0) {
            stream += pieces[rng() % std::size(pieces)];
            continue;
        }
        for (int n = static_cast<int>(rng() % 120); n > 0; --n)
            stream += static_cast<char>(rng() % 4 == 0 ? 0xb0 + rng() % 48 : 'a' + rng() % 26);
    }
    size_t at = 0;
    while (at < stream.size()) {
        const size_t n = std::min<size_t>(stream.size() - at, 1 + rng() % 300);
        for (size_t i = at; i < at + n; ++i)
            console.consoleChar(static_cast<uint8_t>(stream[i]));
        runs.consoleString(std::string_view(stream).substr(at, n));
        at += n;
        ASSERT_TRUE(
            std::equal(video.bytes().begin(), video.bytes().end(), runVideo.bytes().begin()))
            << "screens differ after byte " << at;
        ASSERT_EQ(video.cursorColumn(), runVideo.cursorColumn()) << "byte " << at;
        ASSERT_EQ(video.cursorRow(), runVideo.cursorRow()) << "byte " << at;
        ASSERT_EQ(state.parserState, runState.parserState) << "byte " << at;
        ASSERT_EQ(state.textAttr, runState.textAttr) << "byte " << at;
        ASSERT_EQ(state.currentWindow, runState.currentWindow) << "byte " << at;
    }
}

TEST_F(InlineFixture, DigitAfterEscIsASingleSequenceAndBracketIsNoParameter) {
    console.consoleString("\x1b[5;10H");
    EXPECT_EQ(console.cursorColumn(), 10);
    EXPECT_EQ(console.cursorRow(), 5);
    // ESC "7" saves, ESC "8" restores: the digit is a final, not a parameter.
    console.consoleString("\x1b"
                          "7\x1b[1;1H\x1b"
                          "8");
    EXPECT_EQ(console.cursorColumn(), 10);
    EXPECT_EQ(console.cursorRow(), 5);
    // A "[" inside a control sequence is collected, not a new start.
    console.consoleString("\x1b[2[3H");
    EXPECT_EQ(state.parserState, PARSER_NORMAL);
    EXPECT_EQ(console.cursorRow(), 5);
}

TEST(ConsoleStateModes, OnlyTheFourWriteModesLeaveThePlainPath) {
    ConsoleState s;
    EXPECT_FALSE(s.anyGlyphMode());
    s.reverseLineFeed = 1;
    s.paramCommandsOff = 1;
    EXPECT_FALSE(s.anyGlyphMode());
    for (uint8_t ConsoleState::*mode : {&ConsoleState::insertMode, &ConsoleState::rightToLeft,
                                        &ConsoleState::noAdvance, &ConsoleState::perimeterWrite}) {
        ConsoleState t;
        t.*mode = 1;
        EXPECT_TRUE(t.anyGlyphMode());
    }
}

TEST(ConsoleParams, LimitsOfAField) {
    auto parse = [](std::string_view s) {
        ParamBuffer b;
        for (char c : s)
            b.append(static_cast<uint8_t>(c));
        return parseCsiParams(b);
    };
    const CsiParams p = parse("2147483647;2147483648;-2147483647;214748364;2147483650;-;+;--5;+0");
    ASSERT_EQ(p.count, 9);
    EXPECT_EQ(p.value[0], 2147483647);
    EXPECT_EQ(p.value[1], 0);
    EXPECT_EQ(p.value[2], -2147483647);
    EXPECT_EQ(p.value[3], 214748364);
    EXPECT_EQ(p.value[4], 0);
    EXPECT_EQ(p.value[5], 0);
    EXPECT_EQ(p.value[6], 0);
    EXPECT_EQ(p.value[7], 0);
    EXPECT_EQ(p.value[8], 0);
    EXPECT_EQ(parse(";").count, 1);
    EXPECT_EQ(parse("007;12").value[0], 7);
}

} // namespace
} // namespace zk
