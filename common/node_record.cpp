/*
 * Converts node status records to and from their 108-byte stored form by handing one field table
 * to the shared record encoder and decoder, and computes a time stamp.
 */
#include "common/node_record.h"

#include "common/record_table.h"

namespace zk {

namespace {

using record::scalar;
using record::text;
using N = NodeRecord;

// The fields follow each other without a gap: activity starts at 87 and takes a length byte plus
// 20 characters, ending at byte 107.
constexpr std::array NODE_FIELDS = {
    scalar<&N::inSession>("inSession", 0),  text<&N::userName>("userName", 1, 40),
    text<&N::city>("city", 42, 40),         scalar<&N::level>("level", 83),
    text<&N::activity>("activity", 87, 20),
};
static_assert(record::fieldsFit(NODE_FIELDS, NODE_RECORD_SIZE));
static_assert(record::noOverlaps(NODE_FIELDS));

constexpr record::Layout<NodeRecord> NODE_LAYOUT{NODE_RECORD_SIZE, NODE_FIELDS};

} // namespace

const record::Layout<NodeRecord>& nodeLayout() {
    return NODE_LAYOUT;
}

std::array<uint8_t, NODE_RECORD_SIZE> encodeNodeRecord(const NodeRecord& rec) {
    // The node writes its record whole: bytes past a text's length are 0.
    std::array<uint8_t, NODE_RECORD_SIZE> blank{};
    std::array<uint8_t, NODE_RECORD_SIZE> out{};
    record::encode(NODE_LAYOUT, rec, blank, out);
    return out;
}

NodeRecord decodeNodeRecord(std::span<const uint8_t> b) {
    NodeRecord r;
    record::decode(NODE_LAYOUT, b.first(NODE_RECORD_SIZE), r);
    return r;
}

// No year enters the sum, so stamps order correctly only within one year.
int32_t nodeUpdateStamp(int month, int day, int hour, int minute, int second) {
    return month * 2678400 + day * 86400 + hour * 3600 + minute * 60 + second;
}

} // namespace zk
