// A 1 MiB ANSI screen shown by a display icon of a real node to a telnet
// caller on 127.0.0.1, plain and with the icon's abort option, against
// socat sending the same file to the same reader in the same run.
//
//   bench_display [RUNS]
//
// The reader takes everything in and discards it. It times socat from the
// connection to the file's last bytes, the node from the key that starts
// the screen to its last bytes, so the call's set-up is not counted.
// Prints the median rates and the ratios to socat's (goal >= 0.5 each).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_support.h"
#include "tests/e2e/harness.h"

using namespace zk::e2e;

namespace {

using zk::bench::freePort;

constexpr size_t SIZE = 1 << 20;
constexpr const char* END = "<END>";
constexpr int TIMEOUT_S = 120;

// A caller that discards what it reads, looking only for markers.
class Reader {
  public:
    // Tries `tries` times, 10 ms apart.
    explicit Reader(int port, int tries = 500) {
        for (int i = 0; i < tries && fd_ < 0; ++i) {
            fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                close(fd_);
                fd_ = -1;
                if (i + 1 < tries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        timeval tv{TIMEOUT_S, 0};
        if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Reader() {
        if (fd_ >= 0) close(fd_);
    }
    bool connected() const { return fd_ >= 0; }
    void send(const std::string& bytes) { (void)!write(fd_, bytes.data(), bytes.size()); }
    // Reads until marker has come; false when the line closed first.
    bool waitFor(const char* marker) {
        const size_t len = std::strlen(marker);
        for (;;) {
            const size_t at = window_.find(marker);
            if (at != std::string::npos) {
                window_.erase(0, at + len);
                return true;
            }
            if (window_.size() > len) window_.erase(0, window_.size() - len);
            ssize_t n = read(fd_, buf_.data(), buf_.size());
            if (n <= 0) return false;
            window_.append(buf_.data(), static_cast<size_t>(n));
        }
    }
    void readToEnd() {
        while (read(fd_, buf_.data(), buf_.size()) > 0) {
        }
    }

  private:
    int fd_ = -1;
    std::vector<char> buf_ = std::vector<char>(1 << 16);
    std::string window_; // the tail of what came, to find a marker cut in two
};

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The reference: socat sending the file to the reader once, timed from
// the connection to the file's end marker.
double socatSeconds(const std::string& file) {
    const int port = freePort();
    RunOptions so;
    so.timeoutMs = TIMEOUT_S * 1000;
    Process socat("/usr/bin/socat",
                  {"-u", "OPEN:" + file + ",rdonly",
                   "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr"},
                  so);
    double seconds = -1;
    for (int tries = 0; tries < 500 && seconds < 0; ++tries) {
        const auto t0 = std::chrono::steady_clock::now();
        Reader reader(port, 1);
        if (!reader.connected()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (reader.waitFor(END)) seconds = secondsSince(t0);
        break;
    }
    socat.waitExit(TIMEOUT_S * 1000);
    return seconds;
}

// Each screen after a key, timed from the key to the screen's end marker:
// plain, then abortable; then the call ends.
const char* const SCREENS = R"(
icon 1 display text
  body = "<READY>"
  next = 2
icon 2 input key
  foreColorText = "15"
  backColorText = "0"
  body = ""
  varName = "^KY0"
  next = 3
icon 3 display file
  text = "BIG.ANS"
  next = 4
icon 4 display text
  body = "<READY>"
  next = 5
icon 5 input key
  foreColorText = "15"
  backColorText = "0"
  body = ""
  varName = "^KY0"
  next = 6
icon 6 display file
  text = "BIG.ANS"
  options = abortable
  next = 0
)";

// The two screens of one call to the node, in seconds; empty on failure.
std::vector<double> nodeSeconds(int port) {
    std::vector<double> out;
    Reader reader(port);
    for (int screen = 0; screen < 2; ++screen) {
        if (!reader.waitFor("<READY>")) return {};
        const auto t0 = std::chrono::steady_clock::now();
        reader.send("x");
        if (!reader.waitFor(END)) return {};
        out.push_back(secondsSince(t0));
    }
    reader.readToEnd();
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("ZK_BUILD_DIR")) setenv("ZK_BUILD_DIR", ZK_DEFAULT_BUILD_DIR, 1);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    TempBoard board;
    const std::string screen = zk::bench::ansiScreen(SIZE - std::strlen(END)) + END;
    writeFile(board.file("ANSI/BIG.ANS"), screen);
    board.addModule("MAIN", SCREENS);
    auto node = board.startNode({});
    if (!node->waitForOutput("Success !\n", 20000)) {
        std::fprintf(stderr, "node did not start: %s\n", node->out().c_str());
        return 1;
    }
    const int port = loggedTelnetPort(board.log());

    std::vector<double> socat, plain, abortable;
    for (int i = 0; i < runs; ++i) {
        socat.push_back(socatSeconds(board.file("ANSI/BIG.ANS")));
        std::vector<double> t = nodeSeconds(port);
        if (t.size() != 2) {
            std::fprintf(stderr, "the node's call showed %zu screens of 2\n", t.size());
            return 1;
        }
        plain.push_back(t[0]);
        abortable.push_back(t[1]);
        // The next call once the node waits again.
        if (!node->waitForOutputCount("User logged off", i + 1, TIMEOUT_S * 1000)) {
            std::fprintf(stderr, "the call did not end: %s\n", node->out().c_str());
            return 1;
        }
    }
    node->signal(SIGTERM);
    node->waitExit(20000);

    const double mib = static_cast<double>(screen.size()) / (1 << 20);
    auto rate = [&](double s) { return mib / s; };
    std::printf("1 MiB ANSI screen to a discarding reader on 127.0.0.1, median of %d runs\n", runs);
    std::printf("  socat sending the file (reference): %9.1f ms %8.1f MiB/s\n",
                median(socat) * 1000, rate(median(socat)));
    std::printf("  display icon:                       %9.1f ms %8.1f MiB/s  ratio %.2f\n",
                median(plain) * 1000, rate(median(plain)), median(socat) / median(plain));
    std::printf("  display icon, abortable:            %9.1f ms %8.1f MiB/s  ratio %.2f\n",
                median(abortable) * 1000, rate(median(abortable)),
                median(socat) / median(abortable));
    std::printf("  (goal: ratio >= 0.5 each)\n");
    return 0;
}
