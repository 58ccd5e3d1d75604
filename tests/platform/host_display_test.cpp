/*
 * The terminal display is checked by what it writes: a test fills video memory, calls present() or
 * flush() and searches the bytes that reach a pipe for escape sequences. A frame depends on what
 * was sent before it, so the tests empty the pipe to tell one frame from the next. The later tests
 * put a presenting clock on top of a fake one and note the times at which its callback draws, with
 * a second pipe carrying the requests to redraw.
 */
#include "platform/host_display.h"
#include "tests/support/fake_clock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace zk {
namespace {

// Each code stands for itself except three. Two of those lie outside Latin-1, so the bytes sent
// show that a character went through this table and left as UTF-8.
std::array<char32_t, 256> testGlyphs() {
    std::array<char32_t, 256> g{};
    for (int i = 0; i < 256; ++i)
        g[static_cast<size_t>(i)] = static_cast<char32_t>(i);
    g[0] = U' ';
    g[1] = U'\u263A';
    g[0xDB] = U'\u2588';
    return g;
}

// The display writes into a pipe that the test reads back.
struct DisplayFixture : ::testing::Test {
    VideoMemory video;
    FakeClock clock;
    int fds[2] = {-1, -1};
    std::unique_ptr<TerminalDisplay> display;

    void SetUp() override {
        // The read end doesn't block, so output() can stop at an empty pipe. The write end gets
        // room for 1 MiB, because the test writes and reads on one thread and a full pipe would
        // hang it.
        ASSERT_EQ(::pipe(fds), 0);
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
        TerminalDisplayOptions o;
        display = std::make_unique<TerminalDisplay>(video, clock, fds[1], testGlyphs(), o);
    }
    void TearDown() override {
        // The display may draw once more while it is destroyed, so it has to go before the
        // descriptors are closed.
        display.reset();
        ::close(fds[0]);
        ::close(fds[1]);
    }
    // Takes everything sent since the last call. The writer is still open, so an empty pipe makes
    // read return -1, which ends the loop.
    std::string output() {
        std::string s;
        char buf[65536];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
            s.append(buf, static_cast<size_t>(n));
        return s;
    }
};

TEST_F(DisplayFixture, FirstPresentDrawsEverythingThenOnlyChanges) {
    // Column, row, character, attribute. The low four attribute bits are the foreground, the next
    // three the background, the top one blinking. The PC counts blue as 1 and red as 4, the
    // terminal the other way round: 0x1E, colour 14 on 1, becomes 93 on 44, and 0x8C becomes
    // 5;91;40.
    video.put(1, 1, 'H', 0x1E);
    // The colours equal those of the cell before, so one colour sequence is expected for both
    // characters.
    video.put(2, 1, 1, 0x1E);
    video.put(80, 25, 0xDB, 0x8C);
    display->present();
    std::string first = output();
    EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
    // Yellow on blue: bright foreground 93, background 44.
    EXPECT_NE(first.find("\x1b[0;93;44mH\u263A"), std::string::npos);
    // Blinking bright red block in the last cell.
    EXPECT_NE(first.find("\x1b[0;5;91;40m\u2588"), std::string::npos);

    display->present();
    EXPECT_EQ(output(), ""); // nothing changed, nothing sent

    video.put(40, 12, 'x', 0x07);
    display->present();
    std::string update = output();
    EXPECT_NE(update.find("\x1b[12;40H\x1b[0;37;40mx"), std::string::npos);
    // A full frame has 2000 cells; the bound shows that one changed cell costs only its own
    // position, colour and character.
    EXPECT_LT(update.size(), 60u);
    EXPECT_EQ(update.find("\x1b[2J"), std::string::npos);
}

TEST_F(DisplayFixture, CursorPositionAndShape) {
    // Column first here, but the terminal wants the row first, so 10, 5 is sent as 5;10.
    video.setCursor(10, 5);
    // First and last scan line of the cursor. 6 to 7 is a thin line and gives shape 3, a blinking
    // underline; 0 to 7 fills the cell and gives shape 1, a blinking block.
    video.setCursorShape(6, 7);
    display->present();
    std::string s = output();
    EXPECT_NE(s.find("\x1b[3 q\x1b[?25h\x1b[5;10H"), std::string::npos);
    video.setCursorShape(0, 7);
    display->present();
    EXPECT_NE(output().find("\x1b[1 q"), std::string::npos);
    // Bit 0x20 in the first scan line hides the cursor, even with the lines that gave an underline
    // above.
    video.setCursorShape(0x20 | 6, 7);
    display->present();
    s = output();
    EXPECT_NE(s.find("\x1b[?25l"), std::string::npos);
    EXPECT_EQ(s.find("\x1b[?25h"), std::string::npos);
}

TEST_F(DisplayFixture, FlushDrawsAtMostThirtyTimesASecond) {
    display->present();
    output();
    int frames = 0;
    for (int ms = 0; ms < 1000; ++ms) {
        video.put(1 + ms % 80, 1, 'a', 7);
        display->flush();
        if (!output().empty()) ++frames;
        // Each pass lasts one fake millisecond, so the number of frames doesn't depend on the
        // speed of the machine.
        clock.advanceMs(1);
    }
    // Thirty frames a second are about 33 ms apart, so 1000 ms hold some 30. The range leaves room
    // for rounding.
    EXPECT_GE(frames, 25);
    EXPECT_LE(frames, 31);
    // The last changes are always shown at the next safe point.
    video.put(5, 5, 'z', 7);
    display->present();
    EXPECT_NE(output().find('z'), std::string::npos);
}

TEST_F(DisplayFixture, SmallTerminalShowsWhatFitsAndSaysSo) {
    display->setSize({60, 20});
    // Of the 20 rows the last goes to the notice, which leaves 19. A sits in the last cell that
    // shows, B is one column too far right, and C is on the row of the notice.
    video.put(60, 19, 'A', 7);
    video.put(61, 1, 'B', 7);
    video.put(1, 20, 'C', 7);
    display->present();
    std::string s = output();
    EXPECT_TRUE(display->smallTerminal());
    EXPECT_EQ(display->shownColumns(), 60);
    EXPECT_EQ(display->shownRows(), 19);
    EXPECT_NE(s.find('A'), std::string::npos);
    EXPECT_EQ(s.find('B'), std::string::npos);
    EXPECT_EQ(s.find('C'), std::string::npos);
    EXPECT_NE(s.find("\x1b[20;1H\x1b[0;7mTerminal 60x20 is smaller than 80x25"), std::string::npos);
    // Back to a full-sized terminal: everything is drawn again.
    display->setSize({100, 40});
    display->present();
    s = output();
    EXPECT_NE(s.find('B'), std::string::npos);
    EXPECT_NE(s.find('C'), std::string::npos);
}

TEST_F(DisplayFixture, ChangedPaletteGoesTrueColourWhenAllowed) {
    // The options are given at construction, so the display from SetUp is replaced. What it may
    // write on its way out only stands ahead of the text searched for.
    display.reset();
    TerminalDisplayOptions o;
    o.trueColour = true;
    display = std::make_unique<TerminalDisplay>(video, clock, fds[1], testGlyphs(), o);
    video.put(1, 1, 'P', 0x01);
    display->present();
    EXPECT_NE(output().find("\x1b[0;34;40mP"), std::string::npos);
    // Palette parts run from 0 to 63, so 63 is sent as 255. With the standard palette colour 1
    // went out as plain 34; after the change the background is sent as RGB too, though colour 0 is
    // still black.
    video.palette[1] = {63, 0, 0};
    video.touch();
    display->present();
    EXPECT_NE(output().find("\x1b[0;38;2;255;0;0;48;2;0;0;0mP"), std::string::npos);
}

TEST_F(DisplayFixture, LinuxConsoleBrightIsBold) {
    display.reset();
    TerminalDisplayOptions o;
    o.linuxConsole = true;
    display = std::make_unique<TerminalDisplay>(video, clock, fds[1], testGlyphs(), o);
    // Colour 10 is bright green. Here brightness is sent as bold with the plain colour, 1;32, and
    // not as 92.
    video.put(1, 1, 'L', 0x0A);
    display->present();
    EXPECT_NE(output().find("\x1b[0;1;32;40mL"), std::string::npos);
}

TEST_F(DisplayFixture, DestructorShowsTheLastScreen) {
    display->present();
    output();
    // Written after the last present(), so only the destructor can bring it to the terminal.
    video.put(1, 3, 'F', 7);
    display.reset();
    EXPECT_NE(output().find('F'), std::string::npos);
}

// A wait on the presenting clock: the screen is shown before it blocks,
// and shown again at once when a redraw is asked for while it blocks.
struct PresentingClockFixture : ::testing::Test {
    FakeClock base;
    int redraw[2] = {-1, -1};
    std::vector<int64_t> presentedAt;
    std::unique_ptr<PresentingClock> clock;

    void SetUp() override {
        ASSERT_EQ(::pipe(redraw), 0);
        ::fcntl(redraw[0], F_SETFL, O_NONBLOCK);
        clock = std::make_unique<PresentingClock>(
            base,
            [this] {
                char b[16];
                // The pipe is emptied on each draw. A byte left in it would keep the descriptor
                // ready and end the next wait at once.
                while (::read(redraw[0], b, sizeof b) > 0) {
                }
                presentedAt.push_back(base.monotonicMs());
            },
            [this] { return redraw[0]; });
    }
    void TearDown() override {
        ::close(redraw[0]);
        ::close(redraw[1]);
    }
    void askForRedraw() { ASSERT_EQ(::write(redraw[1], "x", 1), 1); }
};

TEST_F(PresentingClockFixture, ShowsTheScreenBeforeEveryWait) {
    const int64_t t0 = base.monotonicMs();
    clock->pauseMs(500);
    clock->pauseMs(500);
    // Nothing is drawn at t0 + 1000, because drawing comes before a wait and not after it.
    EXPECT_EQ(presentedAt, (std::vector<int64_t>{t0, t0 + 500}));
    EXPECT_EQ(base.waitCalls, 2); // no extra wake-ups while idle
}

TEST_F(PresentingClockFixture, RedrawDuringAWaitIsShownAtOnceAndTheWaitGoesOn) {
    const int64_t t0 = base.monotonicMs();
    base.schedule(300, [this] { askForRedraw(); });
    clock->pauseMs(1000);
    EXPECT_EQ(presentedAt, (std::vector<int64_t>{t0, t0 + 300}));
    // The deadline is kept across the redraw: at 300 the wait goes on for the 700 ms that are
    // left, not for another 1000.
    EXPECT_EQ(base.monotonicMs(), t0 + 1000);
}

TEST_F(PresentingClockFixture, ReadyDescriptorOfTheCallerEndsTheWait) {
    int line[2];
    ASSERT_EQ(::pipe(line), 0);
    base.schedule(200, [&] {
        askForRedraw();
        ASSERT_EQ(::write(line[1], "k", 1), 1);
    });
    pollfd fd{line[0], POLLIN, 0};
    const int64_t t0 = base.monotonicMs();
    // Two descriptors are ready at 200 ms, yet the result is 1: the redraw pipe isn't counted for
    // the caller.
    EXPECT_EQ(clock->wait({&fd, 1}, t0 + 1000), 1);
    EXPECT_TRUE(fd.revents & POLLIN);
    EXPECT_EQ(base.monotonicMs(), t0 + 200);
    // The redraw still waiting is shown before the next wait.
    clock->pauseMs(10);
    EXPECT_EQ(presentedAt.back(), t0 + 200);
    ::close(line[0]);
    ::close(line[1]);
}

} // namespace
} // namespace zk
