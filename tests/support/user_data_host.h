#pragma once

// The node's part of the user data icon as a test keeps it: what the icon
// asked of the session is recorded, and a fixture may pass the status line
// and the event limits on to parts of its own.

#include <cstdint>
#include <functional>
#include <vector>

#include "common/node_record.h"
#include "icons/user_data_icon.h"

namespace zk::test {

class SessionUserDataHost final : public UserDataIconHost {
  public:
    uint8_t callerEmulation() override { return emulation; }
    void setCallerEmulation(uint8_t terminal) override { emulation = terminal; }
    void setPasswordFailed() override { passwordFailed = true; }
    void refreshStatusLine() override {
        ++statusRefreshes;
        if (onRefreshStatusLine) onRefreshStatusLine();
    }
    void limitTimeForEvents(bool announce) override {
        eventLimits.push_back(announce);
        if (onLimitTimeForEvents) onLimitTimeForEvents(announce);
    }
    int32_t& eventTakenMinutes() override { return eventTaken; }

    // What the session knows, as a new call starts it.
    void newCall() {
        emulation = 1;
        passwordFailed = false;
        eventTaken = 0;
        statusRefreshes = 0;
        eventLimits.clear();
    }

    // The caller's terminal (1 ANSI, 2 Avatar).
    uint8_t emulation = 1;
    // Set when wrong passwords end the call.
    bool passwordFailed = false;
    int32_t eventTaken = 0;
    int statusRefreshes = 0;
    // The announce flag of every event limit asked for.
    std::vector<bool> eventLimits;
    std::function<void()> onRefreshStatusLine;
    std::function<void(bool announce)> onLimitTimeForEvents;
};

// The node's status record, every write kept.
class RecordingNodeStatus final : public NodeStatusWriter {
  public:
    NodeRecord& nodeRecord() override { return record; }
    void writeNodeStatus() override { writes.push_back(record); }

    NodeRecord record;
    std::vector<NodeRecord> writes;
};

} // namespace zk::test
