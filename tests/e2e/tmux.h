#pragma once

// A private tmux server for one test, for what the sysop sees on a real
// terminal: the pane is read back with capture-pane.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace zk::e2e {

inline std::string findInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0)
            return dir + "/" + name;
    return {};
}

// A private tmux server for one test, ended with it.
class Tmux {
  public:
    // A socket of its own per object: a second Tmux of the same test must
    // not meet the first one's server while that one is still going away.
    Tmux()
        : tmux_(findInPath("tmux")),
          socket_("zk-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(nextNumber()++)) {}
    ~Tmux() {
        if (started_) run({"kill-server"});
    }
    bool available() const { return !tmux_.empty(); }

    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), {"-L", socket_, "-f", "/dev/null"});
        RunOptions o;
        o.timeoutMs = 10000;
        return runProgram(tmux_, args, o);
    }
    bool start(int columns, int rows, const std::string& command) {
        RunResult r = run({"new-session", "-d", "-s", "zk", "-x", std::to_string(columns), "-y",
                           std::to_string(rows), command});
        started_ = r.exitCode == 0;
        if (started_) run({"set-option", "-g", "remain-on-exit", "on"});
        return started_;
    }
    std::string capture(bool colours) {
        std::vector<std::string> args = {"capture-pane", "-p", "-t", "zk"};
        if (colours) args.insert(args.begin() + 2, "-e");
        return run(args).out;
    }
    std::string format(const std::string& f) {
        std::string out = run({"display-message", "-p", "-t", "zk", f}).out;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }
    // Waits (bounded) until the pane shows text.
    bool waitFor(const std::string& text, bool colours = false, int timeoutMs = 10000) {
        return waitUntil([&] { return capture(colours).find(text) != std::string::npos; },
                         timeoutMs);
    }
    template <class F> static bool waitUntil(F&& done, int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            ::poll(nullptr, 0, 20); // the pane is polled; nothing to block on
        }
        return done();
    }

  private:
    static int& nextNumber() {
        static int n = 0;
        return n;
    }
    std::string tmux_;
    std::string socket_;
    bool started_ = false;
};

} // namespace zk::e2e
