#pragma once

// "LIMITS.ZK" written from a readable description and read back into one:
// a TOML file with one [[level]] table per security level, under the
// record's own field names.
//
//   [[level]]
//   level = 10
//   levelName = "New user"
//   timeAllowance = 60        # minutes per period
//   timePeriod = "daily"      # daily weekly monthly yearly never, or 1..255
//   kbAllowance = 1024
//   kbPeriod = "daily"
//
// Every key but `level` is optional (allowances 0, periods "never", the
// name empty). Records are written in the order of the description.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/limit_record.h"

namespace zk {

struct LimitsDescription {
    std::vector<LimitRecord> records;
    // Empty when the description was read; otherwise "FILE:LINE: what".
    std::string error;
};

LimitsDescription parseLimitsDescription(std::string_view text, std::string_view source);
// The description of records, which parses back to the same records.
std::string describeLimits(const std::vector<LimitRecord>& records);

// The file's bytes: the records back to back.
std::vector<uint8_t> encodeLimitsFile(const std::vector<LimitRecord>& records);
// The records of a file's bytes; nothing (and the reason) when the file is
// empty or not a whole number of records.
std::optional<std::vector<LimitRecord>> decodeLimitsFile(std::span<const uint8_t> bytes,
                                                         std::string& error);

// The name of a period value ("daily" ...), or its number.
std::string periodText(uint8_t period);

} // namespace zk
