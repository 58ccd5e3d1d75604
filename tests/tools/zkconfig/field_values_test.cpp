/*
 * Checks two steps of editing a record: storing typed text in a field, and laying an edit over a
 * record that has changed since it was read. applyChangedFields compares the copy before the edit
 * with the one after it and carries just the differences into the current record. storeFieldValue
 * turns text into a number within a range and returns an error text, empty on success.
 */
#include "tools/zkconfig/field_values.h"

#include <gtest/gtest.h>

#include "common/config_record.h"
#include "common/user_record.h"

namespace zk {
namespace {

// A sysop's change made on an old copy, laid over the record as another
// program has written it since: both changes are there.
TEST(FieldValues, ChangesOnAnOldCopyKeepWhatChangedMeanwhile) {
    UserRecord before;
    before.name = "Ada";
    before.level = 10;
    before.address = "London";
    before.timeLeft = 30;
    before.image = encodeUserRecord(before);

    UserRecord after = before; // the sysop's edit
    after.level = 30;
    after.address = "Paris";

    UserRecord current = before; // the node's save meanwhile
    current.timeLeft = 12;
    current.address = "Bath";
    current.filesUp = 3;

    // timeLeft is 30 both before and after the edit, so it counts as untouched and the node's 12
    // stays. Copying the whole edited record instead would put the 30 back.
    applyChangedFields(userLayout(), before, after, current);
    EXPECT_EQ(current.level, 30);
    EXPECT_EQ(current.address, "Paris"); // the same field: the sysop's wins
    EXPECT_EQ(current.timeLeft, 12);
    EXPECT_EQ(current.filesUp, 3);
    EXPECT_EQ(current.name, "Ada");
}

TEST(FieldValues, RepeatedNestedAndBitSetFieldsAreComparedEntryByEntry) {
    ConfigRecord before = defaultConfigRecord("C:\\", "J", "B");
    ConfigRecord after = before;
    // The edit and the other program touch neighbours: entries 3 and 4 of one list, and two fields
    // of the same event. Comparing a list or an event as a whole would lose one of the two
    // changes.
    after.hotkeyCommands[3] = "door.sh";
    after.events[7].days = 0x41;
    after.messageOptions[0] = 0;
    ConfigRecord current = before;
    current.events[7].lastDay = 24;
    current.hotkeyCommands[4] = "other.sh";
    applyChangedFields(configLayout(), before, after, current);
    EXPECT_EQ(current.hotkeyCommands[3], "door.sh");
    EXPECT_EQ(current.hotkeyCommands[4], "other.sh");
    EXPECT_EQ(current.events[7].days, 0x41);
    EXPECT_EQ(current.events[7].lastDay, 24);
    EXPECT_EQ(current.messageOptions[0], 0);
}

TEST(FieldValues, NumbersWithinTheirRange) {
    // The field found here is the user's level, a 32-bit number; f.ref(u, 0) gives access to its
    // first entry in u.
    const auto& f = *record::locate(userLayout(), "level")->field;
    UserRecord u;
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"", false, 0},
        {"12a", false, 0},
        {"-", false, 0},
        {"0000000000007", false, 0}, // more digits than any value has
    };
    for (const Case& c : cases) {
        // Cleared so that a value left by the case before cannot pass for one stored now.
        u.level = 0;
        std::string err = storeFieldValue(f, "level", f.ref(u, 0), c.text, FieldStyle{}, false);
        EXPECT_EQ(err.empty(), c.ok) << c.text << ": " << err;
        if (c.ok) {
            EXPECT_EQ(u.level, c.value) << c.text;
        }
    }
    FieldStyle narrow;
    // The style tightens the field's own range: level itself would take 9. The name passed in
    // serves the message, which is why it can say comPort while the field is level.
    narrow.narrower = ValueRange{1, 8};
    EXPECT_EQ(storeFieldValue(f, "comPort", f.ref(u, 0), "9", narrow, false),
              "comPort must be a number from 1 to 8");
}

} // namespace
} // namespace zk
