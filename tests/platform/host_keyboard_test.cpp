/*
 * Bytes from a terminal become PC keys in layers, which are tested from the inside out. The
 * decoder takes a string of bytes and emits pairs of ASCII and scan code; the keyboard buffer
 * hands an extended key out as two reads; the terminal keyboard reads a real pipe and lets the
 * clock decide when an unfinished sequence is over. The clock is fake, so scheduled actions supply
 * the late input and the waits can be checked to the millisecond.
 */
#include "platform/host_keyboard.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_keyboard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace zk {
namespace {

// The decoder needs this table backwards, from a Unicode character to a PC code. The a umlaut
// stands in it twice, at 0x84 and at its own number 0xE4, and the lower code is the one the tests
// expect.
std::array<char32_t, 256> testGlyphs() {
    std::array<char32_t, 256> g{};
    for (int i = 0; i < 256; ++i)
        g[static_cast<size_t>(i)] = static_cast<char32_t>(i);
    g[0x84] = U'\u00E4'; // a umlaut
    g[0xDB] = U'\u2588'; // full block
    g[0xE1] = U'\u00DF'; // sharp s
    return g;
}

// Each call has its own decoder, so no half sequence carries over. The time-out tells it that no
// more bytes will come, which settles a lone ESC or an unfinished sequence; without it the result
// holds only what the bytes alone decide.
std::vector<KeyCode> decode(const std::string& bytes, bool thenTimeout = true) {
    KeySequenceDecoder d(testGlyphs());
    std::vector<KeyCode> keys;
    auto emit = [&](KeyCode k) { keys.push_back(k); };
    // Passed as unsigned bytes, so that UTF-8 bytes such as 0xC3 have the value 195 and not a
    // negative one.
    d.feed(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
           emit);
    if (thenTimeout) d.timeout(emit);
    return keys;
}

// A key without a character has ASCII 0 and is known by its scan code alone.
constexpr KeyCode ext(uint8_t scan) {
    return KeyCode{0, scan};
}

struct SequenceCase {
    const char* terminal;
    std::string bytes;
    KeyCode key;
};

class SequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SequenceTest, DecodesToPcKey) {
    const auto& c = GetParam();
    auto keys = decode(c.bytes);
    // Checked before keys[0] is touched. It also catches a sequence that is only partly
    // understood, whose remaining characters would come out as extra keys.
    ASSERT_EQ(keys.size(), 1u) << c.terminal;
    EXPECT_EQ(keys[0].ascii, c.key.ascii) << c.terminal;
    EXPECT_EQ(keys[0].scan, c.key.scan) << c.terminal;
}

// A number after the semicolon is the modifier: 2 is Shift, 3 is Alt, 5 is Ctrl, so 1;5P is
// Ctrl+F1. The numbers of the function keys have gaps: 15 is F5 but 17 is F6. Where a or 1 follows
// ESC the literal is split in two, because \x takes in all the hex digits after it and \x1ba would
// be one escape.
INSTANTIATE_TEST_SUITE_P(Keyboard, SequenceTest,
                         ::testing::Values(
                             // xterm and tmux
                             SequenceCase{"xterm", "\x1b[A", ext(scan::UP)},
                             SequenceCase{"xterm", "\x1b[B", ext(scan::DOWN)},
                             SequenceCase{"xterm", "\x1b[C", ext(scan::RIGHT)},
                             SequenceCase{"xterm", "\x1b[D", ext(scan::LEFT)},
                             SequenceCase{"xterm app", "\x1bOA", ext(scan::UP)},
                             SequenceCase{"xterm", "\x1b[H", ext(scan::HOME)},
                             SequenceCase{"xterm", "\x1b[F", ext(scan::END)},
                             SequenceCase{"xterm app", "\x1bOH", ext(scan::HOME)},
                             SequenceCase{"tmux", "\x1b[1~", ext(scan::HOME)},
                             SequenceCase{"tmux", "\x1b[4~", ext(scan::END)},
                             SequenceCase{"xterm", "\x1b[2~", ext(scan::INSERT)},
                             SequenceCase{"xterm", "\x1b[3~", ext(scan::DELETE)},
                             SequenceCase{"xterm", "\x1b[5~", ext(scan::PAGE_UP)},
                             SequenceCase{"xterm", "\x1b[6~", ext(scan::PAGE_DOWN)},
                             SequenceCase{"xterm", "\x1bOP", ext(scan::F1)},
                             SequenceCase{"xterm", "\x1bOS", ext(0x3E)},
                             SequenceCase{"xterm", "\x1b[15~", ext(0x3F)},
                             SequenceCase{"xterm", "\x1b[17~", ext(0x40)},
                             SequenceCase{"xterm", "\x1b[19~", ext(0x42)},
                             SequenceCase{"xterm", "\x1b[21~", ext(scan::F10)},
                             SequenceCase{"xterm", "\x1b[23~", ext(scan::F11)},
                             SequenceCase{"xterm", "\x1b[1;5P", ext(scan::CTRL_F1)},
                             SequenceCase{"xterm", "\x1b[1;5Q", ext(0x5F)},
                             SequenceCase{"xterm", "\x1b[15;5~", ext(0x62)},
                             SequenceCase{"xterm", "\x1b[21;5~", ext(scan::CTRL_F10)},
                             SequenceCase{"xterm", "\x1b[1;2P", ext(scan::SHIFT_F1)},
                             SequenceCase{"xterm", "\x1b[19;3~", ext(0x6F)},
                             SequenceCase{"xterm old", "\x1bO5P", ext(scan::CTRL_F1)},
                             SequenceCase{"xterm", "\x1b[1;5D", ext(scan::CTRL_LEFT)},
                             SequenceCase{"xterm", "\x1b[1;5C", ext(scan::CTRL_RIGHT)},
                             SequenceCase{"xterm", "\x1b[1;5H", ext(scan::CTRL_HOME)},
                             SequenceCase{"xterm", "\x1b[5;5~", ext(scan::CTRL_PAGE_UP)},
                             SequenceCase{"xterm", "\x1b[1;3A", ext(0x98)},
                             SequenceCase{"xterm", "\x1b[Z", ext(scan::TAB)},
                             // rxvt
                             SequenceCase{"rxvt", "\x1b[11~", ext(scan::F1)},
                             SequenceCase{"rxvt", "\x1b[14~", ext(0x3E)},
                             SequenceCase{"rxvt", "\x1b[7~", ext(scan::HOME)},
                             SequenceCase{"rxvt", "\x1b[8~", ext(scan::END)},
                             SequenceCase{"rxvt", "\x1b[11^", ext(scan::CTRL_F1)},
                             SequenceCase{"rxvt", "\x1bOd", ext(scan::CTRL_LEFT)},
                             // the Linux console
                             SequenceCase{"linux", "\x1b[[A", ext(scan::F1)},
                             SequenceCase{"linux", "\x1b[[E", ext(0x3F)},
                             // Meta sends ESC first: Alt+letters and digits
                             SequenceCase{"meta",
                                          "\x1b"
                                          "a",
                                          ext(scan::ALT_A)},
                             SequenceCase{"meta", "\x1bX", ext(scan::ALT_X)},
                             SequenceCase{"meta", "\x1bl", ext(scan::ALT_L)},
                             SequenceCase{"meta",
                                          "\x1b"
                                          "1",
                                          ext(scan::ALT_1)},
                             // plain bytes
                             SequenceCase{"ascii", "a", KeyCode{'a', 0x1E}},
                             SequenceCase{"ascii", "\r", KeyCode{13, scan::ENTER}},
                             SequenceCase{"ascii", "\x7f", KeyCode{8, scan::BACKSPACE}},
                             SequenceCase{"ascii", "\x0b", KeyCode{11, 0x25}},
                             SequenceCase{"ascii", "\x1b", KeyCode{27, scan::ESCAPE}},
                             SequenceCase{"utf-8", "\xc3\xa4", KeyCode{0x84, 0}},
                             SequenceCase{"utf-8", "\xe2\x96\x88", KeyCode{0xDB, 0}},
                             SequenceCase{"app keypad", "\x1bOM", KeyCode{13, scan::ENTER}}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(KeyDecoder, EscEscAndRunsOfKeys) {
    // The first ESC is followed by another ESC and not by a letter, so it counts as the Escape
    // key, and the second begins the arrow sequence. The x and y around them show that
    // neighbouring text is left alone.
    auto keys = decode("x\x1b\x1b[Ay");
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].ascii, 'x');
    EXPECT_EQ(keys[1].ascii, 27);
    EXPECT_EQ(keys[2], ext(scan::UP));
    EXPECT_EQ(keys[3].ascii, 'y');
}

TEST(KeyDecoder, UnfinishedSequenceGivesEscAndText) {
    // Without the time-out nothing comes out, since ESC [ 1 could still grow into a sequence such
    // as 15~. After the time-out the same bytes are given as three keys, so none is lost.
    auto keys = decode("\x1b[1", false);
    EXPECT_TRUE(keys.empty());
    keys = decode("\x1b[1");
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].ascii, 27);
    EXPECT_EQ(keys[1].ascii, '[');
    EXPECT_EQ(keys[2].ascii, '1');
}

TEST(KeyDecoder, UnknownSequencesAndBadUtf8AreDropped) {
    // A terminal sends these two by itself, as its device attributes reply and at the start of a
    // bracketed paste. They must vanish whole, or their characters would pass for typed text.
    EXPECT_TRUE(decode("\x1b[?1;2c").empty());
    EXPECT_TRUE(decode("\x1b[200~").empty());
    EXPECT_TRUE(decode("\xff\xfe").empty());
    // 0xC3 promises a second byte, but z can't be one. The broken start is dropped and z still
    // counts as a key.
    auto keys = decode("\xc3z");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].ascii, 'z');
    std::string longSeq = "\x1b[";
    // Far longer than a real key sequence. What becomes of the digits is left open; the decoder
    // only has to find its way back, so that the q after them is read as itself.
    longSeq += std::string(40, '1');
    longSeq += "~q";
    keys = decode(longSeq);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back().ascii, 'q');
}

TEST(KeyboardBuffer, ExtendedKeysReadAsZeroThenScanCode) {
    FakeClock clock;
    FakeKeyboard kb(clock);
    std::vector<KeyCode> seen;
    kb.setKeyListener([&](KeyCode k) { seen.push_back(k); });
    kb.press(ext(scan::F1));
    kb.type("A");
    EXPECT_TRUE(kb.keyPressed());
    EXPECT_EQ(kb.readKey(), 0);
    EXPECT_TRUE(kb.keyPressed());
    EXPECT_EQ(kb.readKey(), scan::F1);
    EXPECT_EQ(kb.readKey(), 'A');
    EXPECT_FALSE(kb.keyPressed());
    // The listener is called once for each key and not for each read: three reads above, two keys
    // here.
    EXPECT_EQ(seen.size(), 2u);
}

TEST(KeyboardBuffer, ReadKeyWaitsThroughTheClock) {
    FakeClock clock;
    FakeKeyboard kb(clock);
    // The wait has to go through the clock, because that is what runs the action; the z is typed
    // only when fake time reaches 5000 ms.
    clock.schedule(5000, [&] { kb.type("z"); });
    const int64_t t0 = clock.monotonicMs();
    EXPECT_EQ(kb.readKey(), 'z');
    EXPECT_EQ(clock.monotonicMs() - t0, 5000);
}

TEST(KeyboardBuffer, FullBufferDropsKeysAndDiscardEmpties) {
    FakeClock clock;
    FakeKeyboard kb(clock);
    // Ten keys more than fit. They are dropped without an error and without waiting for room.
    kb.type(std::string(Keyboard::CAPACITY + 10, 'k'));
    int n = 0;
    KeyCode k;
    // takeKey returns false on an empty buffer, which ends the count; readKey would wait for
    // another key instead.
    while (kb.takeKey(k))
        ++n;
    EXPECT_EQ(n, static_cast<int>(Keyboard::CAPACITY));
    kb.press(ext(scan::F1));
    EXPECT_EQ(kb.readKey(), 0);
    // Half of F1 has been read and its scan code is still due. Discarding must drop that as well,
    // or the next read would give a stray scan code.
    kb.discardKeys();
    EXPECT_FALSE(kb.keyPressed());
}

// Owns both ends and closes them when the test ends, so the keyboard gets only the number of the
// read end. A copy would close the same descriptors twice.
struct Pipe {
    int r = -1, w = -1;
    Pipe() {
        int fds[2];
        if (::pipe(fds) == 0) {
            r = fds[0];
            w = fds[1];
        }
    }
    ~Pipe() {
        ::close(r);
        ::close(w);
    }
    void send(const std::string& s) const {
        EXPECT_EQ(::write(w, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
};

TEST(TerminalKeyboard, LoneEscAfterTimeOut) {
    Pipe p;
    FakeClock clock;
    TerminalKeyboard kb(clock, p.r, testGlyphs());
    p.send("\x1b");
    const int64_t t0 = clock.monotonicMs();
    // The call doesn't return at once: after an ESC it waits for the rest of a sequence, and only
    // when ESC_TIMEOUT_MS has passed without one does the byte count as the Escape key.
    ASSERT_TRUE(kb.keyPressed());
    EXPECT_EQ(clock.monotonicMs() - t0, ESC_TIMEOUT_MS);
    EXPECT_EQ(kb.readKey(), 27);
}

TEST(TerminalKeyboard, SequenceSplitAcrossWrites) {
    Pipe p;
    FakeClock clock;
    TerminalKeyboard kb(clock, p.r, testGlyphs());
    p.send("\x1b[1");
    // The second part comes after 10 ms, before the time-out, so the parts join to \x1b[15~ and
    // give one key. Later than the time-out, the first part would have become ESC, [ and 1.
    clock.schedule(10, [&] { p.send("5~"); });
    ASSERT_TRUE(kb.keyPressed());
    EXPECT_EQ(kb.readKey(), 0);
    EXPECT_EQ(kb.readKey(), 0x3F); // F5
    EXPECT_FALSE(kb.keyPressed());
}

TEST(TerminalKeyboard, ReadKeyBlocksOnTheDescriptor) {
    Pipe p;
    FakeClock clock;
    TerminalKeyboard kb(clock, p.r, testGlyphs());
    EXPECT_FALSE(kb.keyPressed());
    // The wait inside readKey() runs this action, which makes the descriptor ready. The sequence
    // comes in one write and is read as 0 and then the scan code.
    clock.schedule(300, [&] { p.send("\x1bOQ"); });
    EXPECT_EQ(kb.readKey(), 0);
    EXPECT_EQ(kb.readKey(), 0x3C); // F2
    EXPECT_EQ(kb.pollFd(), p.r);
}

TEST(TerminalKeyboard, EndOfInputIsNoted) {
    FakeClock clock;
    // Made by hand and not with Pipe, because the write end is closed early here and Pipe would
    // close it again.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    TerminalKeyboard kb(clock, fds[0], testGlyphs());
    ::close(fds[1]);
    // With the writer gone, the read gives no bytes. The keyboard learns of the end by reading, so
    // this call has to come before endOfInput() is asked.
    EXPECT_FALSE(kb.keyPressed());
    EXPECT_TRUE(kb.endOfInput());
    ::close(fds[0]);
}

} // namespace
} // namespace zk
