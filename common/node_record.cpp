#include "common/node_record.h"

#include "common/codec.h"

namespace zk {

using namespace codec;

std::array<uint8_t, NODE_RECORD_SIZE> encodeNodeRecord(const NodeRecord& rec) {
    std::array<uint8_t, NODE_RECORD_SIZE> b{};
    putU8(b, 0, rec.inSession);
    putString(b, 1, 40, rec.userName);
    putString(b, 42, 40, rec.city);
    putI32(b, 83, rec.level);
    putString(b, 87, 20, rec.activity);
    return b;
}

NodeRecord decodeNodeRecord(std::span<const uint8_t> b) {
    NodeRecord r;
    r.inSession = getU8(b, 0);
    r.userName = getString(b, 1, 40);
    r.city = getString(b, 42, 40);
    r.level = getI32(b, 83);
    r.activity = getString(b, 87, 20);
    return r;
}

int32_t nodeUpdateStamp(int month, int day, int hour, int minute, int second) {
    return month * 2678400 + day * 86400 + hour * 3600 + minute * 60 + second;
}

} // namespace zk
