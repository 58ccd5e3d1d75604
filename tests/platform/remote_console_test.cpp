/*
 * Connects test watchers to a RemoteConsole over a Unix socket and plays both sides in one thread.
 * Screens go out when the test calls present or flush on the console's display, and the watcher
 * then collects them with take. Keys travel the other way: the watcher sends two bytes for each
 * and the test fetches them with takeKey. A new watcher is only counted and served once the
 * console has been given such a call, so the tests present before they check. The RemoteScreen
 * tests at the end need no socket and work on the encoded messages themselves.
 */
#include "platform/remote_console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/support/fake_clock.h"

namespace zk {
namespace {

// A listening socket in the abstract namespace, unique to the test.
int listenAbstract(const std::string& name) {
    // Non-blocking, so that looking for a new watcher when none is waiting cannot stall the single
    // thread of the test.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The first byte of sun_path stays zero, which puts the name in the abstract namespace: no
    // file is created and none has to be removed. The name must fit in the bytes that remain.
    std::memcpy(a.sun_path + 1, name.data(), name.size());
    // The length has to stop right after the name. In the abstract namespace every byte counts, so
    // trailing zeros would make it another name.
    const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    // Watchers connect before the console accepts them and wait in this queue. Their connect
    // blocks, so a queue too short for a test's watchers would hang it.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Builds the address just as listenAbstract does, length included, or the two would not meet.
// Returns -1 when nobody listens.
int connectAbstract(const std::string& name) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path + 1, name.data(), name.size());
    const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), len) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A watcher as `zkboard watch` is one: reads screens, sends keys.
struct TestWatcher {
    int fd = -1;
    // Keeps the start of a message that has only partly arrived until a later take brings the
    // rest.
    RemoteMessageReader reader;
    VideoMemory screen;
    int screens = 0;

    explicit TestWatcher(const std::string& name) : fd(connectAbstract(name)) {}
    ~TestWatcher() {
        if (fd >= 0) ::close(fd);
    }
    // Takes what has arrived (without waiting); the number of screens read.
    int take() {
        // Empties the socket first and decodes afterwards, so when several screens have arrived
        // the last one is what stays in screen.
        int got = 0;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) break;
            uint8_t buf[8192];
            ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            reader.feed({buf, static_cast<size_t>(n)});
        }
        RemoteMessageReader::Message m;
        while (reader.next(m)) {
            EXPECT_EQ(m.type, REMOTE_SCREEN);
            EXPECT_TRUE(decodeScreenPayload(m.payload, screen));
            ++got;
        }
        screens += got;
        return got;
    }
    void send(std::initializer_list<uint8_t> bytes) {
        std::vector<uint8_t> v(bytes);
        // MSG_NOSIGNAL turns a write to a closed connection into a failed check instead of a
        // SIGPIPE that would end the whole test run.
        ASSERT_EQ(::send(fd, v.data(), v.size(), MSG_NOSIGNAL), static_cast<ssize_t>(v.size()));
    }
};

class RemoteConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps runs side by side apart, and the test's name keeps the tests of one
        // run apart.
        name_ = "zk-remote-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const int fd = listenAbstract(name_);
        ASSERT_GE(fd, 0);
        console_ = std::make_unique<RemoteConsole>(fd, video_, clock_);
        console_->keyboard().setKeyListener([this](KeyCode k) { heard_.push_back(k); });
    }
    void writeText(int row, const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i)
            video_.put(static_cast<int>(i) + 1, row, static_cast<uint8_t>(text[i]), 0x1E);
    }
    std::string rowText(const VideoMemory& v, int row, int n) {
        std::string s;
        for (int c = 1; c <= n; ++c)
            s.push_back(static_cast<char>(v.charAt(c, row)));
        return s;
    }

    std::string name_;
    FakeClock clock_;
    VideoMemory video_;
    // Declared after clock_ and video_, which it is built on, so it is destroyed before them.
    std::unique_ptr<RemoteConsole> console_;
    std::vector<KeyCode> heard_;
};

TEST_F(RemoteConsoleTest, WatcherGetsTheScreenAsItIsAndEveryChange) {
    writeText(1, "Waiting for a call");
    video_.setCursor(7, 12);
    video_.palette[3] = {1, 2, 3};
    TestWatcher w(name_);
    ASSERT_GE(w.fd, 0);
    // The knock is on the display's redraw descriptor, so any wait wakes.
    pollfd knock{console_->display().redrawFd(), POLLIN, 0};
    // A zero timeout is enough: the connection is already queued, and that alone must make the
    // descriptor readable.
    EXPECT_EQ(::poll(&knock, 1, 0), 1);
    // Takes in the waiting watcher and sends it the whole screen, including what was written
    // before it connected.
    console_->display().present();
    EXPECT_EQ(console_->watchers(), 1u);
    ASSERT_EQ(w.take(), 1);
    EXPECT_EQ(rowText(w.screen, 1, 18), "Waiting for a call");
    EXPECT_EQ(w.screen.attrAt(1, 1), 0x1E);
    EXPECT_EQ(w.screen.cursorColumn(), 7);
    EXPECT_EQ(w.screen.cursorRow(), 12);
    EXPECT_EQ(w.screen.palette[3].b, 3);

    // Nothing changed: nothing sent.
    console_->display().present();
    EXPECT_EQ(w.take(), 0);

    writeText(2, "Caller on line");
    console_->display().present();
    ASSERT_EQ(w.take(), 1);
    EXPECT_EQ(rowText(w.screen, 2, 14), "Caller on line");
}

// The fake clock stands still through the first two flushes, so together they may send only one
// screen. The text "b" must not get lost for that: once DISPLAY_FRAME_MS has passed, a flush
// without any new writing delivers it.
TEST_F(RemoteConsoleTest, DuringLongOutputScreensGoAtMostAtTheFrameRate) {
    TestWatcher w(name_);
    console_->display().present();
    ASSERT_EQ(w.take(), 1);
    writeText(1, "a");
    console_->display().flush();
    writeText(1, "b");
    console_->display().flush(); // too soon after the last
    EXPECT_EQ(w.take(), 1);
    clock_.advanceMs(DISPLAY_FRAME_MS);
    console_->display().flush();
    ASSERT_EQ(w.take(), 1);
    EXPECT_EQ(w.screen.charAt(1, 1), 'b');
}

// A key is two bytes, the character and then the scan code. Half keys have to be kept for each
// watcher separately; with one shared buffer, the lone 'x' of b could be paired with a byte from
// a.
TEST_F(RemoteConsoleTest, KeysOfEveryWatcherReachTheKeyboardEvenSplitAcrossWrites) {
    TestWatcher a(name_);
    TestWatcher b(name_);
    console_->display().present();
    EXPECT_EQ(console_->watchers(), 2u);
    a.send({0, scan::F1 + 7}); // F8
    b.send({'x'});             // half of a key: its scan code comes later
    Keyboard& kb = console_->keyboard();
    pollfd p{kb.pollFd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 1);
    KeyCode k;
    ASSERT_TRUE(kb.takeKey(k));
    EXPECT_EQ(k, (KeyCode{0, scan::F1 + 7}));
    EXPECT_FALSE(kb.takeKey(k));
    b.send({0x2D});
    ASSERT_TRUE(kb.takeKey(k));
    EXPECT_EQ(k, (KeyCode{'x', 0x2D}));
    // The sysop's requests are raised from the listener, as for local keys.
    ASSERT_EQ(heard_.size(), 2u);
    EXPECT_EQ(heard_[0].scan, scan::F1 + 7);
}

TEST_F(RemoteConsoleTest, AWatcherThatLeavesIsDroppedAndTheOthersGoOn) {
    auto a = std::make_unique<TestWatcher>(name_);
    TestWatcher b(name_);
    console_->display().present();
    ASSERT_EQ(console_->watchers(), 2u);
    a.reset();
    KeyCode k;
    EXPECT_FALSE(console_->keyboard().takeKey(k)); // reads the close
    EXPECT_EQ(console_->watchers(), 1u);
    pollfd p{console_->keyboard().pollFd(), POLLIN, 0};
    // A closed connection stays readable for ever, so the dropped watcher must be gone from the
    // polled set as well as from the count.
    EXPECT_EQ(::poll(&p, 1, 0), 0); // nothing left to wake a wait
    writeText(1, "still here");
    console_->display().present();
    // The number is not checked, because the first screen, still unread, may arrive together with
    // this one.
    b.take();
    EXPECT_EQ(rowText(b.screen, 1, 10), "still here");
}

TEST_F(RemoteConsoleTest, AWatcherThatStopsReadingNeverHoldsTheNodeAndThenGetsTheNewestScreen) {
    TestWatcher slow(name_);
    console_->display().present();
    // Thousands of screens while the watcher reads nothing: every present
    // returns, and what waits for the watcher stays one screen at most.
    for (int i = 0; i < 3000; ++i) {
        writeText(1, "screen " + std::to_string(i));
        console_->display().present();
    }
    int got = 0;
    std::string last;
    for (int round = 0; round < 1000; ++round) {
        const int n = slow.take();
        got += n;
        // Reading alone is not enough: a held-back screen goes out only when the console gets
        // another turn.
        console_->display().present(); // what the watcher's reading made room for
        // Ends when a round brings nothing and nothing more comes within 50 ms. The limit of 1000
        // rounds keeps a failure from looping for ever.
        if (n == 0 && round > 0) {
            pollfd p{slow.fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) break;
        }
    }
    // Fewer screens than were presented shows that the ones in between were skipped and not
    // queued; the next check shows that the newest survived.
    EXPECT_LT(got, 3000);
    EXPECT_EQ(rowText(slow.screen, 1, 11), "screen 2999");
}

TEST_F(RemoteConsoleTest, WatchersBeyondTheLimitAreTurnedAway) {
    std::vector<std::unique_ptr<TestWatcher>> ws;
    for (size_t i = 0; i < MAX_WATCHERS + 2; ++i)
        ws.push_back(std::make_unique<TestWatcher>(name_));
    console_->display().present();
    EXPECT_EQ(console_->watchers(), MAX_WATCHERS);
    char c;
    // The last one's connection is closed at once.
    pollfd p{ws.back()->fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 1000), 1);
    // Zero bytes means an orderly close with nothing sent before it. The poll above keeps this
    // blocking read from hanging if the connection were left open.
    EXPECT_EQ(::recv(ws.back()->fd, &c, 1, 0), 0);
}

TEST(RemoteScreen, MessagesSplitAnywhereComeOutWhole) {
    VideoMemory v;
    v.put(80, 25, 'Z', 0x4F);
    v.setCursorShape(0x20, 0);
    v.monochrome = true;
    std::vector<uint8_t> m = encodeScreenMessage(v);
    ASSERT_EQ(m.size(), REMOTE_HEADER_BYTES + SCREEN_FRAME_BYTES);
    m.insert(m.end(), m.begin(), m.end()); // two in a row
    // The buffer holds two equal messages, so half its size plus one falls a single byte into the
    // second. The first must then come out whole while the rest waits for the next feed.
    for (size_t cut : {size_t{1}, size_t{2}, size_t{3}, size_t{100}, m.size() / 2 + 1}) {
        RemoteMessageReader r;
        r.feed({m.data(), cut});
        r.feed({m.data() + cut, m.size() - cut});
        RemoteMessageReader::Message msg;
        int n = 0;
        while (r.next(msg)) {
            VideoMemory out;
            ASSERT_TRUE(decodeScreenPayload(msg.payload, out)) << cut;
            EXPECT_EQ(out.charAt(80, 25), 'Z');
            EXPECT_TRUE(out.cursorHidden());
            EXPECT_TRUE(out.monochrome);
            ++n;
        }
        EXPECT_EQ(n, 2) << cut;
    }
}

// One byte short and one byte long: the size must match exactly. The generation has to stay as
// well, or a refused payload would pass for a change of the screen.
TEST(RemoteScreen, APayloadOfTheWrongSizeChangesNothing) {
    VideoMemory v;
    v.put(1, 1, 'A', 7);
    const uint64_t gen = v.generation();
    std::vector<uint8_t> shortOne(SCREEN_FRAME_BYTES - 1, 'X');
    std::vector<uint8_t> longOne(SCREEN_FRAME_BYTES + 1, 'X');
    EXPECT_FALSE(decodeScreenPayload(shortOne, v));
    EXPECT_FALSE(decodeScreenPayload(longOne, v));
    EXPECT_EQ(v.charAt(1, 1), 'A');
    EXPECT_EQ(v.generation(), gen);
}

TEST(RemoteScreen, ACursorOffTheScreenLandsOnItsNearestCell) {
    VideoMemory v;
    std::vector<uint8_t> m = encodeScreenMessage(v);
    // The cursor's column and row follow the cells, one byte each and counted from 1. Column 200
    // is brought back to 80 and row 0 is brought up to 1.
    m[REMOTE_HEADER_BYTES + VideoMemory::BYTES] = 200;
    m[REMOTE_HEADER_BYTES + VideoMemory::BYTES + 1] = 0;
    VideoMemory out;
    ASSERT_TRUE(decodeScreenPayload({m.data() + REMOTE_HEADER_BYTES, SCREEN_FRAME_BYTES}, out));
    EXPECT_EQ(out.cursorColumn(), 80);
    EXPECT_EQ(out.cursorRow(), 1);
}

} // namespace
} // namespace zk
