#include <gtest/gtest.h>

#include <filesystem>

#include "common/password.h"
#include "tests/tools/zkconfig/zkconfig_fixture.h"
#include "tools/zkconfig/board_files.h"
#include "tools/zkconfig/field_rows.h"

namespace zk::test {
namespace {

class ConfigEditorTest : public EditorTest {
  protected:
    ConfigEditorTest() { writeLimits({level(5, "Guest"), level(10, "New"), level(100, "Sysop")}); }
    // Runs the editor's main menu on the keys pressed so far.
    void run() {
        ConfigEditor editor(screen, paths, host("ZELKOR.CFG"));
        std::string error;
        ASSERT_TRUE(editor.load(error)) << error;
        EXPECT_EQ(editor.run(), 0);
    }
    ConfigRecord saved() {
        std::string error;
        auto rec = readConfigFile(host("ZELKOR.CFG"), error);
        EXPECT_TRUE(rec) << error;
        return rec ? *rec : ConfigRecord{};
    }
    std::vector<LimitRecord> savedLimits() {
        std::string error;
        bool missing = false;
        auto l = readLimitsFile(host("LIMITS.ZK"), missing, error);
        EXPECT_TRUE(l) << error;
        return l ? *l : std::vector<LimitRecord>{};
    }
};

TEST_F(ConfigEditorTest, ANumberOutOfRangeIsRefusedWithTheRange) {
    // Modem page, the port (fourth row): 9, then Esc out of the field.
    type("m");
    press({K_DOWN, K_DOWN, K_DOWN});
    type("9\r");
    run();
    EXPECT_NE(atEnd.find("comPort must be a number from 1 to 8"), std::string::npos) << atEnd;
    // The keys ended as Esc: the field was left and nothing saved.
    EXPECT_EQ(saved().comPort, 1);
}

TEST_F(ConfigEditorTest, AMissingDirectoryIsOfferedToBeCreated) {
    struct Case {
        const char* answer;
        bool created;
    } cases[] = {{"y", true}, {"n", false}};
    for (const Case& c : cases) {
        std::filesystem::remove_all(host("NEWTEXT"));
        keyboard.discardKeys();
        atEnd.clear();
        // Paths page, second row: the text directory, without its "\".
        type("p");
        press({K_DOWN});
        type("C:\\NEWTEXT\r");
        type(c.answer);
        press({K_F10});
        run();
        EXPECT_EQ(std::filesystem::is_directory(host("NEWTEXT")), c.created) << c.answer;
        EXPECT_EQ(saved().textPath, "C:\\NEWTEXT\\") << c.answer;
    }
}

TEST_F(ConfigEditorTest, LevelsAreAddedRemovedAndReordered) {
    // Add after the first (level 101, renamed), remove "New", move "Guest"
    // below the new one; then save.
    type("s");
    press({K_INS, K_DOWN, K_DOWN, K_DOWN, K_DOWN, K_DOWN});
    type("Added\r");
    press({K_ESC, K_DOWN, K_DEL});
    type("y");
    press({K_UP, K_UP, K_CTRL_DOWN, K_ESC, K_F10});
    run();
    std::vector<LimitRecord> got = savedLimits();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].levelName, "Added");
    EXPECT_EQ(got[0].level, 101);
    EXPECT_EQ(got[1].levelName, "Guest");
    EXPECT_EQ(got[2].levelName, "Sysop");
    // The records not edited are the same bytes.
    EXPECT_EQ(encodeLimitRecord(got[1]), encodeLimitRecord(level(5, "Guest")));
}

TEST_F(ConfigEditorTest, TheLastLevelIsNeverSavedAway) {
    writeLimits({level(5, "Guest")});
    const std::string before = readBytes("LIMITS.ZK");
    type("s");
    press({K_DEL});
    type("y");
    press({K_F10});
    run();
    EXPECT_NE(atEnd.find("LIMITS.ZK needs at least one level"), std::string::npos) << atEnd;
    EXPECT_EQ(readBytes("LIMITS.ZK"), before);
}

TEST_F(ConfigEditorTest, ALimitsFileOfCutRecordsIsLeftAlone) {
    writeBytes("LIMITS.ZK", std::string(LIMIT_RECORD_SIZE + 3, 'x'));
    type("s");
    run();
    EXPECT_NE(atEnd.find("108 bytes is not a whole number of"), std::string::npos) << atEnd;
    EXPECT_EQ(readBytes("LIMITS.ZK"), std::string(LIMIT_RECORD_SIZE + 3, 'x'));
}

TEST_F(ConfigEditorTest, AnEventsDaysAndFlagsAreSwitchedBitByBit) {
    // Event 2: Space switches it on in the list; in its form the days
    // (fourth row) get Monday and Wednesday.
    type("t");
    press({K_DOWN});
    type(" \r");
    press({K_DOWN, K_DOWN, K_DOWN, K_ENTER, K_DOWN});
    type(" ");
    press({K_DOWN, K_DOWN});
    type(" \r");
    press({K_ESC, K_ESC, K_F10});
    run();
    const EventRecord e = saved().events[1];
    EXPECT_EQ(e.flags, 1);
    EXPECT_EQ(e.days, 0b0001010);
    EXPECT_EQ(saved().events[0].flags, 0);
}

TEST_F(ConfigEditorTest, SavingKeepsWhatANodeWroteMeanwhile) {
    // The node records an event's last run while the editor is open.
    ConfigEditor editor(screen, paths, host("ZELKOR.CFG"));
    std::string error;
    ASSERT_TRUE(editor.load(error)) << error;
    ConfigRecord node = saved();
    node.events[4].lastDay = 24;
    node.events[4].lastYear = 2026;
    ASSERT_TRUE(writeConfigFile(host("ZELKOR.CFG"), node, error)) << error;
    editor.editedConfig().boardName = "Changed";
    ASSERT_TRUE(editor.save());
    const ConfigRecord now = saved();
    EXPECT_EQ(now.boardName, "Changed");
    EXPECT_EQ(now.events[4].lastDay, 24);
    EXPECT_EQ(now.events[4].lastYear, 2026);
    EXPECT_FALSE(editor.changed());
}

TEST_F(ConfigEditorTest, F10InAMessagesEditorSaves) {
    // Messages page, the first message: its text, then F10 at once.
    type("e\r\rGone!\r");
    press({K_F10});
    run();
    EXPECT_EQ(plainText(saved().msgWrongPassword), "Gone!");
}

TEST_F(ConfigEditorTest, AMessageKeepsItsColoursWhereItsCharactersStay) {
    struct Case {
        std::string old, text, want;
    } cases[] = {
        // Shorter: each kept place keeps its attribute.
        {attributedText("Ab", 0x1E) + attributedText("cd", 0x4F), "Xyz",
         attributedText("Xy", 0x1E) + attributedText("z", 0x4F)},
        // Longer: new characters take the last attribute.
        {attributedText("A", 0x1E), "ABC", attributedText("ABC", 0x1E)},
        // From nothing: the fallback.
        {"", "Hi", attributedText("Hi", 0x07)},
        {attributedText("Gone", 0x1E), "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recolour(c.old, c.text, 0x07), c.want) << c.text;
}

class UserEditorTest : public EditorTest {
  protected:
    UserEditorTest() {
        UserRecord ada = user("Ada", 10);
        ada.address = "London";
        ada.password = hashPassword("oldpass", false);
        writeUsers({user("Sysop", 100), ada, user("Bob", 10)});
    }
    int runUsers(int64_t n) {
        ConfigEditor editor(screen, paths, host("ZELKOR.CFG"));
        std::string error;
        EXPECT_TRUE(editor.load(error)) << error;
        return editor.runUsers(n);
    }
    std::vector<UserRecord> users() {
        std::string error;
        auto u = readUserRecords(paths, config, error);
        EXPECT_TRUE(u) << error;
        return u ? *u : std::vector<UserRecord>{};
    }
};

TEST_F(UserEditorTest, TheListFindsANameAndOpensItsRecord) {
    // Find "bo", open it, level 20, save, back.
    type("/bo\r\r");
    press({K_DOWN, K_DOWN, K_DOWN});
    type("20\r");
    press({K_F10, K_ESC});
    EXPECT_EQ(runUsers(0), 0);
    EXPECT_EQ(users()[2].level, 20);
    EXPECT_EQ(users()[1].level, 10);
}

TEST_F(UserEditorTest, ANewPasswordIsStoredHashedAndTwoDifferentOnesChangeNothing) {
    struct Case {
        const char* first;
        const char* again;
        const char* opens;
    } cases[] = {{"secret1\r", "secret1\r", "secret1"},
                 // Two that differ leave the one saved before.
                 {"secret2\r", "other\r", "secret1"}};
    for (const Case& c : cases) {
        keyboard.discardKeys();
        atEnd.clear();
        press({K_DOWN, K_DOWN, K_ENTER});
        type(c.first);
        type(c.again);
        press({K_F10, K_ESC});
        runUsers(2);
        const UserRecord ada = users()[1];
        EXPECT_TRUE(isHashedPassword(ada.password));
        EXPECT_TRUE(passwordMatches(ada.password, c.opens, false)) << c.first;
        EXPECT_EQ(atEnd.find(c.first), std::string::npos); // never on the screen
    }
}

TEST_F(UserEditorTest, DeletingAndUndeletingAUser) {
    for (const char* value : {"1", "0"}) {
        keyboard.discardKeys();
        // The deleted field is the eighteenth.
        for (int i = 0; i < 17; ++i)
            press({K_DOWN});
        type(value);
        type("\r");
        press({K_F10, K_ESC});
        runUsers(3);
        EXPECT_EQ(users()[2].deleted, value[0] - '0');
    }
}

TEST_F(UserEditorTest, LeavingWithUnsavedChangesAsks) {
    struct Case {
        const char* answer;
        const char* city;
    } cases[] = {{"n", "London"}, {"y", "Paris"}};
    for (const Case& c : cases) {
        keyboard.discardKeys();
        press({K_DOWN, K_DOWN, K_DOWN, K_DOWN});
        type("Paris\r");
        press({K_ESC});
        type(c.answer);
        runUsers(2);
        EXPECT_EQ(users()[1].address, c.city) << c.answer;
    }
}

TEST_F(UserEditorTest, ARecordThatIsNotThereIsSaidSo) {
    runUsers(9);
    // The list follows the message.
    EXPECT_NE(atEnd.find("has no record 9; it holds 3"), std::string::npos) << atEnd;
}

} // namespace
} // namespace zk::test
