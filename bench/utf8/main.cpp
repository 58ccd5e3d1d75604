// The line's CP437 to UTF-8 translation against glibc's iconv (the one the
// `iconv -f CP437 -t UTF-8` command uses) and against that command itself,
// on the same 1 MB of CP437 text, in the same run (goal >= 1).
//
//   bench_utf8 [runs]

#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "comm/line_charset.h"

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

int64_t median(std::vector<int64_t> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const std::string text = cp437Text();
    std::vector<int64_t> ours, lib, cmd;
    size_t ourBytes = 0, libBytes = 0;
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
    const double o = static_cast<double>(median(ours)), l = static_cast<double>(median(lib)),
                 c = static_cast<double>(median(cmd));
    std::printf("1 MB CP437 to UTF-8, median of %d runs:\n", runs);
    std::printf("  the line's translation: %7.2f ms  %7.1f MB/s  (%zu bytes out)\n", o / 1000,
                SIZE / o, ourBytes);
    std::printf("  glibc iconv(3):         %7.2f ms  %7.1f MB/s  (%zu bytes out)\n", l / 1000,
                SIZE / l, libBytes);
    std::printf("  iconv command:          %7.2f ms  %7.1f MB/s\n", c / 1000, SIZE / c);
    std::printf("rate against iconv(3): %.2f, against the iconv command: %.2f (goal >= 1)\n", l / o,
                c / o);
    return 0;
}
