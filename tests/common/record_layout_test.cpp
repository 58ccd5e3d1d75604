// The layouts of USERS.ZK, LIMITS.ZK and NODES.ZK records, written down
// from the formats' tables rather than from the code.
#include "common/limit_record.h"
#include "common/node_record.h"
#include "common/user_record.h"

#include "tests/support/record_golden.h"

namespace zk {
namespace {

using golden::member;
using golden::textMember;
using record::Kind;

using U = UserRecord;
// Each row gives a member's name, offset, kind and, for texts, the capacity. A text takes one
// length byte more than its capacity, so name at 0 with 40 characters puts handle at 41. Bytes 210
// and 246 and the tail from 297 to 324 belong to no row; the offsets after them depend on those
// gaps staying.
const golden::Row<U> USER_ROWS[] = {
    {"name", 0, Kind::Text, 40, 1, 0, textMember<&U::name>()},
    {"handle", 41, Kind::Text, 40, 1, 0, textMember<&U::handle>()},
    {"password", 82, Kind::Text, 40, 1, 0, textMember<&U::password>()},
    {"level", 123, Kind::Int32, 0, 1, 0, member<&U::level>()},
    {"address", 127, Kind::Text, 40, 1, 0, textMember<&U::address>()},
    {"phone", 168, Kind::Text, 40, 1, 0, textMember<&U::phone>()},
    {"pageLength", 209, Kind::Byte, 0, 1, 0, member<&U::pageLength>()},
    {"timeLeft", 211, Kind::Int32, 0, 1, 0, member<&U::timeLeft>()},
    {"kbLeft", 215, Kind::Int32, 0, 1, 0, member<&U::kbLeft>()},
    {"lastCallDay", 219, Kind::Word, 0, 1, 0, member<&U::lastCallDay>()},
    {"lastCallMonth", 221, Kind::Word, 0, 1, 0, member<&U::lastCallMonth>()},
    {"lastCallYear", 223, Kind::Word, 0, 1, 0, member<&U::lastCallYear>()},
    {"birthDay", 225, Kind::Word, 0, 1, 0, member<&U::birthDay>()},
    {"birthMonth", 227, Kind::Word, 0, 1, 0, member<&U::birthMonth>()},
    {"birthYear", 229, Kind::Word, 0, 1, 0, member<&U::birthYear>()},
    {"filesUp", 231, Kind::Int32, 0, 1, 0, member<&U::filesUp>()},
    {"filesDown", 235, Kind::Int32, 0, 1, 0, member<&U::filesDown>()},
    {"deleted", 239, Kind::Byte, 0, 1, 0, member<&U::deleted>()},
    {"expiryDay", 240, Kind::Word, 0, 1, 0, member<&U::expiryDay>()},
    {"expiryMonth", 242, Kind::Word, 0, 1, 0, member<&U::expiryMonth>()},
    {"expiryYear", 244, Kind::Word, 0, 1, 0, member<&U::expiryYear>()},
    {"kbUp", 247, Kind::Int32, 0, 1, 0, member<&U::kbUp>()},
    {"kbDown", 251, Kind::Int32, 0, 1, 0, member<&U::kbDown>()},
    {"terminal", 255, Kind::Byte, 0, 1, 0, member<&U::terminal>()},
    {"other", 256, Kind::Text, 40, 1, 0, textMember<&U::other>()},
};

using L = LimitRecord;
// This record has no gaps: levelName starts at 14 and takes 1 + 90 bytes, which ends it exactly at
// the record size of 105.
const golden::Row<L> LIMIT_ROWS[] = {
    {"level", 0, Kind::Int32, 0, 1, 0, member<&L::level>()},
    {"timeAllowance", 4, Kind::Int32, 0, 1, 0, member<&L::timeAllowance>()},
    {"timePeriod", 8, Kind::Byte, 0, 1, 0, member<&L::timePeriod>()},
    {"kbAllowance", 9, Kind::Int32, 0, 1, 0, member<&L::kbAllowance>()},
    {"kbPeriod", 13, Kind::Byte, 0, 1, 0, member<&L::kbPeriod>()},
    {"levelName", 14, Kind::Text, 90, 1, 0, textMember<&L::levelName>()},
};

using N = NodeRecord;
// Also without gaps: activity starts at 87 and takes 1 + 20 bytes, which gives 108 in all.
const golden::Row<N> NODE_ROWS[] = {
    {"inSession", 0, Kind::Byte, 0, 1, 0, member<&N::inSession>()},
    {"userName", 1, Kind::Text, 40, 1, 0, textMember<&N::userName>()},
    {"city", 42, Kind::Text, 40, 1, 0, textMember<&N::city>()},
    {"level", 83, Kind::Int32, 0, 1, 0, member<&N::level>()},
    {"activity", 87, Kind::Text, 20, 1, 0, textMember<&N::activity>()},
};

// The sizes are written as plain numbers and not as the record size constants, so a constant
// changed by mistake cannot make the expectation move along with it.
TEST(RecordLayout, TablesAreTheFormatsLayouts) {
    golden::expectTableIs<U>(userLayout(), 325, USER_ROWS);
    golden::expectTableIs<L>(limitLayout(), 105, LIMIT_ROWS);
    golden::expectTableIs<N>(nodeLayout(), 108, NODE_ROWS);
}

// Where the test above compares the layout tables themselves, this one runs the real decode and
// encode functions against the same rows. A table could be right while a codec function ignored
// it, so both tests are needed. The lambdas hand the functions to the shared helper in one form
// for all three record types.
TEST(RecordLayout, EachMemberLandsAtItsOffset) {
    golden::expectMembersAtOffsets<U, USER_RECORD_SIZE>(
        USER_ROWS, [](const auto& b) { return decodeUserRecord(b); },
        [](const U& u) { return encodeUserRecord(u); });
    golden::expectMembersAtOffsets<L, LIMIT_RECORD_SIZE>(
        LIMIT_ROWS, [](const auto& b) { return decodeLimitRecord(b); },
        [](const L& l) { return encodeLimitRecord(l); });
    golden::expectMembersAtOffsets<N, NODE_RECORD_SIZE>(
        NODE_ROWS,
        [](const auto& b) {
            // The named local fixes the lambda's return type as NodeRecord, whatever convertible
            // type the decoder itself returns.
            N n = decodeNodeRecord(b);
            return n;
        },
        [](const N& n) { return encodeNodeRecord(n); });
}

} // namespace
} // namespace zk
