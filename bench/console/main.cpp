// Bytes per second of the local console over 1 MB of generated ANSI art
// (text with block and line characters, colour changes, cursor moves, line
// ends that scroll), against libvterm fed the same bytes in the same run.
// Prints both rates and the ratio console / libvterm (goal: at least 1.0).

#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "bench/support/bench_support.h"
#include "comm/console.h"
#include "tests/support/fake_clock.h"

namespace {

std::string makeAnsiArt(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Printable bytes both terminals treat as text: ASCII and CP437 shades,
    // blocks and lines (0xB0..0xDF), never the C1 range.
    auto glyph = [&]() -> char {
        return static_cast<char>(pick(0, 2) ? pick(0xB0, 0xDF) : pick(0x20, 0x7E));
    };
    std::string s;
    s.reserve(size + 128);
    int column = 1;
    while (s.size() < size) {
        switch (pick(0, 11)) {
        case 0:
        case 1: { // colour change
            s += "\x1b[";
            if (pick(0, 3) == 0) s += "0;";
            if (pick(0, 2) == 0) s += "1;";
            s += std::to_string(30 + pick(0, 7));
            if (pick(0, 1)) s += ";" + std::to_string(40 + pick(0, 7));
            s += 'm';
            break;
        }
        case 2: { // skip ahead on the line
            const int n = pick(1, 6);
            if (column + n < 80) {
                s += "\x1b[" + std::to_string(n) + "C";
                column += n;
            }
            break;
        }
        case 3:
            if (pick(0, 5) == 0) { // jump somewhere
                column = pick(1, 70);
                s += "\x1b[" + std::to_string(pick(1, 24)) + ";" + std::to_string(column) + "H";
            }
            break;
        default: { // a run of text, the line ended before column 80
            const int n = std::min(pick(3, 20), 79 - column);
            for (int i = 0; i < n; ++i)
                s += glyph();
            column += n;
            if (column >= 79) {
                s += "\r\n";
                column = 1;
            }
        }
        }
    }
    return s;
}

template <class F> double bestSeconds(int runs, F&& f) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

} // namespace

int main() {
    const std::string art = makeAnsiArt(1 << 20, 2024);
    constexpr int RUNS = 7;

    zk::VideoMemory video;
    zk::TextWindow window(video);
    zk::FakeClock clock;
    zk::ConsoleState state;
    zk::Console console(state, video, window, clock);
    const double ours = bestSeconds(RUNS, [&] {
        console.resetConsole();
        for (char c : art)
            console.consoleChar(static_cast<uint8_t>(c));
    });

    // As a display file reaches it: runs of up to 256 bytes.
    const auto* bytes = reinterpret_cast<const uint8_t*>(art.data());
    const double runs = bestSeconds(RUNS, [&] {
        console.resetConsole();
        for (size_t i = 0; i < art.size(); i += 256)
            console.consoleBytes(std::span(bytes + i, std::min<size_t>(256, art.size() - i)));
    });

    // The display benchmark's 1 MiB screen (bench_display), the same way.
    const std::string screen = zk::bench::ansiScreen(1 << 20);
    const auto* screenBytes = reinterpret_cast<const uint8_t*>(screen.data());
    const double display = bestSeconds(RUNS * 3, [&] {
        console.resetConsole();
        for (size_t i = 0; i < screen.size(); i += 256)
            console.consoleBytes(
                std::span(screenBytes + i, std::min<size_t>(256, screen.size() - i)));
    });

    uint64_t sink = video.generation();
    const double theirs = bestSeconds(RUNS, [&] {
        VTerm* vt = vterm_new(25, 80);
        vterm_set_utf8(vt, 0);
        VTermScreen* screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
        vterm_input_write(vt, art.data(), art.size());
        VTermScreenCell cell;
        vterm_screen_get_cell(screen, VTermPos{0, 0}, &cell);
        sink += cell.chars[0];
        vterm_free(vt);
    });

    const double mb = static_cast<double>(art.size()) / 1e6;
    std::printf("stream: %zu bytes of ANSI art\n", art.size());
    std::printf("consoleChar: %8.1f MB/s\n", mb / ours);
    std::printf("consoleBytes (runs of 256): %8.1f MB/s\n", mb / runs);
    std::printf("display screen, runs of 256: %8.1f MB/s (%.2f ms per MiB)\n",
                static_cast<double>(screen.size()) / 1e6 / display, display * 1000);
    std::printf("libvterm:    %8.1f MB/s\n", mb / theirs);
    std::printf("ratio console/libvterm: %.2f\n", theirs / ours);
    return sink == 0xFFFFFFFF ? 1 : 0;
}
