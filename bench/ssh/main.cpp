// SSH and web callers through the gateway, in one run:
//  - output throughput of a 1 MB ANSI screen from a node's line to an SSH
//    caller through the gateway against the same screen to a telnet caller
//    reading the node's line directly (goal >= 0.7), and against a UTF-8
//    telnet caller (the node translating as for the SSH caller), and
//    against Debian's telnet client (its output to a pipe, as OpenSSH's
//    client has it: a client program on both sides). The SSH caller is
//    Debian's OpenSSH client (ssh -tt, its output to a pipe that the bench
//    reads and discards) and libssh's client (a pty requested);
//    the node sends the screen through its own output path (outString:
//    runs of 256 bytes, the session runner's hooks, the local console, the
//    line watching the carrier), as a display file's text goes; the time
//    runs from the node's first byte until the reader has seen the
//    screen's last;
//  - in two layouts: the processes where the kernel puts them, and each
//    process (node, gateway, the caller's reader, OpenSSH's client) on a
//    CPU of its own. Where a waker's wakee is put on the waker's busy CPU
//    (this machine's kernel does so), a pipeline of processes runs one
//    after the other, and the SSH path has three where telnet has one;
//    the second layout shows what the path costs where they overlap, as
//    with a caller on a machine of their own;
//  - where Debian's openssh-server is installed, OpenSSH's own server
//    sending the same bytes to OpenSSH's client, as a reference for SSH;
//  - the extra memory (proportional set size of the gateway's processes)
//    per SSH caller and per web caller, idle on a line.
//
//   bench_ssh [runs] [callers]
//   ZK_SSH_CLIENT=openssh|libssh   only that SSH client (for profiling)

#include <arpa/inet.h>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "comm/line_charset.h"
#include "comm/output.h"
#include "comm/port.h"
#include "comm/telnet_modem.h"
#include "gateway/gateway.h"
#include "gateway/websocket.h"
#include "tests/support/headless_node_session.h"

using namespace zk;

namespace {

using zk::bench::nowUs;

constexpr size_t SIZE = 1 << 20;
// Screens per call: the first pays what a call pays once (buffers grown,
// ciphers set up), the second is a screen later in the call.
constexpr int SCREENS = 2;

// Where each process runs: anywhere (-1), or on one CPU.
struct Layout {
    const char* name;
    int node = -1, gateway = -1, reader = -1, client = -1;
};
Layout gLayout{"as the kernel places them"};
cpu_set_t gAllowed;

void runOn(int cpu) {
    if (cpu < 0) {
        sched_setaffinity(0, sizeof gAllowed, &gAllowed);
        return;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
}

// Four CPUs apart from each other, of those this process may use; false if
// there are fewer.
bool layoutApart(Layout& l) {
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &gAllowed)) cpus.push_back(c);
    if (cpus.size() < 4) return false;
    // Past the first, which takes most of the interrupts.
    const size_t step = cpus.size() / 4;
    l = {"each on a CPU of its own", cpus[step - 1], cpus[2 * step - 1], cpus[3 * step - 1],
         cpus[4 * step - 1]};
    return true;
}
const std::string END_MARK = "\x1b[0m<<end of screen>>";

int connectTo(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// An SSH caller on a pty: logs in with no password, reads until the end
// mark has come (the bytes only counted).
ssh_session sshLogin(uint16_t port, ssh_channel& channel) {
    ssh_session s = ssh_new();
    int verbosity = SSH_LOG_NOLOG, no = 0;
    unsigned int p = port;
    ssh_options_set(s, SSH_OPTIONS_HOST, "127.0.0.1");
    ssh_options_set(s, SSH_OPTIONS_PORT, &p);
    ssh_options_set(s, SSH_OPTIONS_USER, "bench");
    ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
    ssh_options_set(s, SSH_OPTIONS_STRICTHOSTKEYCHECK, &no);
    ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    // ZK_CIPHER=NAME measures one cipher.
    if (const char* c = getenv("ZK_CIPHER")) ssh_options_set(s, SSH_OPTIONS_CIPHERS_S_C, c);
    if (ssh_connect(s) != SSH_OK || ssh_userauth_none(s, nullptr) != SSH_AUTH_SUCCESS) {
        std::fprintf(stderr, "ssh login failed: %s\n", ssh_get_error(s));
        std::exit(1);
    }
    channel = ssh_channel_new(s);
    if (ssh_channel_open_session(channel) != SSH_OK ||
        ssh_channel_request_pty_size(channel, "xterm", 80, 25) != SSH_OK ||
        ssh_channel_request_shell(channel) != SSH_OK) {
        std::fprintf(stderr, "ssh channel failed: %s\n", ssh_get_error(s));
        std::exit(1);
    }
    return s;
}

// Who reads the screen: a plain telnet connection to the node, or an SSH
// caller through the gateway on libssh's client or Debian's OpenSSH client.
enum class Reader { Telnet, TelnetClient, Libssh, OpenSsh };

pid_t startReader(uint16_t port, Reader kind, int donePipe) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    runOn(gLayout.reader);
    std::string tail;
    static char buf[1 << 16];
    // Says so on the pipe as each screen's end comes; true after the last.
    int seen = 0;
    auto sawEnd = [&](const char* b, size_t n) {
        tail.append(b, n);
        for (size_t at; (at = tail.find("<<end of screen>>")) != std::string::npos;) {
            tail.erase(0, at + 1);
            char done = 1;
            (void)!write(donePipe, &done, 1);
            if (++seen == SCREENS) return true;
        }
        if (tail.size() > 4 * END_MARK.size()) tail.erase(0, tail.size() - 2 * END_MARK.size());
        return false;
    };
    if (kind == Reader::OpenSsh || kind == Reader::TelnetClient) {
        int out[2], in[2];
        if (pipe(out) != 0 || pipe(in) != 0) _exit(1);
        if (fork() == 0) {
            runOn(gLayout.client);
            // Its input stays open (the end of input would end the session).
            dup2(in[0], 0);
            dup2(out[1], 1);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            close(out[0]);
            close(in[1]);
            // The client's own cipher choice, unless ZK_CIPHER names one.
            const std::string cipher = getenv("ZK_CIPHER") ? getenv("ZK_CIPHER") : "";
            const std::string cipherOption =
                cipher.empty() ? "Compression=no" : "Ciphers=" + cipher;
            if (kind == Reader::TelnetClient)
                execlp("telnet", "telnet", "-8", "127.0.0.1", std::to_string(port).c_str(),
                       nullptr);
            else
                execlp("ssh", "ssh", "-tt", "-o", cipherOption.c_str(), "-o",
                       "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
                       "LogLevel=ERROR", "-o", "BatchMode=yes", "-p", std::to_string(port).c_str(),
                       "bench@127.0.0.1", nullptr);
            _exit(127);
        }
        close(out[1]);
        close(in[0]);
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
            if (sawEnd(buf, static_cast<size_t>(n))) break;
    } else if (kind == Reader::Libssh) {
        ssh_channel ch = nullptr;
        ssh_session s = sshLogin(port, ch);
        for (;;) {
            int n = ssh_channel_read(ch, buf, sizeof buf, 0);
            if (n <= 0 || sawEnd(buf, static_cast<size_t>(n))) break;
        }
        ssh_disconnect(s);
        ssh_free(s);
    } else {
        int fd = connectTo(port);
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            if (sawEnd(buf, static_cast<size_t>(n))) break;
    }
    _exit(0);
}

// The gateway in a process of its own; its SSH and web ports come back on a pipe.
pid_t startGateway(const std::string& board, uint16_t nodePort, const std::string& webRoot,
                   uint16_t& sshPort, uint16_t& webPort) {
    int p[2];
    if (pipe(p) != 0) std::exit(1);
    pid_t pid = fork();
    if (pid == 0) {
        runOn(gLayout.gateway);
        GatewayOptions o;
        o.boardDir = board;
        o.nodeAddress = "127.0.0.1:" + std::to_string(nodePort);
        o.sshAddress = "127.0.0.1:0";
        o.webAddress = "127.0.0.1:0";
        o.webRoot = webRoot;
        o.maxCallers = 1000;
        Gateway g(o);
        std::string reason;
        if (!g.open(reason)) {
            std::fprintf(stderr, "gateway: %s\n", reason.c_str());
            _exit(1);
        }
        uint16_t ports[2] = {g.sshPort(), g.webPort()};
        (void)!write(p[1], ports, sizeof ports);
        _exit(g.run());
    }
    uint16_t ports[2] = {0, 0};
    if (read(p[0], ports, sizeof ports) != sizeof ports) std::exit(1);
    close(p[0]);
    close(p[1]);
    sshPort = ports[0];
    webPort = ports[1];
    return pid;
}

// The node's side: a telnet line that answers the caller and sends the
// screen, translated as the caller's character set asks, SCREENS times in
// the one call; the time of each.
std::vector<int64_t> sendScreen(const std::string& screen, Reader kind, uint16_t& nodePort,
                                const std::function<uint16_t(uint16_t)>& gatewayFor,
                                bool utf8Telnet = false) {
    const bool ssh = kind == Reader::Libssh || kind == Reader::OpenSsh;
    RealClock clock;
    FossilLink link(clock);
    auto m = std::make_unique<TelnetModem>(clock, "127.0.0.1:0");
    TelnetModem* modem = m.get();
    link.driver = std::move(m);
    if (!fossilInit(link)) std::exit(1);
    nodePort = modem->localPort();
    const uint16_t readerPort = ssh ? gatewayFor(nodePort) : nodePort;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) std::exit(1);
    pid_t reader = startReader(readerPort, kind, pipeFds[1]);
    while (!fossilRing(link))
        fossilWait(link, {}, clock.monotonicMs() + 10);
    fossilSendCommand(link, "ATA\r");
    fossilPurgeInput(link);
    // The gateway says UTF-8 within moments of the connection.
    const int64_t until = clock.monotonicMs() + 2000;
    while (ssh && !fossilKnownCharset(link) && clock.monotonicMs() < until)
        fossilWait(link, {}, until);
    fossilSetCharset(link, utf8Telnet ? LineCharset::Utf8
                                      : fossilKnownCharset(link).value_or(LineCharset::Cp437));
    // The node's own output path: the session runner's hooks, the local
    // console and the caller's line, as a display file's text goes.
    HeadlessNodeSession node(clock, link, 600);
    node.session.output.ioMode = IO_REMOTE | IO_LOCAL;
    node.session.output.watchCarrier(true);
    std::vector<int64_t> us;
    for (int i = 0; i < SCREENS; ++i) {
        const int64_t start = nowUs();
        outString(node.session.out, screen);
        outString(node.session.out, END_MARK);
        fossilWaitOutputDrained(link);
        char c;
        (void)!read(pipeFds[0], &c, 1);
        us.push_back(nowUs() - start);
    }
    waitpid(reader, nullptr, 0);
    fossilLowerDtr(link);
    fossilDeinit(link);
    close(pipeFds[0]);
    close(pipeFds[1]);
    return us;
}

// ZK_SSH_CLIENT=openssh or libssh measures only that client (for profiling).
bool wanted(Reader kind) {
    const char* only = getenv("ZK_SSH_CLIENT");
    if (!only || !*only) return true;
    return std::string(only) == (kind == Reader::OpenSsh ? "openssh" : "libssh");
}

int64_t median(std::vector<int64_t> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Each run's first screen of the call and its last.
struct Times {
    std::vector<int64_t> first, later;
    void add(const std::vector<int64_t>& screens) {
        first.push_back(screens.front());
        later.push_back(screens.back());
    }
    double firstMs() const { return static_cast<double>(median(first)) / 1000; }
    double laterMs() const { return static_cast<double>(median(later)) / 1000; }
};

// Reads from fd until text has come (kept in got), for at most ms.
bool readUntil(int fd, std::string& got, const std::string& text, int ms) {
    const int64_t until = nowUs() + int64_t{ms} * 1000;
    static char buf[1 << 16];
    while (got.find(text) == std::string::npos) {
        const int64_t left = (until - nowUs()) / 1000;
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        got.append(buf, static_cast<size_t>(n));
        if (got.size() > 4 * text.size() && got.find(text) == std::string::npos)
            got.erase(0, got.size() - 2 * text.size());
    }
    return true;
}

// OpenSSH's own server (sshd) sending the bytes an SSH caller gets for the
// screen to OpenSSH's client, without a pty: what SSH itself costs on this
// machine. Only where Debian's openssh-server is installed; the medians of
// the call's screens (empty without it).
Times sshdReference(const std::string& dir, const std::string& screen, int runs) {
    const char* sshd = "/usr/sbin/sshd";
    Times times;
    if (access(sshd, X_OK) != 0) return times;
    if (geteuid() == 0) std::filesystem::create_directories("/run/sshd"); // its own, as root
    const std::string file = dir + "/screen.utf8";
    std::ofstream(file, std::ios::binary) << cp437ToUtf8Line(screen) << END_MARK;
    const std::string keys = "ssh-keygen -q -t ed25519 -N '' -f " + dir + "/host && " +
                             "ssh-keygen -q -t ed25519 -N '' -f " + dir + "/caller && cp " + dir +
                             "/caller.pub " + dir + "/authorized_keys";
    if (std::system(keys.c_str()) != 0) return times;
    std::string reason;
    const int probe = listenOn("127.0.0.1:0", reason);
    const uint16_t port = localPort(probe);
    close(probe);
    std::ofstream(dir + "/sshd_config")
        << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << dir
        << "/host\nAuthorizedKeysFile " << dir
        << "/authorized_keys\nPasswordAuthentication no\nStrictModes no\nUsePAM no\nPidFile " << dir
        << "/sshd.pid\n";
    const pid_t server = fork();
    if (server == 0) {
        const int log = open((dir + "/sshd.log").c_str(), O_WRONLY | O_CREAT, 0600);
        dup2(log, 2);
        execl(sshd, sshd, "-D", "-e", "-f", (dir + "/sshd_config").c_str(), nullptr);
        _exit(127);
    }
    for (int tries = 0; tries < 100; ++tries) {
        const int fd = connectTo(port);
        if (fd >= 0) {
            close(fd);
            break;
        }
        usleep(20000);
    }
    std::string command = "echo ready";
    for (int i = 0; i < SCREENS; ++i)
        command += "; IFS= read -r x; cat " + file;
    for (int r = 0; r < runs; ++r) {
        int out[2], in[2];
        if (pipe(out) != 0 || pipe(in) != 0) break;
        const pid_t client = fork();
        if (client == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            close(out[0]);
            close(in[1]);
            execlp("ssh", "ssh", "-T", "-i", (dir + "/caller").c_str(), "-o",
                   "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
                   "BatchMode=yes", "-p", std::to_string(port).c_str(), "127.0.0.1",
                   command.c_str(), nullptr);
            _exit(127);
        }
        close(out[1]);
        close(in[0]);
        std::string got;
        std::vector<int64_t> call;
        if (readUntil(out[0], got, "ready\n", 10000)) {
            for (int i = 0; i < SCREENS; ++i) {
                got.clear();
                const int64_t start = nowUs();
                (void)!write(in[1], "\n", 1);
                if (!readUntil(out[0], got, "<<end of screen>>", 10000)) break;
                call.push_back(nowUs() - start);
            }
        }
        if (call.size() == SCREENS) times.add(call);
        kill(client, SIGTERM);
        waitpid(client, nullptr, 0);
        close(out[0]);
        close(in[1]);
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return times;
}

// Proportional set size of a process and its children, in KiB.
long pssTreeKb(pid_t pid) {
    long total = 0;
    std::ifstream roll("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(roll, line);)
        if (line.rfind("Pss:", 0) == 0) total += std::atol(line.c_str() + 4);
    std::ifstream kids("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                       "/children");
    for (pid_t child; kids >> child;)
        total += pssTreeKb(child);
    return total;
}

// A listener that takes connections and holds them: the nodes, for callers
// that only sit on a line.
struct Holder {
    int fd = -1;
    std::vector<int> held;
    uint16_t port() const { return localPort(fd); }
    void take() {
        for (int c; (c = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;)
            held.push_back(c);
    }
};

int webCaller(uint16_t port) {
    int fd = connectTo(port);
    const std::string req = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                            "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                            "Sec-WebSocket-Version: 13\r\n\r\n";
    (void)!write(fd, req.data(), req.size());
    char buf[512];
    (void)!read(fd, buf, sizeof buf);
    return fd;
}

void settle(Holder& h, int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
        h.take();
        usleep(50000);
    }
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int callers = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    signal(SIGPIPE, SIG_IGN);
    const std::string screen = zk::bench::ansiScreen(SIZE);
    char tmpl[] = "/tmp/zk-bench-ssh-XXXXXX";
    const std::string board = mkdtemp(tmpl);
    std::ofstream(board + "/index.html") << "<html></html>";

    sched_getaffinity(0, sizeof gAllowed, &gAllowed);
    const bool haveOpenSsh = std::system("command -v ssh >/dev/null 2>&1") == 0;
    const bool haveTelnet = std::system("command -v telnet >/dev/null 2>&1") == 0;
    std::vector<Layout> layouts = {gLayout};
    if (Layout apart; layoutApart(apart)) layouts.push_back(apart);
    for (const Layout& layout : layouts) {
        gLayout = layout;
        runOn(layout.node);
        Times telnet, utf8, client, libssh, openssh;
        for (int i = 0; i < runs; ++i) {
            uint16_t nodePort = 0;
            telnet.add(sendScreen(screen, Reader::Telnet, nodePort, {}));
            utf8.add(sendScreen(screen, Reader::Telnet, nodePort, {}, true));
            if (haveTelnet) client.add(sendScreen(screen, Reader::TelnetClient, nodePort, {}));
            for (Reader kind : {Reader::Libssh, Reader::OpenSsh}) {
                if (kind == Reader::OpenSsh && !haveOpenSsh) continue;
                if (!wanted(kind)) continue;
                pid_t gate = 0;
                (kind == Reader::Libssh ? libssh : openssh)
                    .add(sendScreen(screen, kind, nodePort, [&](uint16_t port) {
                        uint16_t sshPort = 0, webPort = 0;
                        gate = startGateway(board, port, board, sshPort, webPort);
                        return sshPort;
                    }));
                kill(gate, SIGTERM);
                waitpid(gate, nullptr, 0);
            }
        }
        runOn(-1);
        std::printf("Processes %s; a 1 MB ANSI screen later in a call [the call's first]:\n",
                    layout.name);
        auto line = [](const char* who, const Times& x) {
            std::printf("  %-36s %5.2f ms [%5.2f]  (%.0f MB/s)\n", who, x.laterMs(), x.firstMs(),
                        SIZE / 1000.0 / x.laterMs());
        };
        line("to a telnet caller (a bare reader):", telnet);
        line("to a UTF-8 telnet caller:", utf8);
        if (!client.later.empty()) line("to Debian's telnet client:", client);
        for (const Times* v : {&openssh, &libssh}) {
            if (v->later.empty()) continue;
            line(v == &openssh ? "to an SSH caller, OpenSSH's client:"
                               : "to an SSH caller, libssh's client:",
                 *v);
            std::printf("      %.2f [%.2f] of telnet (goal >= 0.7), %.2f [%.2f] of UTF-8 telnet",
                        telnet.laterMs() / v->laterMs(), telnet.firstMs() / v->firstMs(),
                        utf8.laterMs() / v->laterMs(), utf8.firstMs() / v->firstMs());
            if (!client.later.empty())
                std::printf(", %.2f [%.2f] of the telnet client", client.laterMs() / v->laterMs(),
                            client.firstMs() / v->firstMs());
            std::printf("\n");
        }
    }
    if (wanted(Reader::OpenSsh)) {
        if (const Times ref = sshdReference(board, screen, runs); !ref.later.empty())
            std::printf("The same bytes from OpenSSH's own server (sshd, no pty, from cat) to "
                        "OpenSSH's client: %.2f ms [%.2f]\n",
                        ref.laterMs(), ref.firstMs());
        else
            std::printf("(OpenSSH's own server as a reference: Debian's openssh-server is not "
                        "installed, or it did not start)\n");
    }
    std::printf("median of %d runs\n", runs);

    // Memory: callers sitting on lines, SSH and web.
    Holder nodes;
    std::string reason;
    nodes.fd = listenOn("127.0.0.1:0", reason);
    uint16_t sshPort = 0, webPort = 0;
    const pid_t gate = startGateway(board, nodes.port(), board, sshPort, webPort);
    settle(nodes, 300);
    const long base = pssTreeKb(gate);
    std::vector<std::pair<ssh_session, ssh_channel>> sshCallers;
    for (int i = 0; i < callers; ++i) {
        ssh_channel ch = nullptr;
        ssh_session ses = sshLogin(sshPort, ch);
        sshCallers.emplace_back(ses, ch);
    }
    settle(nodes, 1000);
    const long withSsh = pssTreeKb(gate);
    std::vector<int> webCallers;
    for (int i = 0; i < callers; ++i)
        webCallers.push_back(webCaller(webPort));
    settle(nodes, 1000);
    const long withWeb = pssTreeKb(gate);
    std::printf("gateway alone: %ld KiB; per SSH caller: %ld KiB; per web caller: %ld KiB "
                "(proportional set size, %d callers each, %zu lines held)\n",
                base, (withSsh - base) / callers, (withWeb - withSsh) / callers, callers,
                nodes.held.size());
    for (auto& [ses, ch] : sshCallers) {
        ssh_channel_free(ch);
        ssh_disconnect(ses);
        ssh_free(ses);
    }
    for (int fd : webCallers)
        close(fd);
    kill(gate, SIGTERM);
    waitpid(gate, nullptr, 0);
    std::filesystem::remove_all(board);
    return 0;
}
