#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zk {

// The chain of exit procedures: the last one installed runs first, and each
// runs once however the program ends.
class ExitChain {
  public:
    void push(std::function<void()> handler) { handlers_.push_back(std::move(handler)); }
    // Runs every handler, newest first; a handler that throws does not stop
    // the ones installed before it.
    void run();
    bool empty() const { return handlers_.empty(); }

  private:
    std::vector<std::function<void()>> handlers_;
};

// How the program ends: haltWithCode throws this up to main, so that
// destructors run and tests can watch a stop without losing the process.
struct ProgramHalt {
    int code;
};

// An unexpected failure (an I/O error, a full disk, exhausted memory): the
// exit handler reports it with the crash line. `where` describes the place.
struct RuntimeFault {
    int number;
    std::string where;
};

[[noreturn]] inline void haltWithCode(int code) {
    throw ProgramHalt{code};
}
[[noreturn]] inline void runtimeFault(int number, std::string where) {
    throw RuntimeFault{number, std::move(where)};
}

// Run-time error numbers.
constexpr int RTE_DISK_READ = 100;
constexpr int RTE_DISK_WRITE = 101; // a full disk
constexpr int RTE_OUT_OF_MEMORY = 203;

} // namespace zk
