#include "common/limit_record.h"

#include "common/codec.h"

#include <algorithm>

namespace zk {

namespace {

using namespace codec;

enum : size_t {
    OFF_LEVEL = 0,
    OFF_TIME_ALLOWANCE = 4,
    OFF_TIME_PERIOD = 8,
    OFF_KB_ALLOWANCE = 9,
    OFF_KB_PERIOD = 13,
    OFF_LEVEL_NAME = 14,
};

// The name field takes the rest of the record: a length byte and 90 bytes.
constexpr size_t LEVEL_NAME_CAPACITY = 90;
static_assert(OFF_LEVEL_NAME + LEVEL_NAME_CAPACITY + 1 == LIMIT_RECORD_SIZE);

} // namespace

LimitRecord decodeLimitRecord(std::span<const uint8_t, LIMIT_RECORD_SIZE> b) {
    LimitRecord l;
    std::copy(b.begin(), b.end(), l.image.begin());
    l.level = getI32(b, OFF_LEVEL);
    l.timeAllowance = getI32(b, OFF_TIME_ALLOWANCE);
    l.timePeriod = getU8(b, OFF_TIME_PERIOD);
    l.kbAllowance = getI32(b, OFF_KB_ALLOWANCE);
    l.kbPeriod = getU8(b, OFF_KB_PERIOD);
    l.levelName = getString(b, OFF_LEVEL_NAME, LEVEL_NAME_CAPACITY);
    return l;
}

std::array<uint8_t, LIMIT_RECORD_SIZE> encodeLimitRecord(const LimitRecord& l) {
    std::array<uint8_t, LIMIT_RECORD_SIZE> out = l.image;
    std::span<uint8_t> b(out);
    putI32(b, OFF_LEVEL, l.level);
    putI32(b, OFF_TIME_ALLOWANCE, l.timeAllowance);
    putU8(b, OFF_TIME_PERIOD, l.timePeriod);
    putI32(b, OFF_KB_ALLOWANCE, l.kbAllowance);
    putU8(b, OFF_KB_PERIOD, l.kbPeriod);
    putString(b, OFF_LEVEL_NAME, LEVEL_NAME_CAPACITY, l.levelName);
    return out;
}

} // namespace zk
