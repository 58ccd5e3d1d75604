#pragma once

// The system icon: a pause, a line in the activity log, or the kill request
// that ends the session on another node.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/files.h"
#include "common/log_sink.h"
#include "engine/icon_record.h"
#include "icons/icon_context.h"
#include "platform/clock.h"
#include "script/script_context.h"

namespace zk {

constexpr uint8_t SYSTEM_WAIT = 1;
constexpr uint8_t SYSTEM_LOG = 2;
constexpr uint8_t SYSTEM_KILL_NODE = 3;

// Waits count hundredths of a second in the clock's wait primitive (no CPU
// while waiting); a count of 0 or below returns at once. The deadline is
// kept on the monotonic clock, so midnight and clock changes do not matter
// and two billion hundredths (about 231 days) neither overflow nor end early.
// A wake-up after the node was asked to stop (a signal) ends it.
void waitHundredths(Clock& clock, int32_t count, const WaitWatch& watch = {});

// The count of a wait icon: the signed 32-bit number its expanded text
// holds (leading blanks, a sign, decimal or "$" hexadecimal), 0 otherwise.
int32_t waitCount(std::string_view expanded);

// The node number a kill icon names: a number of 1..65535 (blanks around
// it allowed), written without leading zeros as the node names its own
// file; nothing for any other text, which must never become part of a
// file name.
std::optional<uint16_t> killTargetNode(std::string_view expanded);
// "NODE." + the node number, in the program directory.
std::string nodeMessageFileName(std::string_view programDir, uint16_t node);
// Appends the kill line (KILL_LINE of the icon cycle) and CR LF to a node's message file, creating
// it when missing, under an exclusive lock so the reading node never sees half a line. A file that
// cannot be written is a run-time fault.
void appendKillRequest(FileUtil& files, const std::string& messageFile);

// What the system icon's actions reach.
struct SystemIconParts {
    ScriptContext& script;
    LogSink& log;
    Clock& clock;
    FileUtil& files;
    // The directory the node program was started from, ending in "\".
    const std::string& programDir;
    WaitWatch watch;
};

// Does what the icon asks; returns its `next` for every subtype.
uint16_t runSystemAction(SystemIconParts& parts, const IconRecord& icon);

// The handler of icon type 11.
uint16_t runSystemIcon(IconContext& ctx, int n);

} // namespace zk
