#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/record_table.h"

namespace zk {

constexpr size_t USER_RECORD_SIZE = 325;

// One caller of "USERS.ZK". `image` keeps the bytes the record was read
// from, so the reserved ranges and the bytes past a string's length survive
// a read and write-back unchanged.
struct UserRecord {
    std::string name;
    std::string handle;
    std::string password;
    int32_t level = 0;
    std::string address;
    std::string phone;
    uint8_t pageLength = 0;
    int32_t timeLeft = 0;
    int32_t kbLeft = 0;
    uint16_t lastCallDay = 0;
    uint16_t lastCallMonth = 0;
    uint16_t lastCallYear = 0; // modulo 100
    uint16_t birthDay = 0;
    uint16_t birthMonth = 0;
    uint16_t birthYear = 0; // two digits
    int32_t filesUp = 0;
    int32_t filesDown = 0;
    uint8_t deleted = 0;    // non-zero: never matches a name
    uint16_t expiryDay = 0; // 0 = no expiry
    uint16_t expiryMonth = 0;
    uint16_t expiryYear = 0; // modulo 100
    int32_t kbUp = 0;
    int32_t kbDown = 0;
    uint8_t terminal = 0; // 1 ANSI, 2 Avatar
    std::string other;

    std::array<uint8_t, USER_RECORD_SIZE> image{};
};

namespace user_layout {

using record::scalar;
using record::text;
using U = UserRecord;

inline constexpr std::array FIELDS = {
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
static_assert(record::fieldsFit(FIELDS, USER_RECORD_SIZE));
static_assert(record::noOverlaps(FIELDS));

// A field by name, for code that looks at raw bytes; a name not in the
// table does not compile.
constexpr const record::Field<UserRecord>& field(std::string_view name) {
    for (const auto& f : FIELDS)
        if (f.name == name) return f;
    throw "no field of that name";
}

} // namespace user_layout

const record::Layout<UserRecord>& userLayout();

UserRecord decodeUserRecord(std::span<const uint8_t, USER_RECORD_SIZE> bytes);
std::array<uint8_t, USER_RECORD_SIZE> encodeUserRecord(const UserRecord& rec);

} // namespace zk
