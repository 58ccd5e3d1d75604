/*
 * Pins the byte layout of an encoded LimitRecord and its way back through decodeLimitRecord. A
 * second test decodes bytes that hold an overlong name and checks that encoding them again loses
 * nothing.
 */
#include "common/limit_record.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

using Bytes = std::array<uint8_t, LIMIT_RECORD_SIZE>;

TEST(LimitRecord, FieldsAtTheirOffsets) {
    LimitRecord l;
    l.level = 30;
    l.timeAllowance = 60;
    l.timePeriod = PERIOD_WEEKLY;
    l.kbAllowance = 70000;
    l.kbPeriod = PERIOD_NEVER;
    l.levelName = "Regular";
    Bytes b = encodeLimitRecord(l);
    EXPECT_EQ(b[0], 30);
    EXPECT_EQ(b[4], 60);
    EXPECT_EQ(b[8], 2);
    // Integers are stored low byte first: 70000 is 0x00011170, so offsets 9 to 11 hold 0x70, 0x11
    // and 0x01.
    EXPECT_EQ(b[9], 0x70);
    EXPECT_EQ(b[10], 0x11);
    EXPECT_EQ(b[11], 0x01);
    EXPECT_EQ(b[13], 5);
    EXPECT_EQ(b[14], 7);
    EXPECT_EQ(b[15], 'R');
    LimitRecord back = decodeLimitRecord(b);
    EXPECT_EQ(back.level, 30);
    EXPECT_EQ(back.timeAllowance, 60);
    EXPECT_EQ(back.timePeriod, PERIOD_WEEKLY);
    EXPECT_EQ(back.kbAllowance, 70000);
    EXPECT_EQ(back.kbPeriod, PERIOD_NEVER);
    EXPECT_EQ(back.levelName, "Regular");
}

TEST(LimitRecord, NameUpToTheRecordsEndAndByteIdentical) {
    Bytes b;
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(0xFF - i);
    b[14] = 200; // longer than the field: reads as 90 characters
    LimitRecord l = decodeLimitRecord(b);
    EXPECT_EQ(l.levelName.size(), 90u);
    EXPECT_EQ(l.level, static_cast<int32_t>(0xFCFDFEFF));
    // The name reads as 90 characters, yet the length byte 200 must come back, so an unchanged
    // text may not be rewritten from its decoded form.
    EXPECT_EQ(encodeLimitRecord(l), b);
}

} // namespace
} // namespace zk
