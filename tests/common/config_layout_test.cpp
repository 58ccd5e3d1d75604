// ZELKOR.CFG's layout, written down from the format's table rather than
// from the code: every field's offset, kind and capacity, and the member
// that holds it.
#include "common/config_record.h"

#include "tests/support/record_golden.h"

#include <algorithm>

namespace zk {
namespace {

using golden::member;
using golden::nestedMember;
using golden::textMember;
using record::Kind;
using C = ConfigRecord;
using E = EventRecord;
using Row = golden::Row<C>;

// The numbers after the kind are capacity, entry count and the distance between entries. A text
// takes one length byte more than its capacity, so systemPath fills 0 to 40 and textPath starts at
// 41. Repeated fields advance by their stride: ten hotkeyCommands of 81 bytes run from 2187 up to
// 2997, where the events begin. Twenty events of 14 bytes end at 3277, yet carrierWaitExtra starts
// at 3288, so the 11 bytes between belong to no row. The same holds for the bytes from 3601, where
// messageModules ends, to the end of the record.
const Row CONFIG_ROWS[] = {
    {"systemPath", 0, Kind::Text, 40, 1, 0, textMember<&C::systemPath>()},
    {"textPath", 41, Kind::Text, 40, 1, 0, textMember<&C::textPath>()},
    {"definitionPath", 82, Kind::Text, 40, 1, 0, textMember<&C::definitionPath>()},
    {"modulePath", 123, Kind::Text, 40, 1, 0, textMember<&C::modulePath>()},
    {"modemInit", 164, Kind::Text, 80, 1, 0, textMember<&C::modemInit>()},
    {"modemAnswer", 245, Kind::Text, 20, 1, 0, textMember<&C::modemAnswer>()},
    {"modemHangUp", 266, Kind::Text, 20, 1, 0, textMember<&C::modemHangUp>()},
    {"firstModule", 287, Kind::Text, 12, 1, 0, textMember<&C::firstModule>()},
    {"boardPhone", 300, Kind::Text, 20, 1, 0, textMember<&C::boardPhone>()},
    {"comPort", 321, Kind::Word, 0, 1, 0, member<&C::comPort>()},
    {"portSpeed", 323, Kind::Int32, 0, 1, 0, member<&C::portSpeed>()},
    {"sysopName", 327, Kind::Text, 40, 1, 0, textMember<&C::sysopName>()},
    {"boardName", 368, Kind::Text, 40, 1, 0, textMember<&C::boardName>()},
    {"modemName", 409, Kind::Text, 40, 1, 0, textMember<&C::modemName>()},
    {"guestLevel", 450, Kind::Int32, 0, 1, 0, member<&C::guestLevel>()},
    {"newUserLevel", 454, Kind::Int32, 0, 1, 0, member<&C::newUserLevel>()},
    {"passwordTries", 458, Kind::Word, 0, 1, 0, member<&C::passwordTries>()},
    {"minimumSpeed", 460, Kind::Int32, 0, 1, 0, member<&C::minimumSpeed>()},
    {"badListFile", 464, Kind::Text, 40, 1, 0, textMember<&C::badListFile>()},
    {"goodListFile", 505, Kind::Text, 40, 1, 0, textMember<&C::goodListFile>()},
    {"badListLevel", 546, Kind::Int32, 0, 1, 0, member<&C::badListLevel>()},
    {"goodListLevel", 550, Kind::Int32, 0, 1, 0, member<&C::goodListLevel>()},
    {"minNameLength", 554, Kind::Word, 0, 1, 0, member<&C::minNameLength>()},
    {"minAliasLength", 556, Kind::Word, 0, 1, 0, member<&C::minAliasLength>()},
    {"minPasswordLength", 558, Kind::Word, 0, 1, 0, member<&C::minPasswordLength>()},
    {"minAddressLength", 560, Kind::Word, 0, 1, 0, member<&C::minAddressLength>()},
    {"minPhoneLength", 562, Kind::Word, 0, 1, 0, member<&C::minPhoneLength>()},
    {"hangUpOnPasswordFail", 564, Kind::Bool, 0, 1, 0, member<&C::hangUpOnPasswordFail>()},
    {"markPasswordless", 565, Kind::Bool, 0, 1, 0, member<&C::markPasswordless>()},
    {"msgWrongPassword", 566, Kind::Attributed, 160, 1, 0, textMember<&C::msgWrongPassword>()},
    {"msgAccessDenied", 727, Kind::Attributed, 160, 1, 0, textMember<&C::msgAccessDenied>()},
    {"msgTimeRunningOut", 888, Kind::Attributed, 160, 1, 0, textMember<&C::msgTimeRunningOut>()},
    {"msgTimeUp", 1049, Kind::Attributed, 160, 1, 0, textMember<&C::msgTimeUp>()},
    {"msgInactivity", 1210, Kind::Attributed, 160, 1, 0, textMember<&C::msgInactivity>()},
    {"msgNoSecurity", 1371, Kind::Attributed, 160, 1, 0, textMember<&C::msgNoSecurity>()},
    {"msgTooSlow", 1532, Kind::Attributed, 160, 1, 0, textMember<&C::msgTooSlow>()},
    {"msgSysopBusy", 1693, Kind::Attributed, 160, 1, 0, textMember<&C::msgSysopBusy>()},
    {"msgEventAtLogon", 1854, Kind::Attributed, 160, 1, 0, textMember<&C::msgEventAtLogon>()},
    {"msgEventWarning", 2015, Kind::Attributed, 160, 1, 0, textMember<&C::msgEventWarning>()},
    {"expansionSeparator", 2176, Kind::Text, 1, 1, 0, textMember<&C::expansionSeparator>()},
    {"modemReinitMinutes", 2178, Kind::Int32, 0, 1, 0, member<&C::modemReinitMinutes>()},
    {"inactivityMinutes", 2182, Kind::Int32, 0, 1, 0, member<&C::inactivityMinutes>()},
    {"nameEditor", 2186, Kind::Bool, 0, 1, 0, member<&C::nameEditor>()},
    {"hotkeyCommands", 2187, Kind::Text, 80, 10, 81, textMember<&C::hotkeyCommands>()},
    {"events.hour", 2997, Kind::Word, 0, 20, 14, nestedMember<&C::events, &E::hour>()},
    {"events.minute", 2999, Kind::Word, 0, 20, 14, nestedMember<&C::events, &E::minute>()},
    {"events.flags", 3001, Kind::Byte, 0, 20, 14, nestedMember<&C::events, &E::flags>()},
    {"events.days", 3002, Kind::Byte, 0, 20, 14, nestedMember<&C::events, &E::days>()},
    {"events.errorLevel", 3003, Kind::Word, 0, 20, 14, nestedMember<&C::events, &E::errorLevel>()},
    {"events.lastDay", 3005, Kind::Word, 0, 20, 14, nestedMember<&C::events, &E::lastDay>()},
    {"events.lastMonth", 3007, Kind::Word, 0, 20, 14, nestedMember<&C::events, &E::lastMonth>()},
    {"events.lastYear", 3009, Kind::Word, 0, 20, 14, nestedMember<&C::events, &E::lastYear>()},
    {"carrierWaitExtra", 3288, Kind::Int32, 0, 1, 0, member<&C::carrierWaitExtra>()},
    {"emulation", 3292, Kind::Byte, 0, 1, 0, member<&C::emulation>()},
    {"passwordCaseSensitive", 3293, Kind::Bool, 0, 1, 0, member<&C::passwordCaseSensitive>()},
    {"msgMorePrompt", 3294, Kind::Attributed, 160, 1, 0, textMember<&C::msgMorePrompt>()},
    {"answerDelay", 3455, Kind::Byte, 0, 1, 0, member<&C::answerDelay>()},
    {"messageOptions", 3456, Kind::Bits, 2, 1, 0, golden::bitsMember<&C::messageOptions>()},
    {"messageModules", 3458, Kind::Text, 12, 11, 13, textMember<&C::messageModules>()},
};

using EventRow = golden::Row<E>;
// One event on its own, with offsets counted from its start. Adding 2997 gives the first event's
// offsets in CONFIG_ROWS, for example 6 + 2997 = 3003 for errorLevel, so a change to the event
// layout has to be made in both tables. The eight fields fill all 14 bytes without a gap.
const EventRow EVENT_ROWS[] = {
    {"hour", 0, Kind::Word, 0, 1, 0, member<&E::hour>()},
    {"minute", 2, Kind::Word, 0, 1, 0, member<&E::minute>()},
    {"flags", 4, Kind::Byte, 0, 1, 0, member<&E::flags>()},
    {"days", 5, Kind::Byte, 0, 1, 0, member<&E::days>()},
    {"errorLevel", 6, Kind::Word, 0, 1, 0, member<&E::errorLevel>()},
    {"lastDay", 8, Kind::Word, 0, 1, 0, member<&E::lastDay>()},
    {"lastMonth", 10, Kind::Word, 0, 1, 0, member<&E::lastMonth>()},
    {"lastYear", 12, Kind::Word, 0, 1, 0, member<&E::lastYear>()},
};

// The sizes 4277 and 14 are written as literals, so a change to the size constants in the header
// cannot silently move the expectation along with the layout.
TEST(ConfigLayout, TableIsTheFormatsLayout) {
    golden::expectTableIs<C>(configLayout(), 4277, CONFIG_ROWS);
    golden::expectTableIs<E>(eventLayout(), 14, EVENT_ROWS);
}

// Checks the codecs rather than the descriptive table: a layout can list the right offsets while
// decoding or encoding still uses a wrong member. The lambdas give both record types the same
// shape, bytes to record and record to a returned array.
TEST(ConfigLayout, EachMemberLandsAtItsOffset) {
    golden::expectMembersAtOffsets<C, CONFIG_RECORD_SIZE>(
        CONFIG_ROWS, [](const auto& b) { return decodeConfigRecord(b); },
        [](const C& c) { return encodeConfigRecord(c); });
    golden::expectMembersAtOffsets<E, EVENT_RECORD_SIZE>(
        EVENT_ROWS, [](const auto& b) { return decodeEventRecord(b); },
        [](const E& e) {
            // encodeEventRecord writes into a buffer the caller supplies, unlike
            // encodeConfigRecord, which returns its array. Zeroing the buffer first gives any byte
            // the encoder might skip a fixed value.
            std::array<uint8_t, EVENT_RECORD_SIZE> out{};
            encodeEventRecord(e, out);
            return out;
        });
}

// Entry numbers in names count from 1 and the located entry counts from 0, so hotkeyCommands.10 is
// entry 9 and both 0 and 11 are refused. A repeated field without a number names nothing. The
// messageModules entries go by the names of the message fields instead, in record order, which
// makes msgMorePrompt the eleventh, entry 10, and leaves the number 11 without a match.
TEST(ConfigLayout, EntriesAreFoundByTheirFullNameInAnyCase) {
    const struct {
        const char* name;
        // For a nested record this is the inner field's own name, so events.20.errorLevel is
        // expected to give errorLevel without the prefix.
        const char* field; // nullptr: no such entry
        int entry;
    } cases[] = {
        {"guestLevel", "guestLevel", 0},
        {"GUESTLEVEL", "guestLevel", 0},
        {"hotkeyCommands.1", "hotkeyCommands", 0},
        {"hotkeyCommands.10", "hotkeyCommands", 9},
        {"hotkeyCommands.11", nullptr, 0},
        {"hotkeyCommands.0", nullptr, 0},
        {"hotkeyCommands", nullptr, 0},
        {"events.20.errorLevel", "errorLevel", 19},
        {"events.21.errorLevel", nullptr, 0},
        {"events.errorLevel", nullptr, 0},
        {"messageModules.msgMorePrompt", "messageModules", 10},
        {"messageModules.11", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const auto& c : cases) {
        auto at = record::locate(configLayout(), c.name);
        if (!c.field) {
            EXPECT_FALSE(at) << c.name;
            continue;
        }
        // Has to be an ASSERT, since the next lines dereference the result.
        ASSERT_TRUE(at) << c.name;
        EXPECT_EQ(at->field->name, c.field) << c.name;
        EXPECT_EQ(at->entry, c.entry) << c.name;
    }
    std::vector<std::string> names = record::entryNames(configLayout());
    // A nested record's fields stay together.
    auto hour2 = std::find(names.begin(), names.end(), "events.2.hour");
    // Stops the test before the iterator is used if the name is missing. The entry just before
    // must be lastYear, the last field of event 1; a list ordered field by field would have
    // events.1.hour there.
    ASSERT_NE(hour2, names.end());
    EXPECT_EQ(*(hour2 - 1), "events.1.lastYear");
}

// Works on raw bytes because decoding cuts a text to its capacity, after which an excessive length
// can no longer be seen.
TEST(ConfigLayout, OverlongTextsAreNamed) {
    auto good = encodeConfigRecord(defaultConfigRecord("C:\\BBS\\", "S", "B"));
    EXPECT_TRUE(overlongConfigTexts(good).empty());
    // Pairs a length one past the capacity with the capacity itself to fix the boundary. Lengths
    // count bytes, so a coloured message of 160 holds 80 characters. Offset 2187 + 81 is the
    // length byte of the second hotkey text, reported with its number counted from 1. Offset 3277
    // lies just past the events and is no text's length byte, so even 255 there is ignored.
    const struct {
        size_t lengthByte;
        uint8_t length;
        const char* name; // nullptr: within capacity
    } cases[] = {
        {0, 41, "systemPath"},
        {0, 40, nullptr},
        {2176, 2, "expansionSeparator"},
        {2176, 1, nullptr},
        {2187 + 81, 81, "hotkeyCommands.2"},
        {1049, 161, "msgTimeUp"},
        {3458, 13, "messageModules.msgWrongPassword"},
        {3277, 255, nullptr},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps an earlier bad length from being reported again.
        auto bytes = good;
        bytes[c.lengthByte] = c.length;
        std::vector<std::string> bad = overlongConfigTexts(bytes);
        if (c.name)
            EXPECT_EQ(bad, std::vector<std::string>{c.name}) << c.lengthByte;
        else
            EXPECT_TRUE(bad.empty()) << c.lengthByte;
    }
}

} // namespace
} // namespace zk
