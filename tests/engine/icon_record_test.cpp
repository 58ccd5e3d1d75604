/*
 * Checks that icon records decode and encode without losing a byte, even where several fields
 * share the same bytes. A decoded record keeps its source image beside the field values, and
 * encoding writes a changed field over that image. The tests cover fixed offsets, overlapping
 * fields, length bytes that are too large, and random images.
 */
#include "engine/icon_record.h"

#include <gtest/gtest.h>

#include <random>

namespace zk {
namespace {

namespace off = icon_offset;

// The same seed gives the same image on each run, so a failing seed can be repeated.
std::array<uint8_t, ICON_RECORD_SIZE> randomImage(unsigned seed) {
    std::mt19937 rng(seed);
    std::array<uint8_t, ICON_RECORD_SIZE> b{};
    for (uint8_t& x : b)
        x = static_cast<uint8_t>(rng());
    return b;
}

TEST(IconRecord, FieldsSitAtTheirOffsets) {
    IconRecord r = decodeIconRecord(std::array<uint8_t, ICON_RECORD_SIZE>{});
    r.type = ICON_INPUT;
    r.body = "Hi";
    r.requiredLevel = 0x1234;
    r.subtype = 3;
    // The length is given because the string starts with a zero byte; without it the literal would
    // end there and the field would be empty.
    r.nextKey = std::string("\0P", 2);
    r.prevKey = "K";
    r.echoMask = "*";
    r.separator = '|';
    r.varName = "^NA0";
    r.next = 0xBEEF;
    r.altNext = 7;
    r.options = OPT_IN_PACKED | OPT_CAPITALISE;
    r.posX = "10";
    r.posY = "^PY0";
    r.maxLength = 40;
    auto b = encodeIconRecord(r);
    EXPECT_EQ(b[off::TYPE], 2);
    EXPECT_EQ(b[85], 40);
    EXPECT_EQ(b[86], 0x34);
    EXPECT_EQ(b[87], 0x12);
    EXPECT_EQ(b[88], 2);
    EXPECT_EQ(b[89], 'H');
    EXPECT_EQ(b[249], 3);
    EXPECT_EQ(b[252], 2);
    EXPECT_EQ(b[253], 0);
    EXPECT_EQ(b[254], 'P');
    EXPECT_EQ(b[255], 1);
    EXPECT_EQ(b[258], 1);
    EXPECT_EQ(b[259], '*');
    EXPECT_EQ(b[261], '|');
    EXPECT_EQ(b[262], 4);
    EXPECT_EQ(b[263], '^');
    // Numbers are stored low byte first, so 0xBEEF puts 0xEF here and 0xBE in the next byte.
    EXPECT_EQ(b[267], 0xEF);
    EXPECT_EQ(b[268], 0xBE);
    EXPECT_EQ(b[271], 7);
    EXPECT_EQ(b[272], 0xA0);
    // This is the length byte of posX, "10", and not a high byte of the options, which fill the
    // single byte before it.
    EXPECT_EQ(b[273], 2);
    EXPECT_EQ(b[278], 4);
    EXPECT_EQ(decodeIconRecord(b).posY, "^PY0");
}

TEST(IconRecord, OverlaysReadTheSameBytes) {
    std::array<uint8_t, ICON_RECORD_SIZE> b{};
    // text of 84 bytes covers both colour texts and both colour bytes.
    b[1] = 83;
    for (int i = 0; i < 83; ++i)
        b[2 + i] = static_cast<uint8_t>('A' + i % 26);
    IconRecord r = decodeIconRecord(b);
    EXPECT_EQ(r.text.size(), 83u);
    EXPECT_EQ(r.foreColorText, "ABCD"); // a length of 83 read as 4
    EXPECT_EQ(r.backColorText, "FGHI"); // 'E' is 69, read as 4
    // Byte 6 is both the fifth character of text and the length byte of backColorText. Setting it
    // to 2 cuts that field from four characters to two.
    b[6] = 2;
    r = decodeIconRecord(b);
    EXPECT_EQ(r.backColorText, "FG");
    EXPECT_EQ(r.foreColor, b[83]);
    EXPECT_EQ(r.backColor, b[84]);
    // Two names for byte 85, which is read as one or the other.
    EXPECT_EQ(r.compareKind(), r.maxLength);
}

TEST(IconRecord, ChangedOverlayFieldWinsOverTheUntouchedView) {
    IconRecord r = decodeIconRecord(randomImage(3));
    r.foreColorText = "14";
    r.backColor = 9;
    auto b = encodeIconRecord(r);
    IconRecord back = decodeIconRecord(b);
    EXPECT_EQ(back.foreColorText, "14");
    EXPECT_EQ(back.backColor, 9);
    // Only those bytes changed.
    for (size_t i = 0; i < ICON_RECORD_SIZE; ++i)
        if (i < 1 || (i > 3 && i != 84)) {
            // Bytes 1 to 3 take the length and the two digits of "14", and byte 84 is backColor.
            // Bytes 4 and 5 belong to the colour text but lie past its new length, so they must
            // keep their old content.
            EXPECT_EQ(b[i], r.image[i]) << "byte " << i;
        }

    IconRecord t = decodeIconRecord(randomImage(4));
    // The text starts at the same length byte as foreColorText, so the untouched colour fields
    // must not be written back over the new name.
    t.text = "NEWNAME.ZKM";
    IconRecord tb = decodeIconRecord(encodeIconRecord(t));
    EXPECT_EQ(tb.text, "NEWNAME.ZKM");
}

TEST(IconRecord, RandomImagesComeBackByteForByte) {
    for (unsigned seed = 0; seed < 50; ++seed) {
        auto img = randomImage(seed);
        // Random length bytes are often larger than their field. They must come back as they were,
        // although the decoded string is shorter.
        EXPECT_EQ(encodeIconRecord(decodeIconRecord(img)), img) << "seed " << seed;
    }
}

TEST(IconRecord, OverLongLengthBytesStayInsideTheirField) {
    std::array<uint8_t, ICON_RECORD_SIZE> b{};
    b[off::VAR_NAME] = 200;
    b[off::BODY] = 255;
    IconRecord r = decodeIconRecord(b);
    EXPECT_EQ(r.varName.size(), ICON_VAR_NAME_CAPACITY);
    EXPECT_EQ(r.body.size(), ICON_BODY_CAPACITY);
    // The decoded strings are cut to capacity, but as neither was changed, the image still gives
    // back 200 and 255.
    EXPECT_EQ(encodeIconRecord(r), b);
}

} // namespace
} // namespace zk
