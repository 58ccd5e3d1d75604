/*
 * Keeps the help shown for fields in step with the record layouts. The layouts say which fields
 * exist, the help tables how they are presented, and the tests walk one against the other in both
 * directions. A field added without help, or help left behind for a removed field, therefore fails
 * here. Page placement, bit names and the labels derived from field names are checked too.
 */
#include "tools/zkconfig/field_help.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "common/config_record.h"
#include "common/limit_record.h"
#include "common/user_record.h"

namespace zk {
namespace {

// Each field of a table has one entry of presentation, and each entry a
// field: a field added to a record shows up on a page with its help.
template <class R>
void expectOneEntryPerField(const record::Layout<R>& layout, std::span<const FieldHelp> help) {
    std::set<std::string> fields;
    for (const auto& f : layout.fields)
        fields.insert(std::string(f.name));
    // Counts entries rather than just noting them, so that a second entry for the same field shows
    // up as 2.
    std::map<std::string, int> entries;
    for (const FieldHelp& h : help) {
        ++entries[std::string(h.name)];
        EXPECT_TRUE(fields.count(std::string(h.name))) << h.name << " is no field";
        EXPECT_FALSE(h.help.empty()) << h.name;
        EXPECT_LE(h.help.size(), 78u) << h.name << ": longer than the help line";
    }
    // Looking up a name that has no entry creates one with count 0, so a field without help fails
    // this comparison as well.
    for (const std::string& f : fields)
        EXPECT_EQ(entries[f], 1) << f;
}

TEST(FieldHelp, EveryFieldOfEveryTableHasOneEntry) {
    expectOneEntryPerField(configLayout(), configFieldHelp());
    expectOneEntryPerField(userLayout(), userFieldHelp());
    expectOneEntryPerField(limitLayout(), limitFieldHelp());
}

TEST(FieldHelp, TheEventPageHoldsExactlyTheEventFields) {
    for (const auto& f : configLayout().fields) {
        const FieldHelp* h = findFieldHelp(configFieldHelp(), f.name);
        ASSERT_NE(h, nullptr) << f.name;
        // Comparing the two conditions checks both ways: an event field on another page fails, and
        // so does another field on the event page.
        EXPECT_EQ(h->page == ConfigPage::Events, f.group == "events") << f.name;
    }
}

TEST(FieldHelp, BitNamesOnlyForFlagBytesAndBitSets) {
    for (const auto& f : configLayout().fields) {
        const FieldHelp* h = findFieldHelp(configFieldHelp(), f.name);
        if (h->bits.empty()) continue;
        EXPECT_TRUE(f.kind == record::Kind::Byte || f.kind == record::Kind::Bits) << f.name;
        // Each name stands for one bit, so a one-byte field can have at most eight.
        EXPECT_LE(h->bits.size(), record::kindWidth(f.kind, f.capacity) * 8) << f.name;
    }
}

TEST(FieldHelp, Labels) {
    // Words split at capitals, and a leading "msg" is dropped when another word follows. On its
    // own it stays, as otherwise the label would be empty.
    const std::pair<const char*, const char*> cases[] = {
        {"boardName", "Board name"},
        {"msgTimeUp", "Time up"},
        {"msgMorePrompt", "More prompt"},
        {"messageModules", "Message modules"},
        {"level", "Level"},
        {"msg", "Msg"},
        {"comPort", "Com port"},
    };
    for (const auto& [name, label] : cases)
        EXPECT_EQ(fieldLabel(name), label) << name;
}

} // namespace
} // namespace zk
