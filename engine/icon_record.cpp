/*
 * Converts an icon between its raw bytes and its decoded fields, with one layout table driving
 * both directions.
 */
#include "engine/icon_record.h"

#include <algorithm>

namespace zk {

namespace {

constexpr record::Layout<IconRecord> ICON_LAYOUT{ICON_RECORD_SIZE, icon_layout::FIELDS};

} // namespace

const record::Layout<IconRecord>& iconLayout() {
    return ICON_LAYOUT;
}

IconRecord decodeIconRecord(std::span<const uint8_t, ICON_RECORD_SIZE> bytes) {
    IconRecord r;
    std::copy(bytes.begin(), bytes.end(), r.image.begin());
    record::decode(ICON_LAYOUT, bytes, r);
    return r;
}

std::array<uint8_t, ICON_RECORD_SIZE> encodeIconRecord(const IconRecord& rec) {
    // The layout has no fields for the reserved bytes, so they reach the output only through this
    // copy.
    std::array<uint8_t, ICON_RECORD_SIZE> out = rec.image;
    record::encode(ICON_LAYOUT, rec, rec.image, out);
    return out;
}

} // namespace zk
