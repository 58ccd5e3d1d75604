// The line's CP437 to UTF-8 translation against glibc's iconv (the one the
// `iconv -f CP437 -t UTF-8` command uses) and against that command itself,
// on the same 1 MB of CP437 text, in the same run (goal >= 1). The line's
// figure is the node's own line sending the text to a reader on loopback
// (translation and sends); its transmit windows alone and the one-string
// translation are shown beside it.
//
//   bench_utf8 [runs]

#include <arpa/inet.h>
#include <iconv.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_support.h"
#include "comm/inherited_line.h"
#include "comm/line_charset.h"
#include "comm/output.h"
#include "comm/port.h"

using namespace zk;

namespace {

using zk::bench::nowUs;

constexpr size_t SIZE = 1 << 20;

// Screen-like text: letters, line ends, runs of box and block characters.
std::string cp437Text() {
    std::mt19937 rng(11);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::string s;
    while (s.size() < SIZE) {
        if (pick(0, 3) == 0)
            s += std::string(static_cast<size_t>(pick(1, 30)), static_cast<char>(pick(0xb0, 0xdf)));
        else if (pick(0, 9) == 0)
            s += "\r\n";
        else
            for (int i = pick(3, 30); i > 0; --i)
                s += static_cast<char>(pick(0x20, 0xff) == 0x7f ? ' ' : pick(0x20, 0xfe));
    }
    s.resize(SIZE);
    return s;
}

// The translation as the node's line does it: the text in the node's runs
// into a telnet line's transmit window (255 and "+" special), each
// window's bytes taken into a buffer as the line takes them.
size_t throughWindows(const std::string& text, std::string& out) {
    out.clear();
    uint8_t window[TRANSMIT_WINDOW_BYTES];
    TransmitWindow w;
    w.markSpecial(255);
    w.markSpecial('+');
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const auto& glyphs = utf8LineGlyphs();
    for (size_t i = 0; i < text.size();) {
        w.put = window;
        w.limit = window + sizeof window;
        size_t n = w.putGlyphs(p + i, std::min(OUTPUT_RUN_BYTES, text.size() - i));
        if (n == 0) {
            // A special byte goes by itself, as the line's by-call path sends it.
            const LineGlyph& g = glyphs[p[i]];
            std::memcpy(w.put, g.bytes.data(), g.length);
            w.put += g.length;
            n = 1;
        }
        out.append(reinterpret_cast<const char*>(window), static_cast<size_t>(w.put - window));
        i += n;
    }
    return out.size();
}

// The node's own line: the text in the node's runs, watching the carrier,
// through a UTF-8 telnet line on a connected loopback socket (as a node
// handed its call has it), a reader on the other end taking everything.
// The time until the reader has it all; bytes: what it took.
int64_t throughLine(const std::string& text, size_t& bytes) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        std::exit(1);
    const int caller = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::exit(1);
    const int line = accept(listener, nullptr, nullptr);
    close(listener);
    RealClock clock;
    FossilLink link(clock);
    link.driver = std::make_unique<InheritedLine>(clock, line);
    if (!fossilInit(link)) std::exit(1);
    fossilSetCharset(link, LineCharset::Utf8);
    const std::string end = "<<end of text>>";
    bytes = 0;
    std::thread reader([&] {
        static char buf[1 << 16];
        std::string tail;
        for (ssize_t n; (n = read(caller, buf, sizeof buf)) > 0;) {
            bytes += static_cast<size_t>(n);
            tail.append(buf, static_cast<size_t>(n));
            if (tail.find(end) != std::string::npos) break;
            if (tail.size() > 64) tail.erase(0, tail.size() - 32);
        }
    });
    const int64_t t0 = nowUs();
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t i = 0; i < text.size(); i += OUTPUT_RUN_BYTES)
        fossilTransmitWhileCarrier(link, {p + i, std::min(OUTPUT_RUN_BYTES, text.size() - i)});
    fossilTransmitBytes(link, {reinterpret_cast<const uint8_t*>(end.data()), end.size()});
    fossilWaitOutputDrained(link);
    reader.join();
    const int64_t us = nowUs() - t0;
    fossilDeinit(link);
    close(caller);
    return us;
}

int64_t median(std::vector<int64_t> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const std::string text = cp437Text();
    std::vector<int64_t> ours, line, wire, lib, cmd;
    size_t ourBytes = 0, lineBytes = 0, wireBytes = 0, libBytes = 0;
    std::string lineOut;
    lineOut.reserve(text.size() * 3);
    iconv_t cd = iconv_open("UTF-8", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        std::perror("iconv_open");
        return 1;
    }
    std::string out(text.size() * 3, '\0');
    const std::string in = "/tmp/zk-bench-utf8-" + std::to_string(getpid());
    std::ofstream(in, std::ios::binary) << text;
    for (int r = 0; r < runs; ++r) {
        int64_t t0 = nowUs();
        const std::string u = cp437ToUtf8Line(text);
        ours.push_back(nowUs() - t0);
        ourBytes = u.size();

        t0 = nowUs();
        lineBytes = throughWindows(text, lineOut);
        line.push_back(nowUs() - t0);
        if (lineOut != u) std::fprintf(stderr, "the line's windows and the string differ\n");

        wire.push_back(throughLine(text, wireBytes));

        char* src = const_cast<char*>(text.data());
        size_t srcLeft = text.size();
        char* dst = out.data();
        size_t dstLeft = out.size();
        t0 = nowUs();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        lib.push_back(nowUs() - t0);
        libBytes = out.size() - dstLeft;

        t0 = nowUs();
        const std::string command = "iconv -f CP437 -t UTF-8 " + in + " > /dev/null";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "iconv command failed\n");
        cmd.push_back(nowUs() - t0);
    }
    iconv_close(cd);
    std::remove(in.c_str());
    const double w = static_cast<double>(median(line));
    const double t = static_cast<double>(median(wire));
    const double o = static_cast<double>(median(ours)), l = static_cast<double>(median(lib)),
                 c = static_cast<double>(median(cmd));
    std::printf("1 MB CP437 to UTF-8, median of %d runs:\n", runs);
    std::printf("  the node's line to a reader:   %7.2f ms  %7.1f MB/s  (%zu bytes read)\n",
                t / 1000, SIZE / t, wireBytes);
    std::printf("  the line's transmit windows:   %7.2f ms  %7.1f MB/s  (%zu bytes out)\n",
                w / 1000, SIZE / w, lineBytes);
    std::printf("  cp437ToUtf8Line (one string):  %7.2f ms  %7.1f MB/s  (%zu bytes out)\n",
                o / 1000, SIZE / o, ourBytes);
    std::printf("  glibc iconv(3):                %7.2f ms  %7.1f MB/s  (%zu bytes out)\n",
                l / 1000, SIZE / l, libBytes);
    std::printf("  iconv command:                 %7.2f ms  %7.1f MB/s\n", c / 1000, SIZE / c);
    std::printf("the node's line against iconv(3): %.2f, against the iconv command: %.2f "
                "(goal >= 1); its windows alone: %.2f and %.2f; the string: %.2f and %.2f\n",
                l / t, c / t, l / w, c / w, l / o, c / o);
    return 0;
}
