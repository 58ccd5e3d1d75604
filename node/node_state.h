#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zk {

// The process-wide state of the node's main line.
struct NodeState {
    std::string programDir; // DOS form, ending in "\"
    std::string startDir;   // DOS form, no trailing "\"
    std::string commandTail;
    uint8_t nodeNumber = 1;
    bool localMode = false;
    bool presetConnection = false;
    int32_t presetBaud = 0;
    std::vector<uint8_t> screenSave;
    int eventNumber = 0; // 1..20, 0 = none
    std::string waitingTitle;
};

} // namespace zk
