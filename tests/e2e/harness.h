#pragma once

// Helpers for end-to-end tests: run the real binaries in temporary board
// directories, with bounded time-outs.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zk::e2e {

struct RunResult {
    int exitCode = -1; // -1 when killed by a signal or the time-out
    bool timedOut = false;
    std::string out; // standard output
    std::string err; // standard error
};

struct RunOptions {
    std::string cwd;
    std::map<std::string, std::string> env; // added to (or replacing) the environment
    std::string stdinText;
    int timeoutMs = 20000;
    // Descriptors handed to the child: (descriptor here, number there).
    std::vector<std::pair<int, int>> passFds;
};

// build/bin/<name>, found through ZK_BUILD_DIR (set by CTest) or the build
// tree the tests were built in.
std::string binary(const std::string& name);
std::string buildDirectory();
std::string sourceDirectory();

// Runs program with args; never blocks past the time-out (the child is
// killed by its PID and reaped).
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options);

// A program running beside the test, its output collected as it comes.
// The destructor kills it (by its PID) if it still runs.
class Process {
  public:
    Process(const std::string& program, const std::vector<std::string>& args,
            const RunOptions& options);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Waits (bounded) until standard output holds text; false on time-out.
    bool waitForOutput(const std::string& text, int timeoutMs = 10000);
    // The same until text has appeared `count` times.
    bool waitForOutputCount(const std::string& text, int count, int timeoutMs = 10000);
    // Waits (bounded) for the end; the exit code, -1 on a signal or time-out.
    int waitExit(int timeoutMs = 10000);
    void signal(int sig);
    bool running() const { return pid_ > 0 && !exited_; }
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }
    int pid() const { return pid_; }

  private:
    void pump(int timeoutMs);
    int pid_ = -1;
    int outFd_ = -1, errFd_ = -1;
    bool exited_ = false;
    int exitCode_ = -1;
    std::string out_, err_;
};

// A TCP connection to 127.0.0.1:port, with bounded waits.
class Client {
  public:
    explicit Client(int port, int timeoutMs = 5000);
    ~Client();
    bool connected() const { return fd_ >= 0; }
    void send(const std::string& bytes);
    // Reads until the collected text holds `text` (true) or the time-out.
    bool waitFor(const std::string& text, int timeoutMs = 10000);
    // The same, for text that starts at or after position `from` of text().
    bool waitForAfter(const std::string& text, size_t from, int timeoutMs = 10000);
    // Reads until the other side closes (true) or the time-out.
    bool waitClosed(int timeoutMs = 10000);
    void close();
    const std::string& received() const { return in_; }
    // Telnet: what the node sent with IAC negotiations taken out.
    const std::string& text() const { return text_; }

  private:
    bool readSome(int timeoutMs);
    // Takes the complete telnet sequences of in_ from decoded_ on into text_.
    void decode();
    int fd_ = -1;
    bool closed_ = false;
    std::string in_;
    // Decoded as bytes arrive, so a wait costs what arrived, not all so far.
    std::string text_;
    size_t decoded_ = 0;
};

// A first module for the node's tests: a greeting with the board's and the
// sysop's names, a key, and the key shown back; then the flow ends.
inline constexpr const char* GREETER_MODULE = R"(
icon 1 display text
  body = "{yellow}Welcome to ^BB0, sysop ^SY0!\r\n"
  next = 2
icon 2 input key
  foreColorText = "15"
  backColorText = "0"
  body = "{lightgray}Press a key: "
  varName = "^KY0"
  next = 3
icon 3 display text
  body = "\r\nYou pressed [^KY0].\r\n"
  next = 0
)";

// The port number a node logged as "Port : COMn telnet HOST:PORT"; 0 if none.
int loggedTelnetPort(const std::string& logText);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& rel) const { return path_ + "/" + rel; }

  private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
void makeDirs(const std::string& path);

// A board in a temporary directory: drive C is mapped onto the directory
// (so "\ZELKOR.ERR" stays inside it), the board's system directory is
// C:\BBS\ with ZELKOR.CFG in it and an empty LIMITS.ZK.
class TempBoard {
  public:
    TempBoard();
    const std::string& root() const { return dir_.path(); }
    std::string boardDir() const { return dir_.path() + "/BBS"; }
    std::string file(const std::string& rel) const { return boardDir() + "/" + rel; }
    // Environment the node runs in: the drive table and headless output.
    std::map<std::string, std::string> env() const;
    RunResult runNode(const std::vector<std::string>& args, int timeoutMs = 20000) const;
    // The node started beside the test, answering telnet on a free port.
    std::unique_ptr<Process> startNode(const std::vector<std::string>& args,
                                       std::map<std::string, std::string> extraEnv = {}) const;
    // Compiles a module source (zkdesign) into the board's MODULE directory.
    void addModule(const std::string& name, const std::string& source) const;
    std::string log() const;

  private:
    TempDir dir_;
};

// The demo board made by scripts/make-board in dir (which must not exist
// yet or be empty); the result of the script.
RunResult makeDemoBoard(const std::string& dir);
// A headless node of the board in dir, started beside the test, answering
// telnet on a free port of 127.0.0.1; port is 0 when it did not come up.
std::unique_ptr<Process> startTelnetNode(const std::string& dir, int& port,
                                         const std::vector<std::string>& args = {});

// Writes a default configuration whose systemPath is the given DOS path.
void writeDefaultConfig(const std::string& file, const std::string& systemPath);
// Writes a LIMITS.ZK with the levels 5 (guest), 10 (new user) and 100
// (sysop): 60, 60 and 240 minutes a day.
void writeDefaultLimits(const std::string& file);

} // namespace zk::e2e
