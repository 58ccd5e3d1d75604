/*
 * Checks that configuration fields can be read and written as text under their names.
 * getConfigField gives an optional text, while setConfigField answers with an error text that is
 * empty on success. What the getter shows must be accepted by the setter and lead back to the same
 * bytes. The cases cover escapes, colour markup, ranges, lengths, and names that are mistyped or
 * in another case.
 */
#include "tools/zkconfig/config_fields.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

TEST(ConfigFields, EveryFieldReadsBackWhatWasSet) {
    ConfigRecord rec = defaultConfigRecord("C:\\BBS\\", "John Doe", "The Hollow BBS");
    for (const std::string& name : configFieldNames()) {
        auto before = getConfigField(rec, name);
        ASSERT_TRUE(before) << name;
        EXPECT_EQ(setConfigField(rec, name, *before), "") << name;
        EXPECT_EQ(getConfigField(rec, name), before) << name;
    }
    // Comparing the encoded bytes catches a setter that alters a value in a way its own getter
    // would hide.
    EXPECT_EQ(encodeConfigRecord(rec), rec.image); // nothing changed
}

TEST(ConfigFields, ValuesAndErrors) {
    ConfigRecord rec = defaultConfigRecord("C:\\BBS\\", "John Doe", "The Hollow BBS");
    // The getter shows the carriage return as a backslash and an r, two printable characters; the
    // setter below turns them back into one byte.
    EXPECT_EQ(getConfigField(rec, "modemInit"), "ATZ\\r");
    EXPECT_EQ(setConfigField(rec, "modemInit", "AT&F~~ATZ\\r"), "");
    EXPECT_EQ(rec.modemInit, "AT&F~~ATZ\r");
    // Entries are numbered from 1 in field names but from 0 in the record, so events.3 is
    // events[2].
    EXPECT_EQ(setConfigField(rec, "events.3.hour", "23"), "");
    EXPECT_EQ(rec.events[2].hour, 23);
    EXPECT_NE(setConfigField(rec, "events.3.hour", "24"), "");
    EXPECT_NE(setConfigField(rec, "comPort", "x"), "");
    EXPECT_NE(setConfigField(rec, "firstModule", "ABCDEFGHIJKLM"), "");
    EXPECT_NE(setConfigField(rec, "nosuch", "1"), "");
    // A number in braces sets the attribute for what follows, a doubled opening brace stands for
    // one brace, and a lone closing brace stands for itself.
    EXPECT_EQ(setConfigField(rec, "msgTimeUp", "{14}Time{7} is {{up}"), "");
    EXPECT_EQ(rec.msgTimeUp, attributedText("Time", 14) + attributedText(" is {up}", 7));
    // Shown in the markup of module sources, which reads back the same.
    EXPECT_EQ(getConfigField(rec, "msgTimeUp"), "{yellow}Time{lightgray} is \\{up\\}");
    EXPECT_NE(setConfigField(rec, "msgTimeUp", std::string(81, 'x')), "");
    // An attribute is one byte, so 999 cannot be one.
    EXPECT_NE(setConfigField(rec, "msgTimeUp", "{999}x"), "");
    EXPECT_EQ(unescapeText("\\x41\\e"), "A\x1b");
    // A hex escape needs two digits, and a backslash needs something after it; nullopt tells such
    // broken input from a valid empty text.
    EXPECT_EQ(unescapeText("\\x4"), std::nullopt);
    EXPECT_EQ(unescapeText("\\"), std::nullopt);
}

TEST(ConfigFields, NamesMatchInAnyCaseAndAMistypedOneGetsTheNearest) {
    ConfigRecord rec = defaultConfigRecord("C:\\BBS\\", "John Doe", "The Hollow BBS");
    EXPECT_EQ(setConfigField(rec, "GUESTLEVEL", "7"), "");
    EXPECT_EQ(rec.guestLevel, 7);
    EXPECT_EQ(getConfigField(rec, "guestlevel"), "7");
    EXPECT_EQ(setConfigField(rec, "Events.20.LastYear", "2026"), "");
    EXPECT_EQ(rec.events[19].lastYear, 2026);
    EXPECT_EQ(setConfigField(rec, "messagemodules.MSGTIMEUP", "TIMEUP"), "");
    EXPECT_EQ(rec.messageModules[MSG_TIME_UP], "TIMEUP");

    // Suggestions also cover the parts of a dotted name: a wrong group name keeps its entry
    // number, and entry 0 is led to 1, the first there is. With nothing near enough, the error
    // points to the list of fields instead.
    const struct {
        const char* typed;
        const char* error;
    } cases[] = {
        {"guestLevl", "no field \"guestLevl\"; did you mean guestLevel?"},
        {"sysopNmae", "no field \"sysopNmae\"; did you mean sysopName?"},
        {"event.3.hour", "no field \"event.3.hour\"; did you mean events.3.hour?"},
        {"hotkeyCommands.0", "no field \"hotkeyCommands.0\"; did you mean hotkeyCommands.1?"},
        {"xyzzy", "no field \"xyzzy\" (zkconfig fields lists them)"},
        {"", "no field \"\" (zkconfig fields lists them)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(setConfigField(rec, c.typed, "1"), c.error) << c.typed;
}

} // namespace
} // namespace zk
