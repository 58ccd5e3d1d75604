#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/record_table.h"

namespace zk {

constexpr size_t NODE_RECORD_SIZE = 108;
constexpr size_t NODE_FILE_HEADER = 4;
constexpr const char* NODE_FILE_NAME = "NODES.ZK";

constexpr const char* ACTIVITY_WAITING = "Waiting for a call";
constexpr const char* ACTIVITY_BROWSING = "Browsing in BBS";
constexpr const char* ACTIVITY_IDENTIFYING = "Identifying";
constexpr const char* ACTIVITY_DOOR = "External door";

// One node's entry in "NODES.ZK".
struct NodeRecord {
    uint8_t inSession = 0;
    std::string userName; // string[40]
    std::string city;     // string[40]
    int32_t level = 0;
    std::string activity = ACTIVITY_WAITING; // string[20]
};

const record::Layout<NodeRecord>& nodeLayout();

std::array<uint8_t, NODE_RECORD_SIZE> encodeNodeRecord(const NodeRecord& rec);
NodeRecord decodeNodeRecord(std::span<const uint8_t> bytes);

// month x 2678400 + day x 86400 + seconds of the day (a month counts 31 days).
int32_t nodeUpdateStamp(int month, int day, int hour, int minute, int second);

// What the subsystems that change the node's state need of the status file:
// the in-memory record, and writing it out.
class NodeStatusWriter {
  public:
    virtual ~NodeStatusWriter() = default;
    virtual NodeRecord& nodeRecord() = 0;
    virtual void writeNodeStatus() = 0;
};

} // namespace zk
