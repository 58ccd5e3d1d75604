#pragma once

// `zkboard who`: who is on which node, what they are doing and since when,
// from NODES.ZK and the supervisor's record of its nodes.

#include <ctime>
#include <string>
#include <vector>

#include "common/node_record.h"

namespace zk {

struct WhoLine {
    int node = 0;
    std::string state; // "running", "held", ... ; "" when no supervisor said
    long pid = -1;
    std::time_t since = 0; // 0: not known
    NodeRecord record;
};

// The lines of the board: nodes 1..nodes, and any other node with a record
// in session or a state the supervisor wrote.
std::vector<WhoLine> whoLines(const std::vector<NodeRecord>& records, const std::string& stateText,
                              int nodes);

std::string whoTable(const std::vector<WhoLine>& lines, std::time_t now);
std::string whoJson(const std::vector<WhoLine>& lines);

} // namespace zk
