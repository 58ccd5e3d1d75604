/*
 * Checks the user record's encoding field by field, then its behaviour on bytes that a plain
 * encoding would not produce. A decoded record keeps the bytes it came from, and encoding writes
 * the members over them. Reserved bytes and odd length bytes therefore survive a read and write,
 * even when one text has changed.
 */
#include "common/user_record.h"

#include <gtest/gtest.h>

#include <numeric>

namespace zk {
namespace {

using Bytes = std::array<uint8_t, USER_RECORD_SIZE>;

TEST(UserRecord, FieldsAtTheirOffsets) {
    UserRecord u;
    u.name = "John Smith";
    u.handle = "JS";
    u.password = "KIWI";
    u.level = 100;
    u.address = "Hollow";
    u.phone = "555-1234";
    u.pageLength = 24;
    u.timeLeft = -5;
    u.kbLeft = 0x01020304;
    u.lastCallDay = 31;
    u.lastCallMonth = 12;
    u.lastCallYear = 99;
    u.birthDay = 5;
    u.birthMonth = 3;
    u.birthYear = 70;
    u.filesUp = 7;
    u.filesDown = 8;
    u.deleted = 1;
    u.expiryDay = 1;
    u.expiryMonth = 2;
    u.expiryYear = 27;
    u.kbUp = 1000;
    u.kbDown = 2000;
    u.terminal = 2;
    u.other = "free";
    Bytes b = encodeUserRecord(u);
    EXPECT_EQ(b[0], 10);
    EXPECT_EQ(b[1], 'J');
    EXPECT_EQ(b[41], 2);
    EXPECT_EQ(b[82], 4);
    EXPECT_EQ(b[123], 100);
    EXPECT_EQ(b[127], 6);
    EXPECT_EQ(b[168], 8);
    EXPECT_EQ(b[209], 24);
    // -5 is 0xFFFFFFFB, stored low byte first: 0xFB comes at 211 and the sign fills the bytes up
    // to 214.
    EXPECT_EQ(b[211], 0xFB);
    EXPECT_EQ(b[214], 0xFF);
    EXPECT_EQ(b[215], 0x04);
    EXPECT_EQ(b[218], 0x01);
    EXPECT_EQ(b[219], 31);
    EXPECT_EQ(b[221], 12);
    EXPECT_EQ(b[223], 99);
    EXPECT_EQ(b[225], 5);
    EXPECT_EQ(b[227], 3);
    EXPECT_EQ(b[229], 70);
    EXPECT_EQ(b[231], 7);
    EXPECT_EQ(b[235], 8);
    EXPECT_EQ(b[239], 1);
    EXPECT_EQ(b[240], 1);
    EXPECT_EQ(b[242], 2);
    EXPECT_EQ(b[244], 27);
    // 1000 is 0x03E8 and 2000 is 0x07D0, so the low bytes 0xE8 and 0xD0 come first.
    EXPECT_EQ(b[247], 0xE8);
    EXPECT_EQ(b[248], 0x03);
    EXPECT_EQ(b[251], 0xD0);
    EXPECT_EQ(b[252], 0x07);
    EXPECT_EQ(b[255], 2);
    EXPECT_EQ(b[256], 4);
    EXPECT_EQ(b[257], 'f');

    UserRecord back = decodeUserRecord(b);
    EXPECT_EQ(back.name, u.name);
    EXPECT_EQ(back.other, u.other);
    EXPECT_EQ(back.timeLeft, -5);
    EXPECT_EQ(back.kbLeft, 0x01020304);
    EXPECT_EQ(back.expiryYear, 27);
    EXPECT_EQ(back.terminal, 2);
    // Encoding the decoded record compares all the bytes at once, which covers the members not
    // checked one by one above.
    EXPECT_EQ(encodeUserRecord(back), b);
}

TEST(UserRecord, ReadAndWrittenBackIsByteIdentical) {
    Bytes b;
    // The counter wraps after 255, so byte 256, the length byte of other, is 0 and the tail holds
    // values from 0 again.
    std::iota(b.begin(), b.end(), uint8_t{0}); // string lengths beyond capacity, reserved bytes set
    UserRecord u = decodeUserRecord(b);
    EXPECT_EQ(u.name, "");           // length byte 0
    EXPECT_EQ(u.handle.size(), 40u); // length byte 41 reads as 40
    EXPECT_EQ(encodeUserRecord(u), b);
}

TEST(UserRecord, ChangedTextKeepsTheRestOfTheRecord) {
    // Starts from zeros so that the three marked reserved bytes stand out, and any other byte
    // spilled into would show.
    Bytes b{};
    b[297] = 0xAA; // reserved tail
    b[210] = 0x55;
    b[246] = 0x66;
    UserRecord u = decodeUserRecord(b);
    u.name = std::string(60, 'n'); // cut to the field
    Bytes out = encodeUserRecord(u);
    EXPECT_EQ(out[0], 40);
    // Offset 41 is the length byte of handle, directly behind the name's 40 characters. It stays 0
    // only if the 60 characters were cut before writing.
    EXPECT_EQ(out[41], 0);
    EXPECT_EQ(out[210], 0x55);
    EXPECT_EQ(out[246], 0x66);
    EXPECT_EQ(out[297], 0xAA);
}

} // namespace
} // namespace zk
