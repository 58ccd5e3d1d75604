/*
 * Converts a caller's record between its raw bytes and a UserRecord, with one field table serving
 * both directions.
 */
#include "common/user_record.h"

#include "common/record_table.h"

#include <algorithm>

namespace zk {

namespace {

constexpr record::Layout<UserRecord> USER_LAYOUT{USER_RECORD_SIZE, user_layout::FIELDS};

} // namespace

const record::Layout<UserRecord>& userLayout() {
    return USER_LAYOUT;
}

UserRecord decodeUserRecord(std::span<const uint8_t, USER_RECORD_SIZE> b) {
    UserRecord u;
    std::copy(b.begin(), b.end(), u.image.begin());
    record::decode(USER_LAYOUT, b, u);
    return u;
}

std::array<uint8_t, USER_RECORD_SIZE> encodeUserRecord(const UserRecord& u) {
    // A record that was not read from bytes has a zeroed image, so its reserved ranges start as
    // zeros.
    std::array<uint8_t, USER_RECORD_SIZE> out = u.image;
    record::encode(USER_LAYOUT, u, u.image, out);
    return out;
}

} // namespace zk
