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
// included), write modes, and control sequences whole in a run, cut between
// runs, broken off or longer than the parameter buffer.
TEST_F(InlineFixture, RunsOfBytesLeaveWhatTheBytesOneByOneLeave) {
    VideoMemory runVideo;
    TextWindow runWindow{runVideo};
    ConsoleState runState;
    Console runs{runState, runVideo, runWindow, clock};
    runs.resetConsole();
    const char* const pieces[] = {
        "\x1b[", "m", "H", ";", "1", "5", "24", "80", "\x1b[4h", "\x1b[4l", "\x1b[2J", "\x1b[K",
        "\x1b[1;33;44m", "\x1b[s", "\x1b[u", "\r\n", "\r", "\n", "\b", "\t", "\x16\x01\x1e",
        "\x16\x08\x05\x0a", "\x16\x02", "\x19x\x05", "\x0c", "\x1b[3;20r", "\x1b[r",
        // Whole sequences, which a run may hold entire or cut anywhere.
        "\x1b[10;40H", "\x1b[5C", "\x1b[3D", "\x1b[2A", "\x1b[0;1;37;40m", "\x1b[;5H",
        "\x1b[12?m",       // a byte neither parameter nor final
        "\x1b[1;2\x1b[7m", // a sequence broken off by another
        "\x1b[3\x18",      // cancelled
        "\x1b"
        "7",
        "\x1b"
        "8",
        "\x1b[5;H", "\x1b[1;;5H", "\x1b[2147483648;3H",
        // Windows, wrap and the write modes that take text off the plain path.
        "\x1b[7l", "\x1b[7h",
        "\x16\x12",                         // Avatar reset: wrap off everywhere
        "\x16\x16\x01\x1e\x05\x0a\x0f\x30", // window 1: rows 5..15, columns 10..48
        "\x16\x16\x02\x07\x03\x01\x14\x50", // window 2: rows 3..20, full width
        "\x16\x16\x03\x07\x01\x01\x18\x5a", // window 3: wider than the screen
        "\x16\x17\x00", "\x16\x17\x01", "\x16\x17\x02", "\x16\x17\x03",
        "\x16\x24", // wrap on
        "\x16\x22", // wrap off
        "\x16\x1f", // vertical
        "\x16\x20",
        "\x16\x25", // reverse line feed
        "\x16\x26",
        "\x16\x29", // right to left
        "\x16\x28",
        "\x16\x09", // insert
        "\x00\x07",
        "\x1b[39;49m", // only values that change nothing
    };
    // Parameters longer than the buffer keeps: the rest is lost either way.
    const std::string longSequence = "\x1b[" + std::string(300, '1') + ";4H";
    std::mt19937 rng(23);
    std::string stream;
    while (stream.size() < 300'000) {
        if (rng() % 500 == 0) stream += longSequence;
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
        ASSERT_EQ(state.escapeKind, runState.escapeKind) << "byte " << at;
        ASSERT_EQ(state.paramBuffer.view(), runState.paramBuffer.view()) << "byte " << at;
        ASSERT_EQ(state.textAttr, runState.textAttr) << "byte " << at;
        ASSERT_EQ(state.currentWindow, runState.currentWindow) << "byte " << at;
    }
}

// Line ends, the right edge and scrolling from every cell: each window
// set-up, then a cursor position, then one run holding CR, LF, CR LF, text
// past the edge and the sequences the plain path takes itself. Fed whole to
// consoleBytes it must leave what the bytes one by one leave.
TEST_F(InlineFixture, LineEndsAndEdgesFromEveryCellInOneRunLeaveWhatTheBytesLeave) {
    const char* const setups[] = {
        "",                                                     // window 0, wrap on
        "\x1b[7l",                                              // wrap off
        "\x16\x12",                                             // Avatar reset: wrap off
        "\x16\x16\x01\x1e\x05\x0a\x0f\x30\x16\x17\x01\x16\x24", // a small window, wrap on
        "\x16\x16\x01\x1e\x05\x0a\x0f\x30\x16\x17\x01",         // the same without wrap
        "\x16\x16\x02\x07\x03\x01\x14\x50\x16\x17\x02\x16\x24", // full width, rows 3..20
        "\x16\x16\x03\x07\x01\x01\x18\x5a\x16\x17\x03\x16\x24", // wider than the screen
        "\x16\x1f",                                             // vertical
        "\x16\x25",                                             // reverse line feed
        "\x1b[3;20r\x1b[1;33;44m",                              // a scrolling region, colours
    };
    const std::string text(90, 'z');
    const std::string tail = "A\rB\nC\r\nD" + text + "\n\n\x1b[1;31mE\x1b[99B\r\n\x1b[80CF" + text +
                             "\x1b[2;3HG\x1b[0m\bH\r\r\n\n";
    VideoMemory runVideo;
    TextWindow runWindow{runVideo};
    ConsoleState runState;
    Console runs{runState, runVideo, runWindow, clock};
    for (const char* setup : setups) {
        for (int row = 1; row <= 24; ++row) {
            for (int col = 1; col <= 80; ++col) {
                const std::string start = std::string(setup) + "\x1b[" + std::to_string(row) + ";" +
                                          std::to_string(col) + "H";
                console.resetConsole();
                runs.resetConsole();
                video.clear();
                runVideo.clear();
                console.consoleString(start);
                runs.consoleString(start);
                for (char c : tail)
                    console.consoleChar(static_cast<uint8_t>(c));
                runs.consoleString(tail);
                const std::string where = "set-up " + ::testing::PrintToString(std::string(setup)) +
                                          " from row " + std::to_string(row) + ", column " +
                                          std::to_string(col);
                ASSERT_TRUE(std::equal(video.bytes().begin(), video.bytes().end(),
                                       runVideo.bytes().begin()))
                    << where;
                ASSERT_EQ(video.cursorColumn(), runVideo.cursorColumn()) << where;
                ASSERT_EQ(video.cursorRow(), runVideo.cursorRow()) << where;
                ASSERT_EQ(state.textAttr, runState.textAttr) << where;
                ASSERT_EQ(window.attr, runWindow.attr) << where;
                ASSERT_EQ(state.foreground, runState.foreground) << where;
                ASSERT_EQ(state.background, runState.background) << where;
                ASSERT_EQ(state.parserState, runState.parserState) << where;
                ASSERT_EQ(state.escapeKind, runState.escapeKind) << where;
                ASSERT_EQ(state.paramBuffer.view(), runState.paramBuffer.view()) << where;
            }
        }
    }
}

// A control sequence taken whole reads its parameters as parseCsiParams
// reads them from the bytes collected one by one.
TEST(WholeControlSequence, ParametersAreThoseOfTheBytesCollectedOneByOne) {
    const std::string cases[] = {
        "",
        ";",
        ";;",
        "5",
        "5;",
        ";5",
        "1;;5",
        "0;1;37;40",
        "007",
        "2147483647",
        "2147483648",
        "4294967301",
        "99999999999;2",
        std::string(40, ';') + "9",
        std::string(255, '1'),
        "1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24",
    };
    // Each alone and followed by text: a sequence with bytes after it in
    // the span is read sixteen bytes at a time.
    for (const std::string& params : cases)
        for (const std::string after : {"", "text after it in the run"}) {
            const std::string sequence = "\x1b[" + params + "H";
            const std::string run = sequence + after;
            const auto* bytes = reinterpret_cast<const uint8_t*>(sequence.data());
            ConsoleState whole;
            CsiParams taken;
            ASSERT_EQ(
                takeWholeCsi(whole,
                             std::span(reinterpret_cast<const uint8_t*>(run.data()), run.size()),
                             taken),
                sequence.size())
                << params;
            ConsoleState byByte;
            for (size_t i = 0; i + 1 < sequence.size(); ++i)
                parseConsoleByte(byByte, bytes[i]);
            ASSERT_EQ(parseConsoleByte(byByte, 'H'), ConsoleEvent::ControlSequence);
            const CsiParams expected = parseCsiParams(byByte.paramBuffer);
            EXPECT_EQ(taken.count, expected.count) << params;
            EXPECT_EQ(taken.value, expected.value) << params;
            EXPECT_EQ(whole.paramBuffer.view(), byByte.paramBuffer.view()) << params;
            EXPECT_EQ(whole.parserState, byByte.parserState) << params;
            EXPECT_EQ(whole.escapeKind, byByte.escapeKind) << params;
        }
    // Longer than the buffer keeps, or not ended inside the span: not taken.
    for (const std::string& sequence :
         {"\x1b[" + std::string(256, '1') + "H", std::string("\x1b[12"), std::string("\x1b[12?H"),
          std::string("\x1b"), std::string("\x1b[1;2?H and text after it"),
          std::string("\x1b[1:2H and text after it"), std::string("\x1b[12 and text after it"),
          std::string("\x1b[3Z and text after it")}) {
        ConsoleState s;
        CsiParams p;
        EXPECT_EQ(takeWholeCsi(
                      s,
                      std::span(reinterpret_cast<const uint8_t*>(sequence.data()), sequence.size()),
                      p),
                  0u);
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
