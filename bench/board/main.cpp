// A whole board under zkboard on 127.0.0.1, against a socat listener that
// forks one child per connection, in the same run.
//
//   bench_board [NODES [IDLE_SECONDS]]     (default 200 nodes, 20 s)
//
// 1. Time from starting zkboard until every node waits for calls.
// 2. CPU of the idle board (zkboard and every node) over IDLE_SECONDS, in
//    clock ticks, and its memory (resident set) while idle.
// 3. NODES scripted callers at once: each waits for the first screen and
//    answers its prompt (a name, then the next prompt must come). Successes,
//    median and 99th percentile time to the first screen, and the memory of
//    the board while they are all on line.
// 4. The same callers against socat (one child per connection, a shell
//    that prints the same two prompts), its idle CPU and memory measured
//    the same way.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_support.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/tmux.h"

using namespace zk::e2e;
using Clock = std::chrono::steady_clock;

namespace {

using zk::bench::freePort;

// call() looks for these texts in what a caller receives, and the socat script is built from the
// first two, so both sides are matched by the same strings.
constexpr const char* FIRST_SCREEN = "Your name";
constexpr const char* NEXT_PROMPT = "Register as a new caller";
constexpr const char* KNOWN_PROMPT = "Password"; // a name the board knows

// A file that can't be opened gives an empty string, so the readers below return 0 or an empty
// list for a process that has already gone.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// utime + stime in clock ticks.
long cpuTicks(int pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    // The process name stands in parentheses and may hold spaces or a ')' itself, so fields are
    // counted from the last ')'. In "1234 (a b) S 1" that is position 9, and the rest starts at 11
    // with "S".
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    // The first field after the name is number 3 in the numbering of proc(5), so i starts at 3;
    // utime is 14 and stime 15.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) stime = std::atol(field.c_str());
    }
    return utime + stime;
}

// atol skips the blanks after the 6 characters of "VmRSS:" and stops at " kB". A process without
// that line counts as 0.
long rssKb(int pid) {
    std::istringstream in(slurp("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// The proportional share: pages shared with other processes count split.
long pssKb(int pid) {
    // The kernel has already added up the mappings here. The colon in the prefix keeps lines such
    // as "Pss_Anon:" from matching.
    std::istringstream in(slurp("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
    return 0;
}

// The kernel lists only direct children of the process's main thread here, so a child's own
// children are not in the result.
std::vector<int> children(int pid) {
    std::vector<int> out;
    std::istringstream in(
        slurp("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    int c;
    while (in >> c)
        out.push_back(c);
    return out;
}

// Resident sizes count a shared page in full for each process, proportional ones split it. Two
// children with 100 kB of their own each and 1000 kB shared just between them add up to 2200 kB
// resident but 1200 kB proportional.
struct Memory {
    long parentKb = 0;
    long childrenKb = 0;
    long childrenPssKb = 0;
    size_t count = 0;
};

// Processes are read one after another, not at one instant. A child that ends after the list was
// taken still counts in count but adds 0 kB.
Memory memoryOf(int parent) {
    Memory m;
    m.parentKb = rssKb(parent);
    for (int c : children(parent)) {
        m.childrenKb += rssKb(c);
        m.childrenPssKb += pssKb(c);
        ++m.count;
    }
    return m;
}

// Ticks the process and its children used over seconds of waiting.
long idleTicks(int parent, int seconds) {
    // The children are listed afresh at each call, so the difference of two sums means something
    // only while the same children live through the wait.
    auto sum = [&] {
        long t = cpuTicks(parent);
        for (int c : children(parent))
            t += cpuTicks(c);
        return t;
    };
    const long before = sum();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return sum() - before;
}

// One scripted caller: connects, waits for the first screen, gives a name,
// waits for the next prompt. Telnet options are taken out of what it reads
// and the cursor-position question gets an answer.
struct Caller {
    int fd = -1;
    // Taken just before connect, so the time to the first screen includes setting up the
    // connection.
    Clock::time_point start;
    // Stays -1 until the first screen has come; such callers are left out of the times.
    double firstScreenMs = -1;
    bool answered = false;
    // No longer polled. A failed connect or a closed line sets it too, so it doesn't mean success
    // by itself.
    bool done = false;
    std::string text;
    int iac = 0; // bytes of a telnet command still to skip
    bool inSub = false;
};

// The state lives in the Caller, so a command may be cut between two reads. With 255 253 in one
// read and 1 in the next, iac goes to 2, then 1, and the next call drops the 1 and reaches 0.
void feed(Caller& c, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = p[i];
        if (c.inSub) {
            // A subnegotiation ends with 255 240. The 255 waits at the end of text, since the 240
            // may come only with the next read. For 255 250 24 1 255 240 the 24 and 1 are dropped,
            // the second 255 is pushed and popped again, and text ends as it began.
            if (b == 240 && !c.text.empty() && static_cast<uint8_t>(c.text.back()) == 255) {
                c.text.pop_back();
                c.inSub = false;
            } else if (b == 255) {
                c.text.push_back(static_cast<char>(b)); // a marker, dropped with SE
            }
            continue;
        }
        if (c.iac > 0) {
            // A subnegotiation has no fixed length, so the countdown is given up for a flag that
            // lasts until its end mark.
            if (c.iac == 2 && b == 250) {
                c.inSub = true;
                c.iac = 0;
                continue;
            }
            // Only 251 to 254 (WILL, WONT, DO, DONT) are followed by an option byte; other
            // commands end here. A doubled 255 stands for one data byte 255 and goes into the
            // text.
            if (c.iac == 2 && (b < 251 || b > 254)) {
                c.iac = 0;
                if (b == 255) c.text.push_back(static_cast<char>(b));
                continue;
            }
            --c.iac;
            continue;
        }
        if (b == 255) {
            c.iac = 2;
            continue;
        }
        c.text.push_back(static_cast<char>(b));
    }
}

// MSG_NOSIGNAL turns a write to a closed line into an error instead of SIGPIPE. The error is
// ignored here; a closed line shows at the next recv.
void sendAll(int fd, const std::string& s) {
    (void)!::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
}

struct CallResult {
    int successes = 0;
    // Sorted upwards by call(), as percentile() needs. Shorter than the number of callers when
    // some never saw the first screen.
    std::vector<double> firstScreenMs;
    Memory during; // with every caller that got on still on line
};

// lineEnd: what ends the caller's answer (the board takes CR, a shell's
// read wants LF).
CallResult call(int port, int n, int timeoutMs, int measurePid, const std::string& lineEnd) {
    // Sized once and never resized: owners keeps pointers into it, and a caller's number is worked
    // out from its address.
    std::vector<Caller> callers(static_cast<size_t>(n));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (Caller& c : callers) {
        // Non-blocking, so the connections are under way together instead of each waiting for the
        // one before.
        c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        c.start = Clock::now();
        // EINPROGRESS is the usual answer of a non-blocking connect. If the connection fails
        // later, poll reports it and recv returns the error.
        if (::connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 &&
            errno != EINPROGRESS) {
            ::close(c.fd);
            c.fd = -1;
            c.done = true;
        }
    }
    CallResult r;
    bool measured = false;
    // One deadline for the callers together, not one for each.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        // Runs parallel to fds: fds[i] belongs to *owners[i]. Both are built anew each round
        // because finished callers drop out.
        std::vector<Caller*> owners;
        for (Caller& c : callers)
            if (!c.done) {
                fds.push_back({c.fd, POLLIN, 0});
                owners.push_back(&c);
            }
        // Finished callers are no longer polled, but their sockets stay open until after the loop,
        // which keeps them on line for the memory measurement.
        if (fds.empty()) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        // Waits a second at most, then the deadline is looked at again.
        if (::poll(fds.data(), fds.size(), static_cast<int>(std::min<long>(left, 1000))) < 0) break;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            Caller& c = *owners[i];
            uint8_t buf[8192];
            const ssize_t got = ::recv(c.fd, buf, sizeof buf, 0);
            // 0 is a closed line, less than 0 an error; either way the caller ends without a
            // success.
            if (got <= 0) {
                c.done = true;
                continue;
            }
            const size_t before = c.text.size();
            feed(c, buf, static_cast<size_t>(got));
            // The search starts a little before the new bytes, so a question cut in two is found:
            // with 100 bytes already there it starts at 96.
            if (c.text.find("\x1b[6n", before > 4 ? before - 4 : 0) != std::string::npos)
                sendAll(c.fd, "\x1b[1;1R");
            // The time is set only once, so the name is sent only once. The whole text is
            // searched, since the prompt may come in pieces.
            if (c.firstScreenMs < 0 && c.text.find(FIRST_SCREEN) != std::string::npos) {
                c.firstScreenMs =
                    std::chrono::duration<double, std::milli>(Clock::now() - c.start).count();
                // The position in the vector gives each caller a name of its own, "Caller 1" up to
                // "Caller n".
                sendAll(c.fd, "Caller " + std::to_string(&c - callers.data() + 1) + lineEnd);
                c.answered = true;
            }
            // A new name and one the board knows lead to different prompts; either counts as a
            // success.
            if (c.answered && (c.text.find(NEXT_PROMPT) != std::string::npos ||
                               c.text.find(KNOWN_PROMPT) != std::string::npos)) {
                c.done = true;
                ++r.successes;
            }
        }
        if (!measured && r.successes == n) {
            r.during = memoryOf(measurePid);
            measured = true;
        }
    }
    // Reached without a measurement when some caller failed or time ran out. It must come before
    // the sockets are closed below, or the processes serving them could be gone.
    if (!measured) r.during = memoryOf(measurePid);
    for (Caller& c : callers) {
        if (c.firstScreenMs >= 0) r.firstScreenMs.push_back(c.firstScreenMs);
        if (!c.done || !c.answered)
            std::fprintf(stderr, "a caller without the prompts got: %s\n",
                         c.text.substr(c.text.size() > 300 ? c.text.size() - 300 : 0).c_str());
        if (c.fd >= 0) ::close(c.fd);
    }
    std::sort(r.firstScreenMs.begin(), r.firstScreenMs.end());
    return r;
}

// Takes the nearest value, without interpolating. For 200 values and p = 0.99, 0.99 * 199 + 0.5 is
// 197.51, so index 197. With no values it gives -1, which the report prints as it is.
double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return -1;
    size_t i = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(i, sorted.size() - 1)];
}

// units divides only the idle ticks: the number of nodes for the board, 1 for socat, whose
// listener waits alone. The memory per child is divided by the children found.
void report(const char* who, const CallResult& r, int n, long idle, int idleSeconds,
            const Memory& idleMem, size_t units) {
    std::printf("%s\n", who);
    std::printf("  callers answered      %d of %d\n", r.successes, n);
    std::printf("  first screen          p50 %.1f ms, p99 %.1f ms\n",
                percentile(r.firstScreenMs, 0.5), percentile(r.firstScreenMs, 0.99));
    std::printf("  idle CPU over %d s    %ld ticks (%.2f per node)\n", idleSeconds, idle,
                units ? static_cast<double>(idle) / static_cast<double>(units) : 0.0);
    std::printf(
        "  memory idle           parent %ld kB, %zu children %ld kB (proportional %ld kB)\n",
        idleMem.parentKb, idleMem.count, idleMem.childrenKb, idleMem.childrenPssKb);
    std::printf("  memory, callers on    parent %ld kB, %zu children %ld kB (%.0f kB each)\n",
                r.during.parentKb, r.during.count, r.during.childrenKb,
                r.during.count
                    ? static_cast<double>(r.during.childrenKb) / static_cast<double>(r.during.count)
                    : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    const int nodes = argc > 1 ? std::atoi(argv[1]) : 200;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 20;
    // atoi gives 0 for text that isn't a number, so that ends here too. Later divisions by nodes
    // rely on this check.
    if (nodes < 1 || nodes > 255 || idleSeconds < 1) {
        std::fprintf(stderr, "usage: bench_board [NODES (1..255) [IDLE_SECONDS]]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    TempDir tmp;
    const std::string dir = tmp.path() + "/board";
    RunResult made = makeDemoBoard(dir);
    if (made.exitCode != 0) {
        std::fprintf(stderr, "make-board failed:\n%s%s", made.out.c_str(), made.err.c_str());
        return 1;
    }
    // The table goes at the end of the file, so its keys can't fall into another table. Port 0
    // lets the kernel choose a free port, which is read from the board's output below.
    writeFile(dir + "/ZELKOR.TOML", readFile(dir + "/ZELKOR.TOML") + "\n[board]\nnodes = " +
                                        std::to_string(nodes) + "\ntelnet = \"127.0.0.1:0\"\n");

    std::printf("zkboard with %d nodes against socat, %d scripted callers at once\n\n", nodes,
                nodes);
    // 1. Up.
    RunOptions o;
    o.cwd = dir;
    // Started before the process, so launching it counts in the time.
    const auto t0 = Clock::now();
    Process board(binary("zkboard"), {}, o);
    if (!board.waitForOutputCount("Success !\n", nodes, 300000)) {
        std::fprintf(stderr, "the board did not come up:\n%s", board.out().c_str());
        return 1;
    }
    const double upMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::smatch m;
    // A named copy, because the matches in m point into this string and are read after the search.
    const std::string out = board.out();
    if (!std::regex_search(out, m, std::regex("listening on telnet 127\\.0\\.0\\.1:(\\d+)")))
        return 1;
    const int port = std::stoi(m[1]);
    std::printf("all %d nodes waiting for calls after %.0f ms\n\n", nodes, upMs);

    // 2. Idle, 3. callers.
    const Memory boardIdleMem = memoryOf(board.pid());
    // Idle figures are taken before the callers come, as their calls would add to the ticks and
    // the memory.
    const long boardIdle = idleTicks(board.pid(), idleSeconds);
    const CallResult boardCalls = call(port, nodes, 120000, board.pid(), "\r");
    // The board is stopped before socat starts, so the two don't share the processor during their
    // measurements.
    board.signal(SIGTERM);
    const int stopped = board.waitExit(60000);

    // 4. socat.
    const int socatPort = freePort();
    const std::string socat = findInPath("socat");
    CallResult socatCalls;
    long socatIdle = 0;
    Memory socatIdleMem;
    if (!socat.empty()) {
        const std::string script = tmp.path() + "/caller.sh";
        // The last read keeps the shell waiting after the second prompt, so its connection is
        // still held when the memory is measured.
        writeFile(script, std::string("#!/bin/sh\nprintf '") + FIRST_SCREEN +
                              ": '\nread name\nprintf '" + NEXT_PROMPT +
                              " (Y/n)? '\nread answer\n");
        ::chmod(script.c_str(), 0755);
        Process listener(socat,
                         {"TCP-LISTEN:" + std::to_string(socatPort) +
                              ",bind=127.0.0.1,reuseaddr,fork,backlog=512",
                          "EXEC:" + script},
                         {});
        // Listening once a connection is taken.
        Tmux::waitUntil(
            [&] {
                Client probe(socatPort, 200);
                return probe.connected();
            },
            10000);
        socatIdleMem = memoryOf(listener.pid());
        socatIdle = idleTicks(listener.pid(), idleSeconds);
        // The shell's read ends at the LF; the CR stays in the name, which the script never uses.
        socatCalls = call(socatPort, nodes, 120000, listener.pid(), "\r\n");
        listener.signal(SIGTERM);
        listener.waitExit(10000);
    }

    report("zkboard", boardCalls, nodes, boardIdle, idleSeconds, boardIdleMem,
           static_cast<size_t>(nodes));
    std::printf(
        "  per node (idle)       %.0f kB resident, %.0f kB proportional (goal: at most 4096 kB)\n",
        static_cast<double>(boardIdleMem.childrenKb) / nodes,
        static_cast<double>(boardIdleMem.childrenPssKb) / nodes);
    std::printf("  stopped with SIGTERM  exit code %d\n\n", stopped);
    if (socat.empty())
        std::printf("socat: not installed, no comparison\n");
    else
        report("socat (fork per connection)", socatCalls, nodes, socatIdle, idleSeconds,
               socatIdleMem, 1);
    // Only the board's callers decide the exit code here; times, memory, socat's figures and the
    // board's own exit code are just printed.
    return boardCalls.successes == nodes ? 0 : 1;
}
