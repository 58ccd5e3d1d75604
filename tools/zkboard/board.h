#pragma once

// What the supervisor and its commands know of the board in the current
// directory: the host settings (with the [board] table), the configuration
// record's port and system directory, and the node status file.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/node_record.h"
#include "platform/host_settings.h"

namespace zk {

struct Board {
    HostSettings settings;
    uint16_t comPort = 1;      // the configuration's COM port, 1..8
    std::string systemPath;    // DOS form, from ZELKOR.CFG
    std::string nodesFile;     // host path of NODES.ZK
    std::set<int> eventLevels; // error levels of the configuration's enabled events
};

// Reads ZELKOR.TOML and ZELKOR.CFG of the current directory; false with one
// clear line in error when either cannot be used.
bool loadBoard(Board& board, std::string& error);

// The records of NODES.ZK, node 1 first; a missing file gives none, a
// record cut short is left out.
std::vector<NodeRecord> readNodeRecords(const std::string& hostPath);

// The name of node n's sysop socket in the board directory.
std::string sysopSocketName(int node);
// The supervisor's record of its nodes, in the board directory.
constexpr const char* BOARD_STATE_FILE = "ZKBOARD.STA";
// Held by the supervisor while it runs.
constexpr const char* BOARD_LOCK_FILE = "ZKBOARD.LCK";

} // namespace zk
