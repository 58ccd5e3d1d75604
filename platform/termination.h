#pragma once

#include <csignal>
#include <cstdint>

namespace zk {

// SIGTERM, SIGINT and SIGHUP ask the node to end as the sysop's Alt-X would
// (a caller on line is hung up and saved first). The handlers set a flag and
// write a byte into a pipe that every wait of the clock watches, so a
// blocked wait wakes at once; from then on every wait returns at once, and
// loops that wait look at terminationRequested() to stop. Installed once by
// main, before the terminal is put in raw mode, so that the terminal's own
// handlers restore it and then pass the signal on here.
void installTerminationHandlers();
namespace detail {
extern volatile std::sig_atomic_t terminationFlag;
}
// Inline: the output path asks for every character it sends.
inline bool terminationRequested() {
    return detail::terminationFlag != 0;
}
// When termination was first asked for, in CLOCK_MONOTONIC milliseconds
// (steady_clock's time line); -1 while it was not.
int64_t terminationRequestedAtMs();
// The read end of the pipe: readable once termination was requested.
int terminationFd();
// Tests: as if a signal had come (from any thread).
void requestTermination();
void clearTerminationRequest();

} // namespace zk
