#include "common/user_record.h"

#include "common/record_table.h"

#include <algorithm>

namespace zk {

namespace {

using record::scalar;
using record::text;
using U = UserRecord;

constexpr std::array USER_FIELDS = {
    text<&U::name>("name", 0, 40), text<&U::handle>("handle", 41, 40),
    text<&U::password>("password", 82, 40), scalar<&U::level>("level", 123),
    text<&U::address>("address", 127, 40), text<&U::phone>("phone", 168, 40),
    scalar<&U::pageLength>("pageLength", 209),
    // 210: reserved.
    scalar<&U::timeLeft>("timeLeft", 211), scalar<&U::kbLeft>("kbLeft", 215),
    scalar<&U::lastCallDay>("lastCallDay", 219), scalar<&U::lastCallMonth>("lastCallMonth", 221),
    scalar<&U::lastCallYear>("lastCallYear", 223), scalar<&U::birthDay>("birthDay", 225),
    scalar<&U::birthMonth>("birthMonth", 227), scalar<&U::birthYear>("birthYear", 229),
    scalar<&U::filesUp>("filesUp", 231), scalar<&U::filesDown>("filesDown", 235),
    scalar<&U::deleted>("deleted", 239), scalar<&U::expiryDay>("expiryDay", 240),
    scalar<&U::expiryMonth>("expiryMonth", 242), scalar<&U::expiryYear>("expiryYear", 244),
    // 246: reserved.
    scalar<&U::kbUp>("kbUp", 247), scalar<&U::kbDown>("kbDown", 251),
    scalar<&U::terminal>("terminal", 255), text<&U::other>("other", 256, 40),
    // 297..324: reserved.
};
static_assert(record::fieldsFit(USER_FIELDS, USER_RECORD_SIZE));
static_assert(record::noOverlaps(USER_FIELDS));

constexpr record::Layout<UserRecord> USER_LAYOUT{USER_RECORD_SIZE, USER_FIELDS};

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
    std::array<uint8_t, USER_RECORD_SIZE> out = u.image;
    record::encode(USER_LAYOUT, u, u.image, out);
    return out;
}

} // namespace zk
