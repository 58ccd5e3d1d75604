#include "external/door_io.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <functional>

#include "tests/support/fake_clock.h"

namespace zk {
namespace {

// The caller's line as a test plays it: what the door writes is kept,
// input is handed over once, and the clock is the fake one: a wait looks
// at the descriptors for real (briefly) and otherwise moves time on to its
// deadline, so the five seconds of grace pass at once.
class FakeDoorLine final : public DoorLine {
  public:
    explicit FakeDoorLine(FakeClock& clock) : clock_(clock) {}

    void wait(std::vector<pollfd>& fds, int64_t deadlineMs, bool wantRoom) override {
        ++waits;
        if (wantRoom) ++roomWaits;
        int r = ::poll(fds.data(), fds.size(), 20);
        if (r <= 0 && deadlineMs > clock_.monotonicMs())
            clock_.advanceMs(deadlineMs - clock_.monotonicMs());
    }
    size_t outputRoom() override { return room; }
    void toCaller(std::span<const uint8_t> bytes) override {
        shown.append(bytes.begin(), bytes.end());
    }
    void takeInput(std::string& out, size_t max) override {
        if (!typed.empty() && shown.find(typeAfter) != std::string::npos) {
            out += typed.substr(0, max);
            typed.erase(0, max);
        }
    }
    bool mustEnd() override { return endWhen && endWhen(); }
    PtySize windowSize() override {
        if (!resizeAfter.empty() && shown.find(resizeAfter) != std::string::npos) size = resized;
        return size;
    }

    std::string shown;
    std::string typed;
    std::string typeAfter; // typed once the door has shown this
    size_t room = DOOR_OUTPUT_CHUNK;
    std::function<bool()> endWhen;
    int waits = 0;
    int roomWaits = 0;
    PtySize size = DOOR_DEFAULT_SIZE;
    std::string resizeAfter; // the window becomes resized once the door has shown this
    PtySize resized;

  private:
    FakeClock& clock_;
};

ChildSpec script(const std::string& text) {
    ChildSpec spec;
    spec.host = "/bin/sh";
    spec.argv0 = "sh";
    spec.args = {"-c", text};
    spec.env = {"PATH=/usr/bin:/bin"};
    return spec;
}

// Waits (bounded) until the process has ended: its pidfd becomes readable
// then, whoever its parent is. A signal sent is not yet a process gone.
bool processEnds(pid_t pid, int timeoutMs) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, timeoutMs);
    ::close(fd);
    return r > 0;
}

class DoorIo : public ::testing::Test {
  protected:
    FakeClock clock;
    FakeDoorLine line{clock};
};

TEST_F(DoorIo, OutputInputAndTheExitCodeGoThroughThePty) {
    line.typeAfter = "name? ";
    line.typed = "Anna\r";
    const DoorOutcome r =
        runOnPty(script("printf 'name? '; read n; echo \"hello $n\"; tty -s && echo tty; exit 5"),
                 line, clock);
    EXPECT_EQ(r.result, 5);
    EXPECT_FALSE(r.endedByNode);
    // The pty echoes what was typed and ends lines in CR LF.
    EXPECT_NE(line.shown.find("name? Anna\r\nhello Anna\r\ntty\r\n"), std::string::npos)
        << line.shown;
}

TEST_F(DoorIo, ThePtyStartsAtTheCallersSizeAndFollowsAChange) {
    line.size = {100, 30};
    line.resizeAfter = "ready";
    line.resized = {120, 40};
    // The door sees the change as a terminal's program does: SIGWINCH.
    const DoorOutcome r = runOnPty(
        script("trap 'stty size; exit 7' WINCH; stty size; echo ready; sleep 30 & wait $!"), line,
        clock);
    EXPECT_EQ(r.result, 7);
    EXPECT_FALSE(r.endedByNode);
    EXPECT_NE(line.shown.find("30 100\r\nready\r\n40 120\r\n"), std::string::npos) << line.shown;
}

TEST(DoorPtySize, TheCallersSidesOrTheDefaultsForSidesNoTerminalHas) {
    struct Case {
        int columns, rows;
        PtySize want;
    };
    const Case cases[] = {
        {100, 30, {100, 30}},
        {1, 1, {1, 1}},
        {DOOR_MAX_SIDE, DOOR_MAX_SIDE, {DOOR_MAX_SIDE, DOOR_MAX_SIDE}},
        {0, 0, DOOR_DEFAULT_SIZE}, // the caller's side did not say
        {0, 40, {80, 40}},         // one side unknown
        {132, 0, {132, 25}},
        {65535, 65535, DOOR_DEFAULT_SIZE}, // what a hostile client sends
        {DOOR_MAX_SIDE + 1, 50, {80, 50}},
    };
    for (const Case& c : cases) {
        const PtySize got = doorPtySize(c.columns, c.rows);
        EXPECT_EQ(got.columns, c.want.columns) << c.columns << "x" << c.rows;
        EXPECT_EQ(got.rows, c.want.rows) << c.columns << "x" << c.rows;
    }
}

TEST_F(DoorIo, EndedByTheNodeTheGroupGetsHangUpAndNothingStays) {
    const std::string pidFile = "/tmp/zk-door-pid-" + std::to_string(::getpid());
    line.endWhen = [&] { return line.shown.find("ready") != std::string::npos; };
    const DoorOutcome r =
        runOnPty(script("sleep 60 & echo $! > " + pidFile + "; echo ready; wait"), line, clock);
    EXPECT_TRUE(r.endedByNode);
    EXPECT_EQ(r.result, 0x0200 | SIGHUP);
    std::ifstream in(pidFile);
    pid_t sleeper = 0;
    in >> sleeper;
    std::remove(pidFile.c_str());
    ASSERT_GT(sleeper, 0);
    EXPECT_TRUE(processEnds(sleeper, 5000));
}

TEST_F(DoorIo, ADoorThatIgnoresTheHangUpIsKilledAfterTheGraceTime) {
    line.endWhen = [&] { return line.shown.find("ready") != std::string::npos; };
    const int64_t start = clock.monotonicMs();
    const DoorOutcome r =
        runOnPty(script("trap '' HUP; echo ready; while :; do sleep 1; done"), line, clock);
    EXPECT_TRUE(r.endedByNode);
    EXPECT_EQ(r.result, 0x0200 | SIGKILL);
    EXPECT_GE(clock.monotonicMs() - start, DOOR_KILL_GRACE_MS);
}

TEST_F(DoorIo, ALineWithoutRoomHoldsAFloodingDoorBack) {
    line.room = 0;
    line.endWhen = [&] { return line.roomWaits >= 20; };
    const DoorOutcome r = runOnPty(script("yes flood"), line, clock);
    EXPECT_TRUE(r.endedByNode);
    EXPECT_EQ(line.shown, ""); // nothing was read while the line was full
}

TEST_F(DoorIo, WhatTheDoorLeftInThePtyStillGoesOut) {
    const DoorOutcome r = runOnPty(
        script("i=0; while [ $i -lt 2000 ]; do echo line$i; i=$((i+1)); done"), line, clock);
    EXPECT_EQ(r.result, 0);
    EXPECT_NE(line.shown.find("line1999\r\n"), std::string::npos);
}

TEST_F(DoorIo, AProgramThatCannotRunIsRefused) {
    ChildSpec spec = script("");
    spec.host = "/etc/passwd";
    const DoorOutcome r = runOnPty(spec, line, clock);
    EXPECT_EQ(r.result, LAUNCH_REFUSED | 5);
    EXPECT_EQ(line.shown, "");
}

} // namespace
} // namespace zk
