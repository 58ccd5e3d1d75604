#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/icon_record.h"

namespace zk {

constexpr int MAX_PROC_LEVEL = 10;
constexpr size_t MODULE_NAME_CAPACITY = 40;
constexpr size_t FRAME_NAME_CAPACITY = 12;

// One saved return point of a procedure call.
struct ProcFrame {
    std::string moduleName;  // cut to 12 characters
    std::string packedFile;  // cut to 12 characters
    uint16_t returnIcon = 0; // 0 for a nested run
};

// The running module and the procedure stack; one per node program.
struct EngineState {
    // Indexed 1..MAX_ICONS; element 0 is never used.
    std::array<IconRecord, MAX_ICONS + 1> icons{};
    // How many icons the last load read; numbers above it are not part of
    // the running module.
    int iconCount = 0;
    std::string currentModuleName;
    int16_t procLevel = 0;
    // Indexed 1..MAX_PROC_LEVEL; frame k belongs to level k.
    std::array<ProcFrame, MAX_PROC_LEVEL + 1> procStack{};
    // The icon to run next; 0 ends the flow.
    uint16_t currentIcon = 0;
    // The node's message file and the last look at it (seconds of the day).
    std::string nodeMessageFile;
    int32_t lastMessageCheck = 0;
};

} // namespace zk
