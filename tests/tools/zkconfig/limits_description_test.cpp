/*
 * Checks the path between a TOML description of the caller levels and the bytes of the limits
 * file. parseLimitsDescription yields records or an error, encodeLimitsFile and decodeLimitsFile
 * convert between records and bytes, and describeLimits writes records out as a description again.
 * Going round through these steps must lose nothing. An error text, empty on success, has to be
 * checked before the records are used.
 */
#include "tools/zkconfig/limits_description.h"

#include <gtest/gtest.h>

#include <array>

namespace zk {
namespace {

TEST(LimitsDescription, RecordsInTheOrderGivenWithDefaults) {
    // The raw string is interrupted for the two bytes of the accented letter, because escapes mean
    // nothing inside a raw string. Level 10 stands before level 5 to show that records keep the
    // order of the text and are not sorted.
    auto d = parseLimitsDescription(R"(
[[level]]
level = 10
levelName = "Caf)"
                                    "\xC3\xA9"
                                    R"( regular"
timeAllowance = 60
timePeriod = "monthly"
kbAllowance = 1024
kbPeriod = "yearly"

[[level]]
level = 5
)",
                                    "L.toml");
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(d.records.size(), 2u);
    EXPECT_EQ(d.records[0].level, 10);
    EXPECT_EQ(d.records[0].levelName, "Caf\x82 regular") << "UTF-8 é is CP437 130";
    EXPECT_EQ(d.records[0].timeAllowance, 60);
    EXPECT_EQ(d.records[0].timePeriod, PERIOD_MONTHLY);
    EXPECT_EQ(d.records[0].kbAllowance, 1024);
    EXPECT_EQ(d.records[0].kbPeriod, PERIOD_YEARLY);
    EXPECT_EQ(d.records[1].level, 5);
    EXPECT_EQ(d.records[1].levelName, "");
    // Keys left out of a table take defaults: no allowance, an empty name and a period of "never".
    EXPECT_EQ(d.records[1].timeAllowance, 0);
    EXPECT_EQ(d.records[1].timePeriod, PERIOD_NEVER);
    EXPECT_EQ(d.records[1].kbPeriod, PERIOD_NEVER);
}

TEST(LimitsDescription, FileBytesAreTheRecordsBackToBack) {
    auto d = parseLimitsDescription("[[level]]\nlevel = 258\nlevelName = \"Ab\"\n"
                                    "timeAllowance = -1\ntimePeriod = \"weekly\"\n",
                                    "L.toml");
    ASSERT_EQ(d.error, "");
    auto bytes = encodeLimitsFile(d.records);
    ASSERT_EQ(bytes.size(), LIMIT_RECORD_SIZE);
    // Numbers are stored low byte first: 258 is 1 * 256 + 2, giving 2, 1, 0, 0, and -1 is four
    // bytes of 0xFF. Next come the weekly period as 2, an allowance of 0 in four bytes, the
    // default period as 5, and the name as its length 2 followed by its characters.
    std::array<uint8_t, 17> head{2, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 0, 5, 2, 'A', 'b'};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
    // The rest of the record, including the unused room for the name, must be zero and not
    // leftover memory.
    EXPECT_TRUE(std::all_of(bytes.begin() + 17, bytes.end(), [](uint8_t b) { return b == 0; }));
}

TEST(LimitsDescription, DescriptionOfAFileParsesBackToTheSameBytes) {
    // Picks values that are easily lost on the way: quotes, a backslash, a control character, a
    // box-drawing character and a period given as a bare number.
    auto first = parseLimitsDescription(
        "[[level]]\nlevel = 5\nlevelName = \"Say \\\"hi\\\" \\\\ \\u0001\"\ntimePeriod = 9\n"
        "[[level]]\nlevel = 100\nlevelName = \"\xE2\x95\x94Sysop\"\nkbPeriod = \"daily\"\n",
        "A.toml");
    ASSERT_EQ(first.error, "");
    std::string text = describeLimits(first.records);
    auto again = parseLimitsDescription(text, "B.toml");
    ASSERT_EQ(again.error, "") << text;
    // The bytes are compared, not the texts, since the description written out may be worded
    // differently from the one read.
    EXPECT_EQ(encodeLimitsFile(again.records), encodeLimitsFile(first.records)) << text;

    std::string error;
    auto bytes = encodeLimitsFile(first.records);
    auto decoded = decodeLimitsFile(bytes, error);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(describeLimits(*decoded), text);
}

TEST(LimitsDescription, ErrorsNameThePlaceAndTheProblem) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"", "L.toml: no [[level]] tables: the node needs at least one"},
        {"level = 5\n", "L.toml:1: level must be a table ([[level]])"},
        {"[[level]]\nlevel = 5\nminutes = 3\n", "L.toml:3: unknown key \"minutes\""},
        {"[[level]]\nlevelName = \"x\"\n", "L.toml:1: a [[level]] without its level number"},
        {"[[level]]\nlevel = 5\n[[level]]\nlevel = 5\n", "L.toml:4: level 5 is described twice"},
        {"[[level]]\nlevel = 5000000000\n", "L.toml:2: level does not fit in 32 bits"},
        {"[[level]]\nlevel = 1.5\n", "L.toml:2: level must be a whole number"},
        {"[[level]]\nlevel = 1\ntimePeriod = \"hourly\"\n",
         "L.toml:3: timePeriod \"hourly\" is not a period"},
        {"[[level]]\nlevel = 1\nkbPeriod = 256\n", "L.toml:3: kbPeriod a period number is 0..255"},
        {"[[level]]\nlevel = 1\nlevelName = \"" + std::string(81, 'x') + "\"\n",
         "L.toml:3: levelName holds at most 80 characters"},
        {"[[level]]\nlevel = 1\nlevelName = \"\xE2\x80\x93\"\n",
         "L.toml:3: levelName holds a character the PC character set does not have"},
        {"[[levels]]\nlevel = 1\n", "L.toml:1: unknown key \"levels\""},
        {"[[level]\n", "L.toml:1: "},
    };
    for (const Case& c : cases) {
        auto d = parseLimitsDescription(c.text, "L.toml");
        // Compares just as much of the message as the case spells out.
        EXPECT_EQ(d.error.substr(0, c.error.size()), c.error) << c.text;
        // A description is taken whole or not at all: even when the first of two levels is good,
        // an error leaves no records.
        EXPECT_TRUE(d.records.empty()) << c.text;
    }
}

TEST(LimitsDescription, OnlyWholeFilesAreRead) {
    std::string error;
    // Two records of 105 bytes and 3 more make 213, so the last record would be cut.
    std::vector<uint8_t> bytes(LIMIT_RECORD_SIZE * 2 + 3);
    EXPECT_FALSE(decodeLimitsFile(bytes, error));
    EXPECT_EQ(error, "213 bytes is not a whole number of 105-byte records");
    // Zero bytes would divide evenly into records, so the empty file needs a refusal of its own.
    EXPECT_FALSE(decodeLimitsFile({}, error));
    EXPECT_EQ(error, "the file is empty");
    bytes.resize(LIMIT_RECORD_SIZE * 2);
    EXPECT_EQ(decodeLimitsFile(bytes, error)->size(), 2u);
}

} // namespace
} // namespace zk
