// Doors on a real node over 127.0.0.1.
//
//   bench_doors [RUNS]
//
// 1. From the program icon to the door's first byte at the caller: the
//    caller's key runs the icon, the door writes one line; RUNS times,
//    median and 99th percentile.
// 2. Bytes per second from a door that writes 1 MB, as the caller receives
//    them, against socat relaying the same 1 MB between two ptys in the
//    same run (the relay a door's output goes through at the least).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

using namespace zk::e2e;

namespace {

constexpr size_t MEGABYTE = 1024 * 1024;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Icon 1 waits for a key: "s" the short door, "m" the one of a megabyte;
// "<ready>" says the door has ended and the next key is the module's.
const char* const MODULE = R"(
icon 1 input key
  foreColorText = "15"
  backColorText = "0"
  body = ""
  varName = "^KY0"
  next = 2
icon 2 branch condition
  text = "^KY0=m"
  compareKind = 1
  separator = " "
  next = 3
  altNext = 4
icon 3 program
  text = "DOORS/MEGA"
  separator = " "
  next = 5
icon 4 program
  text = "DOORS/FIRST"
  separator = " "
  next = 5
icon 5 display text
  body = "<ready>"
  next = 1
)";

void door(const TempBoard& board, const std::string& name, const std::string& script) {
    makeDirs(board.file("DOORS"));
    writeFile(board.file("DOORS/" + name), script);
    ::chmod(board.file("DOORS/" + name).c_str(), 0755);
}

// socat between two ptys: the time to relay bytes from one to the other.
double socatPtyRate(const TempDir& dir) {
    const std::string a = dir.file("pty-a"), b = dir.file("pty-b");
    RunOptions o;
    Process socat("/usr/bin/socat", {"PTY,raw,echo=0,link=" + a, "PTY,raw,echo=0,link=" + b}, o);
    for (int i = 0; i < 250 && !(fileExists(a) && fileExists(b)); ++i)
        ::poll(nullptr, 0, 20); // nothing to block on until socat made the links
    const int in = ::open(b.c_str(), O_RDONLY | O_NOCTTY);
    const int out = ::open(a.c_str(), O_WRONLY | O_NOCTTY);
    if (in < 0 || out < 0) {
        std::fprintf(stderr, "socat's ptys did not come up\n");
        return 0;
    }
    const std::string data(MEGABYTE, 'x');
    const auto t0 = Clock::now();
    std::thread writer([&] {
        size_t done = 0;
        while (done < data.size()) {
            ssize_t n =
                ::write(out, data.data() + done, std::min<size_t>(4096, data.size() - done));
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    });
    size_t got = 0;
    char buf[65536];
    while (got < MEGABYTE) {
        pollfd p{in, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    const auto t1 = Clock::now();
    writer.join();
    ::close(in);
    ::close(out);
    socat.signal(SIGTERM);
    socat.waitExit();
    return got >= MEGABYTE ? static_cast<double>(MEGABYTE) / seconds(t1 - t0) : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("ZK_BUILD_DIR")) setenv("ZK_BUILD_DIR", ZK_DEFAULT_BUILD_DIR, 1);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;

    TempBoard board;
    board.addModule("MAIN", MODULE);
    door(board, "FIRST", "#!/bin/sh\nprintf '<door>'\n");
    // 1 MB of x written in large blocks, then a mark the caller waits for.
    writeFile(board.file("DOORS/MEGA.DAT"), std::string(MEGABYTE, 'x'));
    door(board, "MEGA", "#!/bin/sh\ncat DOORS/MEGA.DAT\nprintf '<end>'\n");
    auto node = board.startNode({});
    if (!node->waitForOutput("Success !\n", 20000)) {
        std::fprintf(stderr, "node did not start: %s\n", node->out().c_str());
        return 1;
    }
    Client caller(loggedTelnetPort(board.log()));
    if (!caller.waitFor("\x1b[13;1H", 30000)) {
        std::fprintf(stderr, "no session: %s\n", caller.text().c_str());
        return 1;
    }

    std::vector<double> starts;
    for (int i = 0; i < runs; ++i) {
        const size_t seen = caller.text().size();
        const auto t0 = Clock::now();
        caller.send("s");
        if (!caller.waitForAfter("<door>", seen, 10000)) {
            std::fprintf(stderr, "no door output, run %d\n", i);
            return 1;
        }
        starts.push_back(seconds(Clock::now() - t0) * 1e3);
        if (!caller.waitForAfter("<ready>", seen, 10000)) {
            std::fprintf(stderr, "the door did not end, run %d\n", i);
            return 1;
        }
    }
    std::sort(starts.begin(), starts.end());

    const size_t before = caller.text().size();
    const auto t0 = Clock::now();
    caller.send("m");
    if (!caller.waitForAfter("<end>", before, 60000)) {
        std::fprintf(stderr, "the megabyte did not arrive (%zu bytes)\n",
                     caller.text().size() - before);
        return 1;
    }
    const double nodeRate = static_cast<double>(MEGABYTE) / seconds(Clock::now() - t0);
    node->signal(SIGTERM);
    node->waitExit(20000);

    TempDir dir;
    const double socatRate = socatPtyRate(dir);

    std::printf("program icon to the door's first byte at the caller, %d runs, ms:\n", runs);
    std::printf("  median %8.2f   p99 %8.2f\n", starts[starts.size() / 2],
                starts[starts.size() * 99 / 100]);
    std::printf("1 MB from a door, bytes per second:\n");
    std::printf("  socat, pty to pty (reference)   %12.0f\n", socatRate);
    std::printf("  node, door to telnet caller     %12.0f\n", nodeRate);
    std::printf("  node / socat                    %12.2f   (goal: at least 0.5)\n",
                socatRate > 0 ? nodeRate / socatRate : 0.0);
    return 0;
}
