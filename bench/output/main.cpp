// Caller output throughput: 1 MB of ANSI sent through the output path to a
// telnet caller on 127.0.0.1 that discards it, against the same bytes
// written raw over the same kind of connection by a plain write loop, in
// the same run. The node's text path is outString, which sends a text in
// runs of OUTPUT_RUN_BYTES through outBytes as display files go: with the
// node's own hooks (its session runner: the session clock and minute
// charge, the status line) and the local console, as in a call. outChar
// byte by byte (the light bar, the line editors' echo) is measured with the
// same hooks and with the do-nothing ones, to show what they cost.
//
//   bench_output [runs] [--telnet]   (--telnet: Debian's telnet client reads)
//   bench_output [runs] --console    (the local console alone, no connection)
//
// Prints the median times, the throughput ratios (goal >= 0.8 with
// --telnet for the node's text path) and the write calls per 100 KB of the
// output path.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "comm/console.h"
#include "comm/output.h"
#include "comm/port.h"
#include "comm/telnet_modem.h"
#include "common/config_record.h"
#include "engine/text_display.h"
#include "node/session_runner.h"
#include "tests/support/headless_node_session.h"

using namespace zk;

namespace {

using zk::bench::nowUs;

constexpr size_t SIZE = 1 << 20;

// A caller that connects, reads everything until the connection closes,
// discards it, and says so on the pipe.
bool useTelnetClient = false;

pid_t startReader(uint16_t port, int donePipe) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (useTelnetClient) {
        // Debian's telnet, its screen output thrown away; stdin stays open
        // (the pipe's other end is the parent's) so that it never quits.
        int in[2];
        if (pipe(in) != 0) _exit(1);
        if (fork() == 0) {
            close(in[1]);
            dup2(in[0], 0);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("telnet", "telnet", "127.0.0.1", std::to_string(port).c_str(), nullptr);
            _exit(127);
        }
        close(in[0]);
        wait(nullptr);
        char done = 1;
        (void)!write(donePipe, &done, 1);
        _exit(0);
    }
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(1);
    static char buf[1 << 16];
    while (read(fd, buf, sizeof buf) > 0) {
    }
    char done = 1;
    (void)!write(donePipe, &done, 1);
    _exit(0);
}

void waitDone(int donePipe, pid_t pid) {
    char c;
    (void)!read(donePipe, &c, 1);
    waitpid(pid, nullptr, 0);
}

struct Result {
    int64_t us;
    int64_t loopUs = 0; // the outChar calls alone, before the drain
    uint64_t writeCalls = 0;
    uint64_t wireBytes = 0;
};

// How the bytes go: one outChar each, or outString of the display file's
// blocks (runs of OUTPUT_RUN_BYTES within each).
enum class Path { ByChar, Runs };

Result throughOutput(const std::string& data, uint8_t ioMode, bool nodeHooks, Path path) {
    RealClock clock;
    FossilLink link(clock);
    auto m = std::make_unique<TelnetModem>(clock, "127.0.0.1:0");
    TelnetModem* modem = m.get();
    link.driver = std::move(m);
    if (!fossilInit(link)) {
        std::fprintf(stderr, "cannot listen: %s\n", link.failure.c_str());
        std::exit(1);
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0) std::exit(1);
    pid_t reader = startReader(modem->localPort(), pipeFds[1]);
    while (!fossilRing(link))
        fossilWait(link, {}, clock.monotonicMs() + 10);
    fossilSendCommand(link, "ATA\r");
    fossilPurgeInput(link);

    VideoMemory video;
    TextWindow window(video);
    ConsoleState cs;
    Console console(cs, video, window, clock);
    console.resetConsole();
    AvatarState avatar;
    ConfigRecord config;
    OutputHooks hooks;
    OutputState state;
    state.ioMode = ioMode;
    state.watchCarrier(true);
    OutputPath plainOut{state, link, avatar, console, config, hooks};
    std::unique_ptr<HeadlessNodeSession> node;
    if (nodeHooks) {
        node = std::make_unique<HeadlessNodeSession>(clock, link, 600);
        node->session.output.ioMode = ioMode;
        node->session.output.watchCarrier(true);
    }
    OutputPath& out = node ? node->session.out : plainOut;

    PortStats before = modem->stats();
    int64_t start = nowUs();
    if (path == Path::ByChar) {
        for (char c : data)
            outChar(out, static_cast<uint8_t>(c));
    } else {
        const std::string_view all(data);
        for (size_t i = 0; i < all.size(); i += TEXT_BLOCK_SIZE)
            outString(out, all.substr(i, TEXT_BLOCK_SIZE));
    }
    const int64_t loopEnd = nowUs();
    fossilWaitOutputDrained(link);
    PortStats after = modem->stats();
    fossilLowerDtr(link);
    waitDone(pipeFds[0], reader);
    Result r{nowUs() - start, loopEnd - start};
    r.writeCalls = after.writeCalls - before.writeCalls;
    r.wireBytes = after.bytesWritten - before.bytesWritten;
    close(pipeFds[0]);
    close(pipeFds[1]);
    fossilDeinit(link);
    return r;
}

Result rawWriteLoop(const std::string& data) {
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(lfd, 1) != 0)
        std::exit(1);
    socklen_t len = sizeof a;
    getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) std::exit(1);
    pid_t reader = startReader(ntohs(a.sin_port), pipeFds[1]);
    int fd = accept(lfd, nullptr, nullptr);
    Result r{0};
    int64_t start = nowUs();
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n =
            write(fd, data.data() + off, std::min<size_t>(TX_BUFFER_SIZE, data.size() - off));
        if (n <= 0) break;
        off += static_cast<size_t>(n);
        ++r.writeCalls;
    }
    close(fd);
    waitDone(pipeFds[0], reader);
    r.us = nowUs() - start;
    r.wireBytes = off;
    close(lfd);
    close(pipeFds[0]);
    close(pipeFds[1]);
    return r;
}

// The same bytes through consoleChar only: the local console's own share.
int64_t consoleOnlyNs(const std::string& data) {
    RealClock clock;
    VideoMemory video;
    TextWindow window(video);
    ConsoleState cs;
    Console console(cs, video, window, clock);
    console.resetConsole();
    timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    for (char c : data)
        console.consoleChar(static_cast<uint8_t>(c));
    clock_gettime(CLOCK_MONOTONIC, &b);
    // Keeps the screen alive so that the loop is not dropped.
    if (video.generation() == 0) std::puts("");
    return (b.tv_sec - a.tv_sec) * 1000000000 + (b.tv_nsec - a.tv_nsec);
}

// The 1-minute load, from /proc/loadavg: the machine is shared.
std::string loadAverage() {
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    char buf[64] = "?";
    if (f) {
        if (std::fscanf(f, "%63s", buf) != 1) std::strcpy(buf, "?");
        std::fclose(f);
    }
    return buf;
}

int64_t median(std::vector<int64_t> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    int runs = 7;
    bool consoleOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--telnet")
            useTelnetClient = true;
        else if (std::string(argv[i]) == "--console")
            consoleOnly = true;
        else
            runs = std::atoi(argv[i]);
    }
    const std::string data = zk::bench::ansiScreen(SIZE);
    if (consoleOnly) {
        std::vector<int64_t> ns;
        for (int i = 0; i < runs; ++i)
            ns.push_back(consoleOnlyNs(data));
        std::printf("1 MB ANSI through the local console alone, median of %d runs: %.2f ns/byte\n",
                    runs, static_cast<double>(median(ns)) / static_cast<double>(data.size()));
        return 0;
    }
    struct Line {
        const char* what;
        uint8_t ioMode;
        bool nodeHooks;
        Path path;
        std::vector<int64_t> us = {}, loopUs = {};
    };
    Line lines[] = {
        {"outString in runs, the node's hooks and console", IO_REMOTE | IO_LOCAL, true, Path::Runs},
        {"outString in runs, caller only, node's hooks", IO_REMOTE, true, Path::Runs},
        {"outChar, the node's hooks and console", IO_REMOTE | IO_LOCAL, true, Path::ByChar},
        {"outChar, do-nothing hooks and console", IO_REMOTE | IO_LOCAL, false, Path::ByChar},
        {"outChar, do-nothing hooks, caller only", IO_REMOTE, false, Path::ByChar},
    };
    std::vector<int64_t> raw;
    Result last{};
    for (int i = 0; i < runs; ++i) {
        raw.push_back(rawWriteLoop(data).us);
        for (Line& l : lines) {
            last = throughOutput(data, l.ioMode, l.nodeHooks, l.path);
            l.us.push_back(last.us);
            l.loopUs.push_back(last.loopUs);
        }
    }
    const double mb = static_cast<double>(data.size()) / (1 << 20);
    auto rate = [&](int64_t us) { return mb / (static_cast<double>(us) / 1e6); };
    auto perByte = [&](int64_t us) {
        return static_cast<double>(us) * 1000.0 / static_cast<double>(data.size());
    };
    std::printf("1 MB ANSI to a discarding %s on 127.0.0.1, median of %d runs (load %s)\n",
                useTelnetClient ? "Debian telnet client" : "reader", runs, loadAverage().c_str());
    std::printf("  %-50s %7.1f ms  %6.1f MB/s\n", "raw write loop (16 KB writes)",
                median(raw) / 1000.0, rate(median(raw)));
    for (const Line& l : lines) {
        const int64_t us = median(l.us);
        std::printf(
            "  %-50s %7.1f ms  %6.1f MB/s  ratio %.2f  %5.1f ns/byte before the drain%s\n", l.what,
            us / 1000.0, rate(us), static_cast<double>(median(raw)) / static_cast<double>(us),
            perByte(median(l.loopUs)),
            &l == &lines[0] ? "\n    (the node's text path: goal ratio >= 0.8 with --telnet)" : "");
    }
    std::printf("  output path: %llu write calls for %llu wire bytes = %.1f per 100 KB\n",
                static_cast<unsigned long long>(last.writeCalls),
                static_cast<unsigned long long>(last.wireBytes),
                static_cast<double>(last.writeCalls) * 102400.0 / static_cast<double>(data.size()));
    return 0;
}
