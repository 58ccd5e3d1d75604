/*
 * Checks the 48-byte format record against a hand-written table and makes sure that bytes outside
 * its three fields survive a round trip.
 */
#include "common/format_record.h"

#include <gtest/gtest.h>

#include "tests/support/record_golden.h"

namespace zk {
namespace {

using golden::member;
using golden::textMember;
using record::Kind;
using Row = golden::Row<FormatRecord>;

// The format file's record as the data files' description lays it out.
const Row ROWS[] = {
    {"varCode", 0, Kind::Text, 4, 1, 0, textMember<&FormatRecord::varCode>()},
    {"size", 5, Kind::Byte, 0, 1, 0, member<&FormatRecord::size>()},
    {"type", 47, Kind::Byte, 0, 1, 0, member<&FormatRecord::type>()},
};

TEST(FormatRecord, TableMatchesTheLayout) {
    // The rows leave bytes 6 to 46 uncovered, between size and type.
    golden::expectTableIs<FormatRecord>(formatLayout(), 48, ROWS);
    golden::expectMembersAtOffsets<FormatRecord, FORMAT_RECORD_SIZE>(
        ROWS, [](const auto& b) { return decodeFormatRecord(b); },
        [](const FormatRecord& f) { return encodeFormatRecord(f); });
}

TEST(FormatRecord, TheDesignersBytesSurviveAndALongCodeIsCut) {
    std::array<uint8_t, FORMAT_RECORD_SIZE> b{};
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>('A' + i % 26);
    // The length claims 9 characters but varCode holds 4, so decoding yields bytes 1 to 4, "BCDE".
    // Encoding must still return the 9 and the uncovered bytes unchanged.
    b[0] = 9; // longer than the field
    FormatRecord f = decodeFormatRecord(b);
    EXPECT_EQ(f.varCode, "BCDE");
    EXPECT_EQ(encodeFormatRecord(f), b);
}

} // namespace
} // namespace zk
