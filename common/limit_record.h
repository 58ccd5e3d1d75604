#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/record_table.h"

namespace zk {

constexpr size_t LIMIT_RECORD_SIZE = 105;
// Of the stored level name only this many characters are used.
constexpr size_t LEVEL_NAME_USED = 80;

// Renewal periods of the time and kilobyte allowances.
enum : uint8_t {
    PERIOD_DAILY = 1,
    PERIOD_WEEKLY = 2,
    PERIOD_MONTHLY = 3,
    PERIOD_YEARLY = 4,
    PERIOD_NEVER = 5,
};

// The limits of one security level in "LIMITS.ZK". `image` keeps the bytes
// read, so a record written back is byte-identical.
struct LimitRecord {
    int32_t level = 0;
    int32_t timeAllowance = 0;
    uint8_t timePeriod = 0;
    int32_t kbAllowance = 0;
    uint8_t kbPeriod = 0;
    std::string levelName; // as stored, up to 90 characters

    std::array<uint8_t, LIMIT_RECORD_SIZE> image{};
};

const record::Layout<LimitRecord>& limitLayout();

LimitRecord decodeLimitRecord(std::span<const uint8_t, LIMIT_RECORD_SIZE> bytes);
std::array<uint8_t, LIMIT_RECORD_SIZE> encodeLimitRecord(const LimitRecord& rec);

} // namespace zk
