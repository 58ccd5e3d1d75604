#include "gateway/output_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zk {
namespace {

// A client as the gateway sees it: a window it gives, a terminal that
// takes a part of what has arrived per turn, and its own rule for when it
// tells the gateway (a window adjustment) what it has taken.
struct Client {
    std::string name;
    uint32_t window;
    uint32_t takesPerTurn;
    // Whether it adjusts now, given what it took unreported and its window left.
    bool (*adjustsWhen)(uint32_t unreported, uint32_t windowLeft, uint32_t window);
    bool fillsUp;            // adjusts to its whole window, else by what it took
    int quietTurnsExpected;  // held turns with nothing coming, each a quiet time up
    bool keptWithinTheLimit; // once its adjustments are known
    // What it takes before it tells, as its banner shows (0: not known);
    // then it is kept within the limit from the first byte.
    uint32_t measure = 0;
};

struct Outcome {
    uint64_t delivered = 0;
    int quietTurns = 0;             // turns with the output held and nothing coming
    uint32_t mostInFlightLater = 0; // over the second half of the output
    uint32_t mostInFlight = 0;
    bool overWindow = false;
};

// Sends total bytes to the client through the window, as the gateway's
// loop does; a held turn with no adjustment counts as the quiet time up.
Outcome run(const Client& client, uint64_t total) {
    OutputWindow w;
    Outcome o;
    uint32_t windowLeft = client.window, arrived = 0, unreported = 0;
    if (client.measure) w.measureKnown(client.measure);
    w.seen(windowLeft);
    for (int turn = 0; turn < 100000 && o.delivered < total; ++turn) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(w.room(), total - o.delivered));
        if (n > windowLeft) o.overWindow = true;
        windowLeft -= std::min(n, windowLeft);
        w.sent(n);
        o.delivered += n;
        arrived += n;
        o.mostInFlight = std::max(o.mostInFlight, w.inFlight());
        if (o.delivered > total / 2)
            o.mostInFlightLater = std::max(o.mostInFlightLater, w.inFlight());
        const uint32_t taken = std::min(arrived, client.takesPerTurn);
        arrived -= taken;
        unreported += taken;
        bool adjusted = false;
        if (unreported > 0 && client.adjustsWhen(unreported, windowLeft, client.window)) {
            windowLeft = client.fillsUp ? client.window : windowLeft + unreported;
            unreported = 0;
            adjusted = true;
        }
        w.seen(windowLeft);
        if (n == 0 && taken == 0 && !adjusted) {
            ++o.quietTurns;
            w.quiet();
        }
    }
    return o;
}

TEST(OutputWindowTest, EveryKindOfClientGetsTheWholeScreenAndFastOnesLittleInFlight) {
    const Client clients[] = {
        // A client with a 1 MB window that tells after three packets of 16 KB
        // or half the window gone.
        {"past 48 KB", 1 << 20, 16384,
         [](uint32_t u, uint32_t left, uint32_t win) { return u > 3 * 16384 || left < win / 2; },
         false, 0, true},
        // libssh's client: 1,280,000 bytes, filled up once less than half
        // is left.
        {"at half the window", 1280000, 65536,
         [](uint32_t, uint32_t left, uint32_t win) { return left < win / 2; }, true, 0, false},
        // A small window, told at once.
        {"a 32 KB window", 32768, 4096, [](uint32_t, uint32_t, uint32_t) { return true; }, false, 0,
         true},
        // Told only when nothing is left: waiting for it would stall for
        // ever; once quiet, it has its whole window.
        {"only when empty", 2 << 20, 65536,
         [](uint32_t, uint32_t left, uint32_t) { return left == 0; }, true, 1, false},
        // OpenSSH's client of today: a 2 MB window, told after three packets
        // of 32 KB taken, known from its banner.
        {"OpenSSH, known", 2 << 20, 65536,
         [](uint32_t u, uint32_t left, uint32_t win) { return u > 3 * 32768 || left < win / 2; },
         false, 0, true, 3 * 32768},
    };
    const uint64_t screen = 8 << 20;
    for (const Client& c : clients) {
        SCOPED_TRACE(c.name);
        const Outcome o = run(c, screen);
        EXPECT_EQ(o.delivered, screen);
        EXPECT_FALSE(o.overWindow);
        EXPECT_EQ(o.quietTurns, c.quietTurnsExpected);
        if (c.keptWithinTheLimit) {
            EXPECT_LE(o.mostInFlightLater, OutputWindow::IN_FLIGHT_LIMIT);
        }
        if (c.measure) {
            EXPECT_LE(o.mostInFlight, OutputWindow::IN_FLIGHT_LIMIT);
        }
    }
}

TEST(OutputWindowTest, OnlyABannerThatTellsTheClientsMeasureGivesOne) {
    struct Case {
        const char* banner;
        uint32_t measure;
    };
    const Case cases[] = {
        {"SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3", 3 * 32768},
        {"SSH-2.0-OpenSSH_7.4", 3 * 32768},
        {"SSH-2.0-OpenSSH_10.0", 3 * 32768},
        {"SSH-2.0-OpenSSH_6.6.1p1 Ubuntu", 0},
        {"SSH-2.0-OpenSSH_", 0},
        {"SSH-2.0-OpenSSH_99999999999999999999.1", 0},
        {"SSH-2.0-libssh_0.10.6", 0},
        {"SSH-2.0-PuTTY_Release_0.78", 0},
        {"SSH-2.0-Go OpenSSH_9.0", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clientMeasure(c.banner), c.measure) << c.banner;
}

} // namespace
} // namespace zk
