/*
 * Checks the configuration record as raw bytes: where the defaults land, that decoding and
 * encoding lose nothing, and that an edit stays local. The last two depend on the record's image,
 * the bytes that encoding starts from and overlays with the fields.
 */
#include "common/config_record.h"

#include <gtest/gtest.h>

#include <random>

namespace zk {
namespace {

TEST(ConfigRecord, DefaultsSitAtTheirOffsets) {
    ConfigRecord c = defaultConfigRecord("C:\\BBS\\", "John Doe", "The Hollow BBS");
    auto b = encodeConfigRecord(c);
    EXPECT_EQ(b[0], 7);
    EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 8), "C:\\BBS\\");
    EXPECT_EQ(b[287], 8); // firstModule
    EXPECT_EQ(std::string(b.begin() + 288, b.begin() + 296), "MAIN.ZKM");
    EXPECT_EQ(b[321], 1); // comPort
    // The low byte comes first: 2400 is 0x0960, stored as 0x60 and 0x09.
    EXPECT_EQ(b[323] | b[324] << 8, 2400);
    EXPECT_EQ(b[565], 1);  // markPasswordless
    EXPECT_EQ(b[566], 30); // "Wrong password!" as 15 pairs
    EXPECT_EQ(b[2177], ' ');
    EXPECT_EQ(b[3288], 10);
    EXPECT_EQ(b[3292], 1);
    EXPECT_EQ(b[3455], 2);
    EXPECT_EQ(b[3456], 1);
    EXPECT_EQ(c.separatorChar(), ' ');
    EXPECT_EQ(plainText(c.msgMorePrompt), "More? (Y/n/a)");
}

TEST(ConfigRecord, AnyRecordReadAndWrittenBackIsByteIdentical) {
    // The fixed seed makes each run use the same records. Random length bytes often exceed the
    // capacity, so decoding must cut the text while encoding still restores the original length.
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        std::array<uint8_t, CONFIG_RECORD_SIZE> bytes;
        for (auto& b : bytes)
            b = static_cast<uint8_t>(rng());
        ConfigRecord c = decodeConfigRecord(bytes);
        EXPECT_LE(c.systemPath.size(), 40u);
        EXPECT_LE(c.msgTimeUp.size(), 160u);
        EXPECT_EQ(encodeConfigRecord(c), bytes);
    }
}

TEST(ConfigRecord, ChangingAFieldTouchesOnlyThatField) {
    ConfigRecord c = defaultConfigRecord("C:\\BBS\\", "John Doe", "The Hollow BBS");
    c.image[3280] = 0x55; // unread range
    // Brings the image up to date with the fields, so that later differences come from the edits
    // alone.
    c.image = encodeConfigRecord(c);
    auto before = c.image;
    c.events[19].errorLevel = 0x1234;
    c.events[19].lastYear = 2026;
    c.sysopName = "Jo";
    auto after = encodeConfigRecord(c);
    // Event 19 starts at 2997 + 19 * 14 = 3263, and errorLevel lies 6 bytes in.
    EXPECT_EQ(after[3269], 0x34);
    EXPECT_EQ(after[3270], 0x12);
    EXPECT_EQ(after[327], 2);
    int changed = 0;
    for (size_t i = 0; i < CONFIG_RECORD_SIZE; ++i)
        changed += before[i] != after[i];
    // An upper bound, since a new byte may equal the old one, as "Jo" does in "John Doe".
    EXPECT_LE(changed, 2 + 2 + 1 + 2); // error level, year, length byte, two letters
    EXPECT_EQ(after[3280], 0x55);
    ConfigRecord back = decodeConfigRecord(after);
    EXPECT_EQ(back.events[19].errorLevel, 0x1234);
    EXPECT_EQ(back.sysopName, "Jo");
}

} // namespace
} // namespace zk
