#pragma once

// What the benchmarks share: the screen they send, their clocks, a free
// port on 127.0.0.1.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace zk::bench {

// size bytes of a drawn ANSI screen: colours, cursor moves, line ends,
// block glyphs and text; no "^" (a macro code in a display file) and no
// byte 255. The same bytes on every call.
inline std::string ansiScreen(size_t size) {
    std::mt19937 rng(7);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::string s;
    while (s.size() < size) {
        switch (pick(0, 9)) {
        case 0:
            s += "\x1b[" + std::to_string(pick(0, 1)) + ";" + std::to_string(pick(30, 37)) + "m";
            break;
        case 1: s += "\x1b[" + std::to_string(pick(40, 47)) + "m"; break;
        case 2:
            s += "\x1b[" + std::to_string(pick(1, 24)) + ";" + std::to_string(pick(1, 80)) + "H";
            break;
        case 3: s += "\r\n"; break;
        case 4:
            s += std::string(static_cast<size_t>(pick(1, 20)), static_cast<char>(pick(0xb0, 0xdf)));
            break;
        default:
            for (int i = pick(5, 40); i > 0; --i) {
                char c = static_cast<char>(pick(' ', '~'));
                s += c == '^' ? '~' : c;
            }
        }
    }
    s.resize(size);
    return s;
}

inline int64_t nowUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

// Median wall time of body over runs runs, in microseconds.
inline double medianMicros(int runs, const std::function<void()>& body) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        body();
        auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A port on 127.0.0.1 that was free a moment ago; 0 when none was found.
inline int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}

} // namespace zk::bench
