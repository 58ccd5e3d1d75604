/*
 * Runs the board's programs as child processes and talks to them over loopback TCP, so that tests
 * can assert on output, exit codes and what a caller sees. Process gathers stdout and stderr only
 * while one of its waits runs pump(), and Client likewise reads its socket only inside its waits,
 * so text not yet waited for may be missing from out() or text(). TempBoard builds a small board
 * in a temporary directory, while makeDemoBoard has a script build the full one. Nodes are started
 * on telnet port 0, and the port they got is parsed from what they report.
 */
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <netinet/in.h>
#include <sys/socket.h>

#include "common/config_record.h"
#include "common/limit_record.h"

namespace zk::e2e {

std::string buildDirectory() {
    const char* dir = std::getenv("ZK_BUILD_DIR");
    // An environment variable set to the empty string counts as unset, so the compiled-in path is
    // used then too.
    return dir && *dir ? dir : ZK_BUILD_TREE;
}

std::string sourceDirectory() {
    return ZK_SOURCE_TREE;
}

std::string binary(const std::string& name) {
    return buildDirectory() + "/bin/" + name;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
    Process p(program, args, options);
    RunResult r;
    // An exit code of -1 can mean a timeout or death by a signal; timedOut tells the two apart.
    r.exitCode = p.waitExit(options.timeoutMs);
    r.timedOut = p.running(); // the destructor ends it by its PID
    r.out = p.out();
    r.err = p.err();
    return r;
}

TempDir::TempDir() {
    // mkdtemp overwrites the six X's in place, so it needs a writable buffer, and the finished
    // path is read back from it.
    std::string tmpl = (std::filesystem::temp_directory_path() / "zelkor-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // Errors go into ec instead of being thrown, since an exception leaving a destructor would end
    // the test program.
    std::error_code ec;
    // Make everything removable again (tests take write permission away).
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        chmod(it->path().c_str(), 0700);
    chmod(path_.c_str(), 0700);
    std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, so this one check covers both the open
    // and the write.
    if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string, the same as an empty file; use fileExists
// where the difference matters.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void makeDirs(const std::string& path) {
    std::filesystem::create_directories(path);
}

void writeDefaultConfig(const std::string& file, const std::string& systemPath) {
    ConfigRecord c = defaultConfigRecord(systemPath, "John Doe", "The Hollow BBS");
    auto bytes = encodeConfigRecord(c);
    writeFile(file, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void writeDefaultLimits(const std::string& file) {
    std::string bytes;
    const struct {
        int32_t level, minutes;
        const char* name;
    } levels[] = {{5, 60, "Guest"}, {10, 60, "New user"}, {100, 240, "Sysop"}};
    // The records are laid end to end in table order, with no header or separator between them.
    for (const auto& l : levels) {
        LimitRecord r;
        r.level = l.level;
        r.timeAllowance = l.minutes;
        r.timePeriod = PERIOD_DAILY;
        r.kbAllowance = 1000;
        r.kbPeriod = PERIOD_DAILY;
        r.levelName = l.name;
        auto b = encodeLimitRecord(r);
        bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    writeFile(file, bytes);
}

TempBoard::TempBoard() {
    // The directories come first because writeFile creates none.
    makeDirs(boardDir());
    makeDirs(boardDir() + "/MODULE");
    makeDirs(boardDir() + "/ANSI");
    makeDirs(boardDir() + "/DEF");
    writeDefaultConfig(file("ZELKOR.CFG"), "C:\\BBS\\");
    writeDefaultLimits(file("LIMITS.ZK"));
}

// Returns as soon as the child is forked. The caller must wait for the node's output before asking
// for its port or connecting.
std::unique_ptr<Process> TempBoard::startNode(const std::vector<std::string>& args,
                                              std::map<std::string, std::string> extraEnv) const {
    RunOptions o;
    o.cwd = boardDir();
    o.env = env();
    o.env["ZELKOR_COM1"] = "telnet:127.0.0.1:0";
    // Applied last, so a test can override any default, the COM1 setting included.
    for (auto& [k, v] : extraEnv)
        o.env[k] = v;
    return std::make_unique<Process>(binary("zelkor"), args, o);
}

void TempBoard::addModule(const std::string& name, const std::string& source) const {
    const std::string src = boardDir() + "/MODULE/" + name + ".zks";
    writeFile(src, source);
    RunResult r = runProgram(binary("zkdesign"),
                             {"compile", src, "-o", boardDir() + "/MODULE/" + name + ".ZKM"}, {});
    // A compile that times out gives -1 and so throws as well, with whatever stderr had arrived.
    if (r.exitCode != 0) throw std::runtime_error("zkdesign: " + r.err);
}

std::string TempBoard::log() const {
    return readFile(file("ZELKOR.LOG"));
}

Process::Process(const std::string& program, const std::vector<std::string>& args,
                 const RunOptions& options) {
    int outPipe[2], errPipe[2], inPipe[2];
    // Close-on-exec keeps these descriptors out of the child's program, and out of other children
    // started later; the copies dup2 makes on 0, 1 and 2 do not inherit the flag.
    if (pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC) || pipe2(inPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(inPipe[0], 0);
        for (auto [from, to] : options.passFds) {
            // dup2 onto the same number does nothing and would leave close-on-exec set, so the
            // flag is cleared by hand.
            if (from == to)
                fcntl(from, F_SETFD, 0);
            else
                dup2(from, to);
        }
        // Done after passFds, so the pipes win if a passed descriptor was mapped to 1 or 2.
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // _exit skips the exit handlers and buffered output copied from the parent. The caller
        // sees 126 for a bad working directory and 127 for a program that could not be executed.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        for (const auto& [k, v] : options.env)
            setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // While the parent held a write end of its own, the output pipes would never reach end of file
    // and the drain in waitExit would not finish.
    close(outPipe[1]);
    close(errPipe[1]);
    close(inPipe[0]);
    // Small texts only: the child reads them at its own pace after this.
    if (!options.stdinText.empty()) {
        ssize_t n = write(inPipe[1], options.stdinText.data(), options.stdinText.size());
        (void)n;
    }
    // Gives the child end of file on stdin after the text, or at once if there is none.
    close(inPipe[1]);
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
}

Process::~Process() {
    if (running()) {
        kill(pid_, SIGKILL);
        int status = 0;
        // Collects the killed child, so no zombie is left behind.
        waitpid(pid_, &status, 0);
    }
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
}

void Process::pump(int timeoutMs) {
    // poll ignores negative descriptors, so a pipe already closed and set to -1 is skipped without
    // a special case.
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0) return;
    for (int i = 0; i < 2; ++i) {
        // A pipe whose writer is gone and which is empty may report only POLLHUP; the read then
        // returns 0 and the pipe is closed below.
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[4096];
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
            close(fds[i].fd);
            (i == 0 ? outFd_ : errFd_) = -1;
        } else {
            (i == 0 ? out_ : err_).append(buf, static_cast<size_t>(n));
        }
    }
}

// Searches all of stdout since the start, so text that came earlier matches at once. Stderr is not
// searched but is still read, which keeps the child from blocking on a full pipe. Gives up early
// once both pipes are closed.
bool Process::waitForOutput(const std::string& text, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out_.find(text) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0 || (outFd_ < 0 && errFd_ < 0)) return false;
        pump(static_cast<int>(std::min<long>(left, 200)));
    }
    return true;
}

// The count is a total since the child started, not of new arrivals: to wait for a second logoff,
// pass 2. Matches may overlap, so "aa" occurs twice in "aaa".
bool Process::waitForOutputCount(const std::string& text, int count, int timeoutMs) {
    auto occurrences = [&] {
        int n = 0;
        for (size_t at = out_.find(text); at != std::string::npos; at = out_.find(text, at + 1))
            ++n;
        return n;
    };
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (occurrences() < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0 || (outFd_ < 0 && errFd_ < 0)) return false;
        pump(static_cast<int>(std::min<long>(left, 200)));
    }
    return true;
}

int Process::waitExit(int timeoutMs) {
    // The child can be collected only once, so later calls answer from the stored code.
    if (exited_) return exitCode_;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exited_ = true;
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            // Reads what is still in the pipes up to end of file, so out() and err() are complete
            // when the exit code is returned.
            while (outFd_ >= 0 || errFd_ >= 0)
                pump(100);
            return exitCode_;
        }
        if (std::chrono::steady_clock::now() >= end) return -1;
        // Serves as the sleep between checks and also empties the pipes, without which a talkative
        // child could block and never exit.
        pump(50);
    }
}

void Process::signal(int sig) {
    if (running()) kill(pid_, sig);
}

Client::Client(int port, int timeoutMs) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused connection leaves fd_ at -1, and send and readSome then do nothing.
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
    (void)timeoutMs;
}

Client::~Client() {
    close();
}

void Client::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void Client::send(const std::string& bytes) {
    if (fd_ < 0) return;
    size_t done = 0;
    while (done < bytes.size()) {
        // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write
        // to a closed connection into an error return instead of a SIGPIPE that would kill the
        // test.
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// False means that nothing more will come; true covers a mere timeout too, so callers keep their
// own deadline.
bool Client::readSome(int timeoutMs) {
    if (fd_ < 0 || closed_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return true;
    char buf[4096];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) {
        closed_ = true;
        return false;
    }
    in_.append(buf, static_cast<size_t>(n));
    decode();
    return true;
}

bool Client::waitFor(const std::string& text, int timeoutMs) {
    return waitForAfter(text, 0, timeoutMs);
}

// from is an offset into the decoded text, which lets a caller step past a prompt already
// answered. The search runs before each read, so text received before the hang-up is still found
// afterwards.
bool Client::waitForAfter(const std::string& text, size_t from, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (this->text().find(text, from) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return false;
        if (!readSome(static_cast<int>(std::min<long>(left, 200)))) return false;
    }
    return true;
}

bool Client::waitClosed(int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!closed_) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return false;
        readSome(static_cast<int>(std::min<long>(left, 200)));
    }
    return true;
}

// Strips telnet commands from the raw bytes without answering them. decoded_ stays at the first
// byte not yet used, so a command split over two reads is retried whole on the next call. For
// example 'A' 255 251 1 'B' yields "AB", and if the read ends after 251, only 'A' is taken for
// now.
void Client::decode() {
    size_t i = decoded_;
    while (i < in_.size()) {
        unsigned char c = static_cast<unsigned char>(in_[i]);
        if (c != 255) {
            text_ += in_[i++];
            continue;
        }
        if (i + 1 >= in_.size()) break; // the rest of the command is still on its way
        unsigned char cmd = static_cast<unsigned char>(in_[i + 1]);
        // A doubled 255 is one literal data byte 255.
        if (cmd == 255) {
            text_ += in_[i];
            i += 2;
        } else if (cmd >= 251 && cmd <= 254) {
            // These four commands carry an option byte, so they are three bytes long.
            if (i + 2 >= in_.size()) break;
            i += 3;
        } else if (cmd == 250) { // subnegotiation up to IAC SE
            size_t se = in_.find("\xFF\xF0", i);
            if (se == std::string::npos) break;
            i = se + 2;
        } else {
            i += 2;
        }
    }
    decoded_ = i;
}

int loggedTelnetPort(const std::string& logText) {
    size_t at = logText.find("Port : COM");
    if (at == std::string::npos) return 0;
    size_t line = logText.find('\n', at);
    std::string l = logText.substr(at, line == std::string::npos ? std::string::npos : line - at);
    size_t colon = l.rfind(':');
    if (colon == std::string::npos) return 0;
    return std::atoi(l.c_str() + colon + 1);
}

RunResult makeDemoBoard(const std::string& dir) {
    RunOptions o;
    // Hands the script the build tree in use here, which may come from the compiled-in path and so
    // not be in the environment.
    o.env["ZK_BUILD_DIR"] = buildDirectory();
    o.timeoutMs = 60000;
    return runProgram(sourceDirectory() + "/scripts/make-board", {"--no-build", dir}, o);
}

std::unique_ptr<Process> startTelnetNode(const std::string& dir, int& port,
                                         const std::vector<std::string>& args) {
    RunOptions n;
    n.cwd = dir;
    n.env = {{"ZELKOR_COM1", "telnet:127.0.0.1:0"}, {"ZELKOR_CONSOLE", "headless"}};
    auto node = std::make_unique<Process>(binary("zelkor"), args, n);
    // The port is read from the node's stdout, and only after its success line. A port of 0 tells
    // the caller that the node did not come up; the process is returned either way, so its output
    // can be shown.
    port = node->waitForOutput("Success !\n", 20000) ? loggedTelnetPort(node->out()) : 0;
    return node;
}

std::map<std::string, std::string> TempBoard::env() const {
    return {{"ZELKOR_DRIVE_C", root()}, {"ZELKOR_CONSOLE", "headless"}};
}

// Unlike startNode this sets no COM1 device and blocks until the node exits or the time is up.
RunResult TempBoard::runNode(const std::vector<std::string>& args, int timeoutMs) const {
    RunOptions o;
    o.cwd = boardDir();
    o.env = env();
    o.timeoutMs = timeoutMs;
    return runProgram(binary("zelkor"), args, o);
}

} // namespace zk::e2e
