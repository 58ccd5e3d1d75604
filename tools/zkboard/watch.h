#pragma once

namespace zk {

// The key that leaves `zkboard watch` without touching the node: Ctrl+].
constexpr unsigned char WATCH_LEAVE_KEY = 0x1D;

// `zkboard watch N` in the board directory: node N's console on this
// terminal, live, with the sysop's keys going to the node. Returns the
// exit code.
int watchNode(int node);

} // namespace zk
