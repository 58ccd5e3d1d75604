#include "common/user_record.h"

#include "common/codec.h"

#include <algorithm>

namespace zk {

namespace {

using namespace codec;

enum : size_t {
    OFF_NAME = 0,
    OFF_HANDLE = 41,
    OFF_PASSWORD = 82,
    OFF_LEVEL = 123,
    OFF_ADDRESS = 127,
    OFF_PHONE = 168,
    OFF_PAGE_LENGTH = 209,
    OFF_TIME_LEFT = 211,
    OFF_KB_LEFT = 215,
    OFF_LAST_CALL_DAY = 219,
    OFF_LAST_CALL_MONTH = 221,
    OFF_LAST_CALL_YEAR = 223,
    OFF_BIRTH_DAY = 225,
    OFF_BIRTH_MONTH = 227,
    OFF_BIRTH_YEAR = 229,
    OFF_FILES_UP = 231,
    OFF_FILES_DOWN = 235,
    OFF_DELETED = 239,
    OFF_EXPIRY_DAY = 240,
    OFF_EXPIRY_MONTH = 242,
    OFF_EXPIRY_YEAR = 244,
    OFF_KB_UP = 247,
    OFF_KB_DOWN = 251,
    OFF_TERMINAL = 255,
    OFF_OTHER = 256,
    OFF_RESERVED_TAIL = 297,
};

constexpr size_t TEXT_CAPACITY = 40;

static_assert(OFF_ADDRESS == OFF_LEVEL + 4);
static_assert(OFF_OTHER + TEXT_CAPACITY + 1 == OFF_RESERVED_TAIL);
static_assert(OFF_RESERVED_TAIL + 28 == USER_RECORD_SIZE);

} // namespace

UserRecord decodeUserRecord(std::span<const uint8_t, USER_RECORD_SIZE> b) {
    UserRecord u;
    std::copy(b.begin(), b.end(), u.image.begin());
    u.name = getString(b, OFF_NAME, TEXT_CAPACITY);
    u.handle = getString(b, OFF_HANDLE, TEXT_CAPACITY);
    u.password = getString(b, OFF_PASSWORD, TEXT_CAPACITY);
    u.level = getI32(b, OFF_LEVEL);
    u.address = getString(b, OFF_ADDRESS, TEXT_CAPACITY);
    u.phone = getString(b, OFF_PHONE, TEXT_CAPACITY);
    u.pageLength = getU8(b, OFF_PAGE_LENGTH);
    u.timeLeft = getI32(b, OFF_TIME_LEFT);
    u.kbLeft = getI32(b, OFF_KB_LEFT);
    u.lastCallDay = getU16(b, OFF_LAST_CALL_DAY);
    u.lastCallMonth = getU16(b, OFF_LAST_CALL_MONTH);
    u.lastCallYear = getU16(b, OFF_LAST_CALL_YEAR);
    u.birthDay = getU16(b, OFF_BIRTH_DAY);
    u.birthMonth = getU16(b, OFF_BIRTH_MONTH);
    u.birthYear = getU16(b, OFF_BIRTH_YEAR);
    u.filesUp = getI32(b, OFF_FILES_UP);
    u.filesDown = getI32(b, OFF_FILES_DOWN);
    u.deleted = getU8(b, OFF_DELETED);
    u.expiryDay = getU16(b, OFF_EXPIRY_DAY);
    u.expiryMonth = getU16(b, OFF_EXPIRY_MONTH);
    u.expiryYear = getU16(b, OFF_EXPIRY_YEAR);
    u.kbUp = getI32(b, OFF_KB_UP);
    u.kbDown = getI32(b, OFF_KB_DOWN);
    u.terminal = getU8(b, OFF_TERMINAL);
    u.other = getString(b, OFF_OTHER, TEXT_CAPACITY);
    return u;
}

std::array<uint8_t, USER_RECORD_SIZE> encodeUserRecord(const UserRecord& u) {
    std::array<uint8_t, USER_RECORD_SIZE> out = u.image;
    std::span<uint8_t> b(out);
    putString(b, OFF_NAME, TEXT_CAPACITY, u.name);
    putString(b, OFF_HANDLE, TEXT_CAPACITY, u.handle);
    putString(b, OFF_PASSWORD, TEXT_CAPACITY, u.password);
    putI32(b, OFF_LEVEL, u.level);
    putString(b, OFF_ADDRESS, TEXT_CAPACITY, u.address);
    putString(b, OFF_PHONE, TEXT_CAPACITY, u.phone);
    putU8(b, OFF_PAGE_LENGTH, u.pageLength);
    putI32(b, OFF_TIME_LEFT, u.timeLeft);
    putI32(b, OFF_KB_LEFT, u.kbLeft);
    putU16(b, OFF_LAST_CALL_DAY, u.lastCallDay);
    putU16(b, OFF_LAST_CALL_MONTH, u.lastCallMonth);
    putU16(b, OFF_LAST_CALL_YEAR, u.lastCallYear);
    putU16(b, OFF_BIRTH_DAY, u.birthDay);
    putU16(b, OFF_BIRTH_MONTH, u.birthMonth);
    putU16(b, OFF_BIRTH_YEAR, u.birthYear);
    putI32(b, OFF_FILES_UP, u.filesUp);
    putI32(b, OFF_FILES_DOWN, u.filesDown);
    putU8(b, OFF_DELETED, u.deleted);
    putU16(b, OFF_EXPIRY_DAY, u.expiryDay);
    putU16(b, OFF_EXPIRY_MONTH, u.expiryMonth);
    putU16(b, OFF_EXPIRY_YEAR, u.expiryYear);
    putI32(b, OFF_KB_UP, u.kbUp);
    putI32(b, OFF_KB_DOWN, u.kbDown);
    putU8(b, OFF_TERMINAL, u.terminal);
    putString(b, OFF_OTHER, TEXT_CAPACITY, u.other);
    return out;
}

} // namespace zk
