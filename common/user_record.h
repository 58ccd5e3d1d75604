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

const record::Layout<UserRecord>& userLayout();

UserRecord decodeUserRecord(std::span<const uint8_t, USER_RECORD_SIZE> bytes);
std::array<uint8_t, USER_RECORD_SIZE> encodeUserRecord(const UserRecord& rec);

} // namespace zk
