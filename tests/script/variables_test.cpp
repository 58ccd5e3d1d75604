/*
 * Checks script variables, which are read and assigned by codes made of a caret, two name
 * characters and a field selector. User variables live in a table of limited size, while built-in
 * codes have slots in the store or are computed when read. Assigning some built-in codes also
 * writes to the user or limit record, and the loaders carry values the other way, from records
 * into slots. The tests therefore look at both sides, the text a script reads and the record field
 * behind it.
 */
#include "common/password.h"
#include "script/loaders.h"
#include "script/variables.h"

#include "script_fixture.h"

namespace zk::test {
namespace {

class Variables : public ScriptTest {};

// The number is the character code less that of '0', kept in one byte. 'A' is 65-48, or 17; a
// blank is 32-48, or -16, which wraps to 240.
TEST_F(Variables, FieldNumbersFromSelectors) {
    EXPECT_EQ(fieldNumber('0'), 0);
    EXPECT_EQ(fieldNumber('9'), 9);
    EXPECT_EQ(fieldNumber('A'), 17);
    EXPECT_EQ(fieldNumber(' '), 240);
    EXPECT_EQ(fieldNumber('\xFF'), 207);
}

TEST_F(Variables, UserVariableFields) {
    assignVariable(ctx, "^XY0", ' ', "a b c");
    EXPECT_EQ(readVariable(ctx, "^XY2", ' '), "b");
    EXPECT_EQ(readVariable(ctx, "^XY4", ' '), "");
    EXPECT_EQ(readVariable(ctx, "^XY0", ' '), "a b c");
    EXPECT_EQ(readVariable(ctx, "^xy1", ' '), "a");    // case does not matter
    EXPECT_EQ(readVariable(ctx, "^XY", ' '), "a b c"); // no selector: the whole value
    EXPECT_EQ(readVariable(ctx, "^QQ0", ' '), "");
}

TEST_F(Variables, AssigningFields) {
    assignVariable(ctx, "^XY0", ' ', "a");
    assignVariable(ctx, "^XY3", ' ', "z");
    EXPECT_EQ(readVariable(ctx, "^XY0", ' '), "a  z");
    assignVariable(ctx, "^XY0", ',', "a,b");
    assignVariable(ctx, "^XY1", ',', "z");
    EXPECT_EQ(readVariable(ctx, "^XY0", ','), "z,b,");
    EXPECT_EQ(readVariable(ctx, "^XY2", ','), "b");
    assignVariable(ctx, "^NW2", ' ', "second"); // a new variable assigned a field
    // The selector is dropped for a variable that does not exist yet, so the value is stored whole
    // instead of behind an empty first field.
    EXPECT_EQ(readVariable(ctx, "^NW0", ' '), "second");
    EXPECT_EQ(readVariable(ctx, "^NW2", ' '), "");
}

TEST_F(Variables, NamesMayHoldAnyCharacters) {
    // The name here is a 1 and a blank. Below, the second caret belongs to the name and does not
    // start another code.
    assignVariable(ctx, "^1 0", ' ', "one");
    assignVariable(ctx, "^a^0", ' ', "two");
    EXPECT_EQ(readVariable(ctx, "^1 0", ' '), "one");
    EXPECT_EQ(readVariable(ctx, "^A^0", ' '), "two");
    EXPECT_EQ(store.userVariables[1].name, "A^");
}

TEST_F(Variables, TheHundredAndFirstVariableIsNotCreated) {
    // The names run from A0 to J9, 100 different ones, and the last 0 of each code selects the
    // whole value.
    for (int i = 0; i < MAX_USER_VARIABLES; ++i) {
        std::string code = {'^', static_cast<char>('A' + i / 10), static_cast<char>('0' + i % 10),
                            '0'};
        assignVariable(ctx, code, ' ', "v" + std::to_string(i));
    }
    EXPECT_EQ(store.userVariableCount, 100);
    assignVariable(ctx, "^ZZ0", ' ', "dropped");
    EXPECT_EQ(store.userVariableCount, 100);
    EXPECT_EQ(readVariable(ctx, "^ZZ0", ' '), "");
    assignVariable(ctx, "^A00", ' ', "changed"); // existing ones still change
    EXPECT_EQ(readVariable(ctx, "^A00", ' '), "changed");

    // Both the first and the last variable are read afterwards, to show that the whole table was
    // emptied.
    resetUserVariables(store); // the next call
    EXPECT_EQ(store.userVariableCount, 0);
    EXPECT_EQ(readVariable(ctx, "^A00", ' '), "");
    EXPECT_EQ(readVariable(ctx, "^J90", ' '), "");
}

TEST_F(Variables, ExitCodeIsAUserVariable) {
    assignVariable(ctx, "^EC0", ' ', "3");
    EXPECT_EQ(readVariable(ctx, "^EC0", ' '), "3");
    resetUserVariables(store);
    EXPECT_EQ(readVariable(ctx, "^EC0", ' '), "");
}

TEST_F(Variables, CodesThatNameNothingAreDropped) {
    // These are too short to hold a name or lack the caret in front.
    for (const char* code : {"", "^", "^X", "XAB0", "AB0"})
        assignVariable(ctx, code, ' ', "v");
    EXPECT_EQ(store.userVariableCount, 0);
    EXPECT_EQ(readVariable(ctx, "", ' '), "");
    EXPECT_EQ(readVariable(ctx, "^", ' '), "");
}

TEST_F(Variables, ValuesAreCutToEighty) {
    assignVariable(ctx, "^LV0", ' ', std::string(300, 'x'));
    EXPECT_EQ(readVariable(ctx, "^LV0", ' ').size(), MAX_VALUE);
    assignVariable(ctx, "^NA0", ' ', std::string(300, 'n'));
    EXPECT_EQ(readVariable(ctx, "^NA0", ' ').size(), MAX_VALUE);
    // The slot and the record have limits of their own: the script reads back 80 characters while
    // the record keeps 40.
    EXPECT_EQ(user.name.size(), 40u);
}

TEST_F(Variables, TextBindingsCopyIntoTheRecord) {
    struct Case {
        const char* code;
        std::string UserRecord::*field;
    } cases[] = {{"^NA0", &UserRecord::name},
                 {"^HA0", &UserRecord::handle},
                 {"^AD0", &UserRecord::address},
                 {"^PH0", &UserRecord::phone},
                 {"^OT0", &UserRecord::other}};
    for (const Case& c : cases) {
        assignVariable(ctx, c.code, ' ', "John Smith");
        EXPECT_EQ(user.*c.field, "John Smith") << c.code;
        // The first three characters of the code with selector 2 address the second field. The
        // record gets the whole merged value, not just the new field.
        assignVariable(ctx, std::string(c.code, 3) + "2", ' ', "Brown");
        EXPECT_EQ(user.*c.field, "John Brown") << c.code;
    }
}

// The clear text goes neither into the record nor into the slot: the record gets a hash and the
// slot a fixed mask. Loading the slots from the record must give the mask again and not the hash.
// An empty password stays empty on both sides, so a script can tell that none is set.
TEST_F(Variables, PasswordIsStoredHashedAndShownMasked) {
    assignVariable(ctx, "^PA0", ' ', "secret");
    EXPECT_TRUE(isHashedPassword(user.password));
    EXPECT_TRUE(passwordMatches(user.password, "SECRET", false));
    EXPECT_EQ(readVariable(ctx, "^PA0", ' '), PASSWORD_MASK);
    loadUserValues(store, user);
    EXPECT_EQ(readVariable(ctx, "^PA0", ' '), PASSWORD_MASK);
    assignVariable(ctx, "^PA0", ' ', "");
    EXPECT_EQ(user.password, "");
    EXPECT_EQ(readVariable(ctx, "^PA0", ' '), "");
}

TEST_F(Variables, NumberBindingsStoreOnlyWholeNumbers) {
    struct Case {
        const char* code;
        int32_t* field;
    } cases[] = {
        {"^SE0", &user.level},   {"^TL0", &user.timeLeft},        {"^KL0", &user.kbLeft},
        {"^FU0", &user.filesUp}, {"^FD0", &user.filesDown},       {"^KU0", &user.kbUp},
        {"^KD0", &user.kbDown},  {"^TI0", &limits.timeAllowance}, {"^KB0", &limits.kbAllowance}};
    for (const Case& c : cases) {
        assignVariable(ctx, c.code, ' ', "25");
        EXPECT_EQ(*c.field, 25) << c.code;
        // A leading blank, a sign and $ for hexadecimal are accepted, as in the ReadInt32 table:
        // -$10 is -16.
        assignVariable(ctx, c.code, ' ', " -$10");
        EXPECT_EQ(*c.field, -16) << c.code;
        assignVariable(ctx, c.code, ' ', "12 minutes");
        EXPECT_EQ(*c.field, -16) << c.code; // not a number: the field keeps its value
        // The slot takes the text even when the record refuses it, so the two can differ after
        // such an assignment.
        EXPECT_EQ(readVariable(ctx, c.code, ' '), "12 minutes") << c.code;
    }
    EXPECT_EQ(limits.level, 0); // "^SE" sets the caller's level, not the limits in force
}

TEST_F(Variables, BirthDateSplitsIntoThreeNumbers) {
    assignVariable(ctx, "^BR0", ' ', "05-11-70");
    EXPECT_EQ(user.birthDay, 5);
    EXPECT_EQ(user.birthMonth, 11);
    EXPECT_EQ(user.birthYear, 70);
    EXPECT_EQ(readVariable(ctx, "^BR0", ' '), "05-11-70");
    // The three parts are judged separately: "xx" and the empty year leave their fields alone, and
    // 12 still replaces the month.
    assignVariable(ctx, "^BR0", ' ', "xx-12-");
    EXPECT_EQ(user.birthDay, 5);
    EXPECT_EQ(user.birthMonth, 12);
    EXPECT_EQ(user.birthYear, 70);
    // The leading dash makes the first field empty and moves the others along. 99999 is a number
    // but is not taken as a year, and the fourth field, 3, is not used.
    assignVariable(ctx, "^BR0", ' ', "-1-99999-3"); // fields "", "1", "99999"
    EXPECT_EQ(user.birthDay, 5);
    EXPECT_EQ(user.birthMonth, 1);
    EXPECT_EQ(user.birthYear, 70);
}

TEST_F(Variables, FixedAndComputedCodesIgnoreAssignment) {
    loadBoardValues(store, config);
    // Copies are taken so that the slots and the encoded record can be compared as a whole after
    // the assignments.
    VariableStore before = store;
    UserRecord userBefore = user;
    for (const char* code : {"^DP0", "^ST0", "^PO0", "^ID0", "^ID1"})
        assignVariable(ctx, code, ' ', "changed");
    EXPECT_EQ(store.slots, before.slots);
    // An ignored code must not end up as a new user variable of the same name either.
    EXPECT_EQ(store.userVariableCount, 0);
    EXPECT_EQ(encodeUserRecord(user), encodeUserRecord(userBefore));
    EXPECT_EQ(readVariable(ctx, "^ID0", ' '), "Zelkor Version 2.05");
}

TEST_F(Variables, SlotOnlyCodesKeepWhatIsAssigned) {
    for (const char* code : {"^BB0", "^SY0", "^SN0", "^NU0", "^MS0", "^MN0", "^EM0", "^PB0"}) {
        assignVariable(ctx, code, ' ', "set");
        EXPECT_EQ(readVariable(ctx, code, ' '), "set") << code;
    }
}

// The value is put together on reading, so changes to the host and the clock show at once. Its
// fields are whether input is waiting, the time and the date.
TEST_F(Variables, StatusCode) {
    EXPECT_EQ(readVariable(ctx, "^ST0", ' '), "False 09:05:30 21-12-26");
    host.waiting = true;
    EXPECT_EQ(readVariable(ctx, "^ST1", ' '), "True");
    EXPECT_EQ(readVariable(ctx, "^ST2", ' '), "09:05:30");
    EXPECT_EQ(readVariable(ctx, "^ST3", ' '), "21-12-26");
    // Fields are cut with the separator passed in: at colons, "True 09:05:30 21-12-26" has 05 as
    // its second field.
    EXPECT_EQ(readVariable(ctx, "^ST2", ':'), "05");
    clock.set(DateTime{2031, 1, 2, 4, 23, 59, 7, 50});
    EXPECT_EQ(readVariable(ctx, "^st0", ' '), "True 23:59:07 02-01-31");
}

TEST_F(Variables, CursorAndProgramDirectory) {
    EXPECT_EQ(readVariable(ctx, "^PO0", ' '), "12 5");
    // The column comes back alone although the value holds no comma, so the cursor fields do not
    // depend on the separator, unlike those of ^ST.
    EXPECT_EQ(readVariable(ctx, "^PO1", ','), "12");
    EXPECT_EQ(readVariable(ctx, "^PO2", ' '), "5");
    EXPECT_EQ(readVariable(ctx, "^PO3", ' '), "");
    EXPECT_EQ(readVariable(ctx, "^DP0", ' '), "C:\\BBS\\");
    // The selector has no effect on the directory; splitting at backslashes would have given BBS.
    EXPECT_EQ(readVariable(ctx, "^DP2", '\\'), "C:\\BBS\\");
}

TEST_F(Variables, LoadersFillTheSlots) {
    config = defaultConfigRecord("C:\\BBS\\", "Jane Sysop", "The Hollow BBS");
    loadBoardValues(store, config);
    loadConfigValues(store, config, 3);
    EXPECT_EQ(readVariable(ctx, "^SY0", ' '), "Jane Sysop");
    EXPECT_EQ(readVariable(ctx, "^BB0", ' '), "The Hollow BBS");
    EXPECT_EQ(readVariable(ctx, "^PB0", ' '), "+(CJF)-NDD-PKVB");
    EXPECT_EQ(readVariable(ctx, "^MN0", ' '), "A Modem");
    // The last field is the 3 handed to loadConfigValues. loadLineValues below replaces the value
    // with the figures of an actual line.
    EXPECT_EQ(readVariable(ctx, "^MS0", ' '), "1 2400 3");
    loadLineValues(store, 1, 33600, 3);
    EXPECT_EQ(readVariable(ctx, "^MS2", ' '), "33600");

    user.name = "John Smith";
    user.handle = "JS";
    user.birthDay = 5;
    user.birthMonth = 3;
    user.birthYear = 70;
    user.filesUp = 4;
    user.kbDown = -2;
    user.terminal = 2;
    user.timeLeft = 42;
    user.kbLeft = 900;
    loadUserValues(store, user);
    EXPECT_EQ(readVariable(ctx, "^NA1", ' '), "John");
    // Day and month are padded to two digits, which keeps the form that an assignment to ^BR takes
    // apart.
    EXPECT_EQ(readVariable(ctx, "^BR0", ' '), "05-03-70");
    EXPECT_EQ(readVariable(ctx, "^FU0", ' '), "4");
    EXPECT_EQ(readVariable(ctx, "^KD0", ' '), "-2");
    EXPECT_EQ(readVariable(ctx, "^EM0", ' '), "AVATAR");
    loadEmulationValue(store, 1);
    EXPECT_EQ(readVariable(ctx, "^EM0", ' '), "ANSI/VT-102");

    limits.level = 10;
    limits.timeAllowance = 60;
    limits.kbAllowance = 1000;
    limits.levelName = std::string(90, 'L');
    loadLimitValues(store, limits, user);
    // ^SE is loaded from the limits, although assigning it writes to user.level.
    EXPECT_EQ(readVariable(ctx, "^SE0", ' '), "10");
    EXPECT_EQ(readVariable(ctx, "^TI0", ' '), "60");
    EXPECT_EQ(readVariable(ctx, "^KB0", ' '), "1000");
    EXPECT_EQ(readVariable(ctx, "^TL0", ' '), "42");
    EXPECT_EQ(readVariable(ctx, "^KL0", ' '), "900");
    // The level name has 90 characters and is cut on its way into the slot.
    EXPECT_EQ(readVariable(ctx, "^SN0", ' ').size(), 80u);
    loadTimeLeft(store, -3);
    EXPECT_EQ(readVariable(ctx, "^TL0", ' '), "-3");
    EXPECT_EQ(ctx.callerLevel(), 10);
}

TEST_F(Variables, ClearingTheUserLeavesNothingForTheNextCaller) {
    user.name = "John Smith";
    user.password = "SECRET";
    loadUserValues(store, user);
    setSlot(store, BuiltIn::NU, "N");
    loadBoardValues(store, config);
    // The record still holds the name at this point. The reads below come back empty because
    // variables are read from the slots, not from the record.
    clearUserValues(store);
    for (const char* code :
         {"^NA0", "^HA0", "^PA0", "^AD0", "^PH0", "^BR0", "^OT0", "^FU0", "^FD0", "^KU0", "^KD0"})
        EXPECT_EQ(readVariable(ctx, code, ' '), "") << code;
    // ^NU goes back to a question mark instead of becoming empty, and the board's own values
    // outlast the caller.
    EXPECT_EQ(readVariable(ctx, "^NU0", ' '), "?");
    EXPECT_EQ(readVariable(ctx, "^ID0", ' '), "Zelkor Version 2.05");
}

} // namespace
} // namespace zk::test
