#pragma once

// Helpers for end-to-end tests: run the real binaries in temporary board
// directories, with bounded time-outs.

#include <map>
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
};

// build/bin/<name>, found through ZK_BUILD_DIR (set by CTest).
std::string binary(const std::string& name);

// Runs program with args; never blocks past the time-out (the child is
// killed by its PID and reaped).
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options);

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

  private:
    TempDir dir_;
};

// Writes a default configuration whose systemPath is the given DOS path.
void writeDefaultConfig(const std::string& file, const std::string& systemPath);

} // namespace zk::e2e
