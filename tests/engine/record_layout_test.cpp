// The layouts of the icon record, the packed module file's header and
// entries and the definition files' entries, written down from the
// formats' tables rather than from the code.
#include "engine/definition_files.h"
#include "engine/icon_record.h"
#include "engine/module_files.h"

#include "tests/support/record_golden.h"

namespace zk {
namespace {

using golden::member;
using golden::textMember;
using record::Kind;

using I = IconRecord;
// A text field takes one byte more than its capacity, for the length in front: body starts at 88
// and holds 160, so subtype follows at 249. Some fields share bytes. The text runs from 1 to 84
// and so covers foreColorText, backColorText, foreColor and backColor; a text of more than 81
// characters reaches into the two colour bytes. Bytes 250, 251, 269, 270 and those from 283 to the
// end at 291 belong to no row.
const golden::Row<I> ICON_ROWS[] = {
    {"type", 0, Kind::Byte, 0, 1, 0, member<&I::type>()},
    {"text", 1, Kind::Text, 83, 1, 0, textMember<&I::text>()},
    {"foreColorText", 1, Kind::Text, 4, 1, 0, textMember<&I::foreColorText>()},
    {"backColorText", 6, Kind::Text, 4, 1, 0, textMember<&I::backColorText>()},
    {"foreColor", 83, Kind::Byte, 0, 1, 0, member<&I::foreColor>()},
    {"backColor", 84, Kind::Byte, 0, 1, 0, member<&I::backColor>()},
    {"maxLength", 85, Kind::Byte, 0, 1, 0, member<&I::maxLength>()},
    {"requiredLevel", 86, Kind::Word, 0, 1, 0, member<&I::requiredLevel>()},
    {"body", 88, Kind::Text, 160, 1, 0, textMember<&I::body>()},
    {"subtype", 249, Kind::Byte, 0, 1, 0, member<&I::subtype>()},
    {"nextKey", 252, Kind::Text, 2, 1, 0, textMember<&I::nextKey>()},
    {"prevKey", 255, Kind::Text, 2, 1, 0, textMember<&I::prevKey>()},
    {"echoMask", 258, Kind::Text, 2, 1, 0, textMember<&I::echoMask>()},
    {"separator", 261, Kind::Byte, 0, 1, 0, member<&I::separator>()},
    {"varName", 262, Kind::Text, 4, 1, 0, textMember<&I::varName>()},
    {"next", 267, Kind::Word, 0, 1, 0, member<&I::next>()},
    {"altNext", 271, Kind::Byte, 0, 1, 0, member<&I::altNext>()},
    {"options", 272, Kind::Byte, 0, 1, 0, member<&I::options>()},
    {"posX", 273, Kind::Text, 4, 1, 0, textMember<&I::posX>()},
    {"posY", 278, Kind::Text, 4, 1, 0, textMember<&I::posY>()},
};

using H = PackedHeader;
// The two fields end at byte 25 of 125, and the remaining 100 bytes have no row.
const golden::Row<H> HEADER_ROWS[] = {
    {"signature", 0, Kind::Text, 20, 1, 0, textMember<&H::signature>()},
    {"entryCount", 21, Kind::Int32, 0, 1, 0, member<&H::entryCount>()},
};

using P = PackedEntry;
// The name takes 13 bytes with its length, so offset starts at 13. The fields end at 21 of 41
// bytes.
const golden::Row<P> ENTRY_ROWS[] = {
    {"name", 0, Kind::Text, 12, 1, 0, textMember<&P::name>()},
    {"offset", 13, Kind::Int32, 0, 1, 0, member<&P::offset>()},
    {"size", 17, Kind::Int32, 0, 1, 0, member<&P::size>()},
};

using J = JumpEntry;
// The fields end at byte 47, although the entry is 71 bytes long. A reader must step by the full
// size to reach the next entry.
const golden::Row<J> JUMP_ROWS[] = {
    {"key", 0, Kind::Text, 40, 1, 0, textMember<&J::key>()},
    {"minLevel", 41, Kind::Int32, 0, 1, 0, member<&J::minLevel>()},
    {"targetIcon", 45, Kind::Word, 0, 1, 0, member<&J::targetIcon>()},
};

using A = AssignEntry;
// Both texts with their length bytes fill the entry exactly: 41 + 101 = 142.
const golden::Row<A> ASSIGN_ROWS[] = {
    {"key", 0, Kind::Text, 40, 1, 0, textMember<&A::key>()},
    {"value", 41, Kind::Text, 100, 1, 0, textMember<&A::value>()},
};

using M = MenuEntry;
// Six single bytes and a text of 41 make up the whole 47, with no gap.
const golden::Row<M> MENU_ROWS[] = {
    {"col", 0, Kind::Byte, 0, 1, 0, member<&M::col>()},
    {"row", 1, Kind::Byte, 0, 1, 0, member<&M::row>()},
    {"width", 2, Kind::Byte, 0, 1, 0, member<&M::width>()},
    {"height", 3, Kind::Byte, 0, 1, 0, member<&M::height>()},
    {"barFore", 4, Kind::Byte, 0, 1, 0, member<&M::barFore>()},
    {"barBack", 5, Kind::Byte, 0, 1, 0, member<&M::barBack>()},
    {"choice", 6, Kind::Text, 40, 1, 0, textMember<&M::choice>()},
};

// The sizes are given as plain numbers and not through the size constants. A changed constant
// therefore cannot shift the expected value along with it.
TEST(EngineRecordLayout, TablesAreTheFormatsLayouts) {
    golden::expectTableIs<I>(iconLayout(), 291, ICON_ROWS);
    golden::expectTableIs<H>(packedHeaderLayout(), 125, HEADER_ROWS);
    golden::expectTableIs<P>(packedEntryLayout(), 41, ENTRY_ROWS);
    golden::expectTableIs<J>(jumpEntryLayout(), 71, JUMP_ROWS);
    golden::expectTableIs<A>(assignEntryLayout(), 142, ASSIGN_ROWS);
    golden::expectTableIs<M>(menuEntryLayout(), 47, MENU_ROWS);
}

// A layout table can be right while the functions that use it are not, so this test goes through
// the decoder and the encoder of each record type. Both are needed: if they shared the same wrong
// offset, a round trip alone would still succeed, whereas the rows state where the bytes must lie.
// The lambdas take the bytes as const auto& so that the helper chooses the container.
TEST(EngineRecordLayout, EachMemberLandsAtItsOffset) {
    golden::expectMembersAtOffsets<I, ICON_RECORD_SIZE>(
        ICON_ROWS, [](const auto& b) { return decodeIconRecord(b); },
        [](const I& r) { return encodeIconRecord(r); });
    golden::expectMembersAtOffsets<H, PACKED_HEADER_SIZE>(
        HEADER_ROWS, [](const auto& b) { return decodePackedHeader(b); },
        [](const H& h) { return encodePackedHeader(h); });
    golden::expectMembersAtOffsets<P, PACKED_ENTRY_SIZE>(
        ENTRY_ROWS, [](const auto& b) { return decodePackedEntry(b); },
        [](const P& e) { return encodePackedEntry(e); });
    golden::expectMembersAtOffsets<J, JUMP_ENTRY_SIZE>(
        JUMP_ROWS, [](const auto& b) { return decodeJumpEntry(b); },
        [](const J& e) { return encodeJumpEntry(e); });
    golden::expectMembersAtOffsets<A, ASSIGN_ENTRY_SIZE>(
        ASSIGN_ROWS, [](const auto& b) { return decodeAssignEntry(b); },
        [](const A& e) { return encodeAssignEntry(e); });
    golden::expectMembersAtOffsets<M, MENU_ENTRY_SIZE>(
        MENU_ROWS, [](const auto& b) { return decodeMenuEntry(b); },
        [](const M& e) { return encodeMenuEntry(e); });
}

} // namespace
} // namespace zk
