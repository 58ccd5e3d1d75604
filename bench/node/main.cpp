// Idle cost and key latency of a real node on 127.0.0.1.
//
//   bench_node [SECONDS] [KEYS]
//
// 1. CPU time and wake-ups of a node waiting SECONDS for a call, against an
//    idle socat listener measured the same way in the same run, from the
//    scheduler's own counts (/proc/PID/task/*/schedstat: nanoseconds on a
//    CPU, times run). The node here is headless: nothing is due while it
//    waits, so the goal is no wake-up at all.
// 2. The same for a node waiting SECONDS for a connected caller's key.
// 3. Keystroke to echo: KEYS keys (default 1000), median and 99th
//    percentile, against a minimal echo server in C (bench_echo_server: the
//    goal's reference) and socat echoing, all on 127.0.0.1 and timed by the
//    same client in the same run. The keys go in rounds that take turns
//    between the three, so a change of the machine's load meets all of them.
// 4. Memory of a login: the node's peak resident set (VmHWM) once the
//    sysop's password was checked, against the node's resident set while it
//    waited for the call; beside them the largest exact resident set
//    sampled during the login, and Pss and the anonymous part (what each
//    more node costs) while waiting and after the login.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_support.h"
#include "tests/e2e/harness.h"

using namespace zk::e2e;

namespace {

using zk::bench::freePort;

// What the scheduler counted for every thread of a process: nanoseconds on
// a CPU and the number of times it was run (each wake-up is one).
struct SchedCount {
    uint64_t cpuNs = 0;
    uint64_t runs = 0;
};

SchedCount schedCount(int pid) {
    SchedCount c;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream in(task.path() / "schedstat");
        uint64_t cpu = 0, waited = 0, runs = 0;
        if (in >> cpu >> waited >> runs) {
            c.cpuNs += cpu;
            c.runs += runs;
        }
    }
    return c;
}

struct Idle {
    double cpuUsPerS = 0;
    double wakeUpsPerS = 0;
};

Idle idleCount(int pid, int seconds) {
    const SchedCount before = schedCount(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const SchedCount after = schedCount(pid);
    return {static_cast<double>(after.cpuNs - before.cpuNs) / 1000.0 / seconds,
            static_cast<double>(after.runs - before.runs) / seconds};
}

// Keystroke to echo in microseconds: each key is sent once the answer to
// the last one was seen; answer(k) is what comes back. Appends one figure
// per key; *next is the running key number.
template <typename Answer>
bool keyLatencies(Client& caller, Answer answer, int count, int& next,
                  std::vector<double>& latencies) {
    const char keys[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < count; ++i, ++next) {
        char k = keys[next % (sizeof keys - 1)];
        std::string want = answer(k);
        size_t seen = caller.text().size();
        auto t0 = std::chrono::steady_clock::now();
        caller.send(std::string(1, k));
        if (!caller.waitForAfter(want, seen, 5000)) {
            std::fprintf(stderr, "no echo for key %d\n", next);
            return false;
        }
        auto t1 = std::chrono::steady_clock::now();
        latencies.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    return true;
}

// A connection to an echo server that came up on port; tries for a while,
// as the server may still be getting ready.
std::unique_ptr<Client> connectEcho(int port, const char* what) {
    for (int tries = 0; tries < 100; ++tries) {
        auto c = std::make_unique<Client>(port);
        if (c->connected()) return c;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fprintf(stderr, "%s on port %d did not answer\n", what, port);
    return nullptr;
}

// One line that keys are typed on, and what it answered.
struct EchoLine {
    Client* client;
    bool framed; // the node answers "<k>", the echo servers k
    std::vector<double> latencies;
    int next = 0;
};

// KEYS keys on every line, in rounds that take turns between the lines.
bool typeInRounds(std::vector<EchoLine*> lines, int keys) {
    constexpr int ROUNDS = 10;
    for (int r = 0; r < ROUNDS; ++r) {
        const int count = keys / ROUNDS + (r < keys % ROUNDS ? 1 : 0);
        for (size_t i = 0; i < lines.size(); ++i) {
            EchoLine& l = *lines[(i + static_cast<size_t>(r)) % lines.size()];
            auto answer = [&l](char k) {
                return l.framed ? std::string("<") + k + ">" : std::string(1, k);
            };
            if (!keyLatencies(*l.client, answer, count, l.next, l.latencies)) return false;
        }
    }
    for (EchoLine* l : lines)
        std::sort(l->latencies.begin(), l->latencies.end());
    return true;
}

const char* const ECHO = R"(
icon 1 input key
  foreColorText = "15"
  backColorText = "0"
  body = ""
  varName = "^KY0"
  next = 2
icon 2 display text
  body = "<^KY0>"
  next = 1
)";

// A login: the name, the password, then a mark and a key.
const char* const LOGIN = R"(
icon 1 userdata identify
  foreColorText = "15"
  backColorText = "0"
  maxLength = 30
  body = "Name: "
  options = capitalise
  next = 2
icon 2 userdata password
  foreColorText = "15"
  backColorText = "0"
  maxLength = 30
  body = "Password: "
  next = 3
icon 3 display text
  body = "<IN>"
  next = 4
icon 4 input key
  foreColorText = "15"
  backColorText = "0"
  body = ""
  varName = "^KY0"
  next = 0
)";

// A field of a /proc/PID file in kB ("VmHWM" of status, "Pss" of
// smaps_rollup); -1 when missing.
long procKb(int pid, const std::string& file, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// The resident set and its parts: Pss shares each page among the processes
// mapping it; the anonymous pages (heap, stacks, the hash's memory) are the
// node's own, the rest is the program's code and data, shared by every node
// of a board.
struct Resident {
    long rssKb = -1;
    long pssKb = -1;
    long anonKb = -1;
};

Resident resident(int pid) {
    return {procKb(pid, "smaps_rollup", "Rss"), procKb(pid, "smaps_rollup", "Pss"),
            procKb(pid, "smaps_rollup", "Anonymous")};
}

// The largest resident set read from smaps_rollup (exact: the kernel walks
// the page tables) while it runs. VmHWM comes from the kernel's per-CPU
// counters, which may miss some hundred pages either way.
class RssSampler {
  public:
    explicit RssSampler(int pid)
        : thread_([this, pid] {
              while (!stop_) {
                  const long kb = procKb(pid, "smaps_rollup", "Rss");
                  if (kb > maxKb_) maxKb_ = kb;
              }
          }) {}
    ~RssSampler() { stop(); }
    long stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return maxKb_;
    }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<long> maxKb_{-1};
    std::thread thread_;
};

struct LoginMemory {
    Resident waiting;
    Resident after; // once the password was checked, the hash's memory given back
    long peakKb = -1;
    long sampledPeakKb = -1;
};

LoginMemory loginMemory() {
    LoginMemory m;
    TempBoard board;
    board.addModule("MAIN", LOGIN);
    auto node = board.startNode({});
    if (!node->waitForOutput("Success !\n", 20000)) return m;
    m.waiting = resident(node->pid());
    RssSampler sampler(node->pid());
    Client caller(loggedTelnetPort(board.log()));
    const char* failed = nullptr;
    if (!caller.waitFor("Name: ", 30000)) failed = "no name prompt";
    if (!failed) caller.send("Sysop\r");
    if (!failed && !caller.waitFor("Password: ", 10000)) failed = "no password prompt";
    if (!failed) caller.send("kiwi\r");
    if (!failed && !caller.waitFor("<IN>", 10000)) failed = "the password did not open";
    const long sampled = sampler.stop();
    if (!failed) {
        m.peakKb = procKb(node->pid(), "status", "VmHWM");
        m.sampledPeakKb = sampled;
        m.after = resident(node->pid());
    }
    if (failed)
        std::fprintf(stderr, "login: %s: %s\n", failed,
                     caller.text()
                         .substr(caller.text().size() > 400 ? caller.text().size() - 400 : 0)
                         .c_str());
    node->signal(SIGTERM);
    node->waitExit(20000);
    return m;
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("ZK_BUILD_DIR")) setenv("ZK_BUILD_DIR", ZK_DEFAULT_BUILD_DIR, 1);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int keys = argc > 2 ? std::max(10, std::atoi(argv[2])) : 1000;

    // The reference: socat listening on 127.0.0.1, idle.
    RunOptions so;
    Process socat("/usr/bin/socat", {"TCP-LISTEN:0,bind=127.0.0.1", "STDOUT"}, so);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Idle socatIdle = idleCount(socat.pid(), seconds);
    socat.signal(SIGTERM);
    socat.waitExit();

    TempBoard board;
    board.addModule("MAIN", ECHO);
    auto node = board.startNode({});
    if (!node->waitForOutput("Success !\n", 20000)) {
        std::fprintf(stderr, "node did not start: %s\n", node->out().c_str());
        return 1;
    }
    const Idle waiting = idleCount(node->pid(), seconds);

    Client caller(loggedTelnetPort(board.log()));
    if (!caller.waitFor("\x1b[13;1H", 30000)) {
        std::fprintf(stderr, "no session: %s\n", caller.text().c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2)); // the connect screen's tail
    const Idle keyWait = idleCount(node->pid(), seconds);

    // The two echo servers, each with its one connection.
    RunOptions eo;
    eo.timeoutMs = 600000;
    Process cEcho(binary("bench_echo_server"), {}, eo);
    if (!cEcho.waitForOutput("\n", 10000)) {
        std::fprintf(stderr, "bench_echo_server did not start: %s\n", cEcho.err().c_str());
        return 1;
    }
    auto cClient = connectEcho(std::atoi(cEcho.out().c_str()), "bench_echo_server");
    const int socatPort = freePort();
    Process socatEcho(
        "/usr/bin/socat",
        {"TCP-LISTEN:" + std::to_string(socatPort) + ",bind=127.0.0.1,reuseaddr", "PIPE"}, eo);
    auto socatClient = connectEcho(socatPort, "socat echo");
    if (!cClient || !socatClient) return 1;

    EchoLine cLine{cClient.get(), false, {}};
    EchoLine socatLine{socatClient.get(), false, {}};
    EchoLine nodeLine{&caller, true, {}};
    // For a profiler to attach to.
    std::fprintf(stderr, "typing to node %d\n", node->pid());
    if (!typeInRounds({&cLine, &socatLine, &nodeLine}, keys)) return 1;
    node->signal(SIGTERM);
    node->waitExit(20000);
    cClient->close();
    socatClient->close();
    cEcho.waitExit();
    socatEcho.waitExit();

    std::printf("idle, headless, over %d s%-12s%10s %10s\n", seconds, "", "CPU us/s", "wake-ups/s");
    auto idleLine = [](const char* what, const Idle& i) {
        std::printf("  %-32s%10.1f %10.2f\n", what, i.cpuUsPerS, i.wakeUpsPerS);
    };
    idleLine("socat listening (reference)", socatIdle);
    idleLine("node waiting for a call", waiting);
    idleLine("node waiting for a caller's key", keyWait);
    std::printf("  (goal: 0 wake-ups/s while nothing is due)\n");
    auto median = [](const std::vector<double>& v) { return v[v.size() / 2]; };
    auto p99 = [](const std::vector<double>& v) { return v[v.size() * 99 / 100]; };
    std::printf("keystroke to echo, %d keys, us%*s%8s %8s\n", keys,
                std::max(0, 4 - static_cast<int>(std::to_string(keys).size())), "", "median",
                "p99");
    auto latencyLine = [&](const char* what, const std::vector<double>& v) {
        std::printf("  %-32s%8.1f %8.1f\n", what, median(v), p99(v));
    };
    latencyLine("C echo server (reference)", cLine.latencies);
    latencyLine("socat echo", socatLine.latencies);
    latencyLine("node: key icon, display text", nodeLine.latencies);
    std::printf("  node / C echo server            %8.2f %8.2f   (goal: median <= 1.2)\n",
                median(nodeLine.latencies) / median(cLine.latencies),
                p99(nodeLine.latencies) / p99(cLine.latencies));
    std::printf("  node / socat                    %8.2f %8.2f\n",
                median(nodeLine.latencies) / median(socatLine.latencies),
                p99(nodeLine.latencies) / p99(socatLine.latencies));
    const LoginMemory login = loginMemory();
    auto mb = [](long kb) { return static_cast<double>(kb) / 1024; };
    std::printf("memory of a login, MB: resident while waiting %.1f, peak once the password was "
                "checked %.1f (the login's own %.1f; goal: peak <= 10)\n",
                mb(login.waiting.rssKb), mb(login.peakKb), mb(login.peakKb - login.waiting.rssKb));
    auto residentLine = [&](const char* what, const Resident& r) {
        std::printf("  %-30s Rss %5.2f  Pss %5.2f  anonymous %5.2f  code and data %5.2f\n", what,
                    mb(r.rssKb), mb(r.pssKb), mb(r.anonKb), mb(r.rssKb - r.anonKb));
    };
    std::printf("  largest resident set sampled during the login: %.1f MB\n",
                mb(login.sampledPeakKb));
    residentLine("waiting for the call", login.waiting);
    residentLine("after the login", login.after);
    std::printf("  (anonymous: the node's own; code and data: shared by the nodes of a board)\n");
    return 0;
}
