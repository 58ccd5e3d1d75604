/*
 * Converts limit records between their stored bytes and LimitRecord, with one field table driving
 * both directions. Decoding also keeps the raw bytes, which encoding uses as its base.
 */
#include "common/limit_record.h"

#include "common/record_table.h"

#include <algorithm>

namespace zk {

namespace {

using record::scalar;
using record::text;
using L = LimitRecord;

// The name field takes the rest of the record: a length byte and 90 bytes.
constexpr std::array LIMIT_FIELDS = {
    scalar<&L::level>("level", 0),           scalar<&L::timeAllowance>("timeAllowance", 4),
    scalar<&L::timePeriod>("timePeriod", 8), scalar<&L::kbAllowance>("kbAllowance", 9),
    scalar<&L::kbPeriod>("kbPeriod", 13),    text<&L::levelName>("levelName", 14, 90),
};
// Checked at compile time, so a wrong offset stops the build. The name starts at 14 and ends after
// 14 + 1 + 90 = 105 bytes.
static_assert(record::fieldsFit(LIMIT_FIELDS, LIMIT_RECORD_SIZE));
static_assert(record::noOverlaps(LIMIT_FIELDS));

constexpr record::Layout<LimitRecord> LIMIT_LAYOUT{LIMIT_RECORD_SIZE, LIMIT_FIELDS};

} // namespace

const record::Layout<LimitRecord>& limitLayout() {
    return LIMIT_LAYOUT;
}

LimitRecord decodeLimitRecord(std::span<const uint8_t, LIMIT_RECORD_SIZE> b) {
    LimitRecord l;
    // The image must be filled here, or a later encode would start from zeros.
    std::copy(b.begin(), b.end(), l.image.begin());
    record::decode(LIMIT_LAYOUT, b, l);
    return l;
}

std::array<uint8_t, LIMIT_RECORD_SIZE> encodeLimitRecord(const LimitRecord& l) {
    std::array<uint8_t, LIMIT_RECORD_SIZE> out = l.image;
    record::encode(LIMIT_LAYOUT, l, l.image, out);
    return out;
}

} // namespace zk
