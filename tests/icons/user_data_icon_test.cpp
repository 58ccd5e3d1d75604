/*
 * Runs the icons that ask a caller for a name, a password and personal data against a scripted
 * caller, then checks what reached the screen, the log, the node status and the user file. A test
 * queues answers or keys in the fake line, runs an icon through askUserData, and reads the outcome
 * from the recorded calls and from USERS.ZK. Session, line and icon objects are shared for the
 * whole test, so state carries from one run to the next unless the test resets it. Tests that
 * expect an answer to be saved identify a caller first, because answers belong to the current
 * user.
 */
#include "icons/user_data_icon.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "common/password.h"
#include "common/strings.h"
#include "script/loaders.h"
#include "tests/support/user_data_host.h"
#include "tests/users/users_fixture.h"
#include "users/limits.h"
#include "users/user_session.h"

namespace zk {
namespace {

using test::BoardTest;
using test::userRecord;

class FakeScriptHost final : public ScriptHost {
  public:
    bool inputWaiting() override { return false; }
    CursorPosition localCursor() override { return {20, 5}; }
    std::string programDirectory() override { return "C:\\"; }
};

// The caller's side: answers for the editors and keys, queued by the test.
// When the answers run out the session ends, as a caller hanging up does.
class FakeLine final : public UserDataLine {
  public:
    void outString(std::string_view text) override { out += text; }
    void outAttributed(std::string_view attributed) override { out += plainText(attributed); }
    void outForeground(int colour) override { colours.push_back(colour); }
    // Backgrounds share the list with foregrounds and are told apart by the added 100, so an entry
    // of 100 means background 0.
    void outBackground(int colour) override { colours.push_back(100 + colour); }
    // A field at column 20 makes the icon return there with a carriage return and 19 steps to the
    // right, which is the sequence the first test looks for.
    int localColumn() override { return 20; }
    void setAvatarOn(bool on) override { avatar = on; }
    void positionCursor(const IconRecord&) override { ++positioned; }
    void showBuiltInMessage(int which) override {
        messages.push_back(which);
        out += "<msg " + std::to_string(which) + ">";
    }
    uint8_t readCallerKey() override {
        // With no keys left the session is marked as ended as well, because the terminal question
        // passes over Enter (13) and would otherwise go on asking.
        if (keys.empty()) {
            ended = true;
            return 13;
        }
        uint8_t k = keys.front();
        keys.pop_front();
        return k;
    }
    void readTextLine(std::string& text, std::string_view mask, int maxLength, int, int,
                      bool) override {
        answer("text", text, mask, maxLength);
    }
    void readNameLine(std::string& text, std::string_view mask, int maxLength, int, int,
                      bool) override {
        answer("name", text, mask, maxLength);
    }
    void readNumberLine(std::string& text, std::string_view mask, int maxLength, int,
                        int) override {
        answer("number", text, mask, maxLength);
    }
    void readDateLine(std::string& text, std::string_view mask, int maxLength, int, int) override {
        answer("date", text, mask, maxLength);
    }
    bool sessionEnd() override { return ended; }
    bool callerPresent() override { return present; }
    // Carrier and caller follow the same flag, so a test drops the line by clearing present alone.
    bool watchedCarrierLost() override { return !present; }

    // The four editors all end up here and differ only in the name recorded. The read is recorded
    // before the queue is looked at, so a read that finds no answer still counts: two queued
    // answers that are both refused give three reads. In that case the text is left as it came in.
    void answer(const char* editor, std::string& text, std::string_view, int maxLength) {
        editors.push_back(editor);
        maxLengths.push_back(maxLength);
        if (lines.empty()) {
            ended = true;
            return;
        }
        text = lines.front();
        lines.pop_front();
        // Runs once the answer is in place but before the icon sees it, which lets a test drop the
        // line or use up the time in the middle of a read. It does not run for a read without an
        // answer.
        if (afterRead) afterRead();
    }

    std::deque<std::string> lines;
    std::deque<uint8_t> keys;
    std::function<void()> afterRead;
    std::string out;
    std::vector<int> colours;
    std::vector<int> messages;
    std::vector<std::string> editors;
    std::vector<int> maxLengths;
    // Stands for the end of the session or a stop of the node. Once set it stays set, so a test
    // that runs further icons after the queue ran dry has to clear it.
    bool ended = false;
    bool present = true;
    bool avatar = false;
    int positioned = 0;
};

// Puts one known user, Sysop, into the user file and starts a session on it with nobody identified
// yet.
class UserDataIconTest : public BoardTest {
  protected:
    UserDataIconTest() {
        UserRecord sysop = userRecord("Sysop", 100);
        sysop.password = hashPassword("kiwi", false);
        sysop.address = "Home";
        sysop.timeLeft = 500;
        // Encoded after the fields are filled in, so that the image carries the password, address
        // and time set above.
        sysop.image = encodeUserRecord(sysop);
        writeUsers({sysop});
        startSession();
        // The icons return 0 when no time is left, so the caller who is not yet identified needs
        // some minutes to get through the name question.
        users.currentUser.timeLeft = 10;
    }
    IconRecord icon(uint8_t subtype, int maxLength = 30) {
        IconRecord i;
        i.type = 5;
        i.subtype = subtype;
        i.maxLength = static_cast<uint8_t>(maxLength);
        i.body = attributedText("Prompt: ", 7);
        i.echoMask = "";
        i.separator = ' ';
        // A result of 42 therefore means that the board goes on to the next icon, while 0 is what
        // the runs give that end the call.
        i.next = 42;
        return i;
    }
    // Takes the icon by value because askUserData writes into the record it is given. A test that
    // wants to see those changes has to call askUserData itself.
    uint16_t run(IconRecord i) { return askUserData(iconRun, i); }
    uint16_t run(uint8_t subtype) { return run(icon(subtype)); }
    // Replaces whatever is still queued with this one name. The name read stays in host.editors,
    // so later counts include it unless the list is cleared.
    uint16_t identifyAs(const std::string& name) {
        host.lines = {name};
        return run(USER_DATA_IDENTIFY);
    }
    size_t reads() const { return host.editors.size(); }

    FakeScriptHost scriptHost;
    ScriptContext script{store, users.currentUser, users.currentLimits, config, clock, scriptHost};
    test::RecordingNodeStatus node;
    FakeLine host;
    test::SessionUserDataHost session;
    // Declared after the members it is built from, since members are initialised in the order of
    // their declaration. It works on these very objects, which is why tests reset them by
    // assignment.
    UserDataIcon iconRun{users, ctx, script, node, host, session};
};

// The first name is refused and asked for again, the second is accepted with its outer spaces
// removed, and the third is never read. A name not on file makes a new user at level 10. The node
// status is written twice, once while the name is being asked and once when the caller is known.
TEST_F(UserDataIconTest, IdentifyingANewCaller) {
    host.lines = {"Al", " Alan Ames ", "ignored"};
    EXPECT_EQ(run(USER_DATA_IDENTIFY), 42);
    EXPECT_EQ(host.editors, (std::vector<std::string>{"name", "name"})) << "Al is too short";
    EXPECT_EQ(users.currentUser.name, "Alan Ames");
    EXPECT_TRUE(users.isNewUser);
    EXPECT_EQ(slot(BuiltIn::NA), "Alan Ames");
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"User Identified - New user:Alan Ames, Sec:10"}));
    EXPECT_EQ(session.eventLimits, (std::vector<bool>{false, true}));
    ASSERT_EQ(node.writes.size(), 2u);
    EXPECT_EQ(node.writes[0].activity, "Identifying");
    EXPECT_EQ(node.writes[1].activity, "Browsing in BBS");
    EXPECT_EQ(node.writes[1].userName, "Alan Ames");
    EXPECT_EQ(node.writes[1].level, 10);
    // Each read goes back to the field after the prompt (column 20).
    EXPECT_NE(host.out.find("Prompt: \r\x1b[19C"), std::string::npos);
    EXPECT_EQ(users.identifiedDay, 5);
    EXPECT_EQ(users.identifiedYear, 26);
    EXPECT_EQ(host.colours.back(), 100) << "the icon ends in grey on black";
}

TEST_F(UserDataIconTest, IdentifyingAKnownCallerWithTheTextEditor) {
    // With the name editor off, the same question goes through the plain text editor.
    config.nameEditor = false;
    EXPECT_EQ(identifyAs("Sysop"), 42);
    EXPECT_EQ(host.editors, (std::vector<std::string>{"text"}));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"User Identified - Known user:Sysop,sec:100"}));
    EXPECT_EQ(node.writes.back().city, "Home");
    EXPECT_EQ(node.writes.back().level, 100);
}

// Changes made during a session are held in memory until the caller is closed. Identifying Sysop
// must therefore first write out Alan Ames, whose new record follows Sysop's at index 1, and only
// then load the other record.
TEST_F(UserDataIconTest, ASecondIdentificationClosesTheFirst) {
    identifyAs("Alan Ames");
    // This value is set in the variable store and not in the user record, so finding it in the
    // file shows that closing a caller also collects the variables.
    setSlot(store, BuiltIn::OT, "first caller's note");
    users.currentUser.phone = "555-0000";
    identifyAs("Sysop");
    auto file = readUsers();
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file[1].other, "first caller's note");
    EXPECT_EQ(file[1].phone, "555-0000");
    EXPECT_EQ(users.currentUser.name, "Sysop");
}

// The name typed is kept in the current user, but with the caller gone no record is added and
// nothing is logged.
TEST_F(UserDataIconTest, ALostCallerIsNotLookedUp) {
    host.lines = {"Ghost"};
    host.afterRead = [&] { host.present = false; };
    EXPECT_EQ(run(USER_DATA_IDENTIFY), 42);
    EXPECT_EQ(users.currentUser.name, "Ghost");
    EXPECT_EQ(readUsers().size(), 1u);
    EXPECT_TRUE(log.lines.empty());
}

// Every question is cut off at its last answer, once by a lost carrier and once by the end of the
// session. The half-typed text must not replace the stored value, not even when the session is
// closed and the record saved.
TEST_F(UserDataIconTest, AHangUpAtAQuestionKeepsWhatIsOnFile) {
    UserRecord u = userRecord("Sysop", 100);
    u.password = hashPassword("kiwi", false);
    u.handle = "Boss";
    u.phone = "555-0000";
    u.address = "Home";
    u.birthDay = 5;
    u.birthMonth = 3;
    u.birthYear = 70;
    u.pageLength = 30;
    u.timeLeft = 500;
    u.image = encodeUserRecord(u);
    struct Case {
        uint8_t subtype;
        std::vector<std::string> answers; // the last one is cut by the hang-up
    };
    const Case cases[] = {
        {USER_DATA_ALIAS, {"Bo"}},        {USER_DATA_PHONE, {"12"}},
        {USER_DATA_ADDRESS, {"Ro"}},      {USER_DATA_ADDRESS, {"Ro", "Ber"}},
        {USER_DATA_BIRTH_DATE, {"1"}},    {USER_DATA_BIRTH_DATE, {"31-13-90", "12-0"}},
        {USER_DATA_SCREEN_LENGTH, {"1"}},
    };
    for (bool sigterm : {false, true}) {
        for (const Case& c : cases) {
            writeUsers({u});
            users = {};
            startSession();
            users.currentUser.timeLeft = 10;
            host = FakeLine();
            session = test::SessionUserDataHost();
            // The caller is identified before afterRead is set, so the hang-up cannot strike at
            // the name.
            identifyAs("Sysop");
            host.lines.assign(c.answers.begin(), c.answers.end());
            const size_t cut = c.answers.size();
            host.afterRead = [&, cut] {
                // The list also holds the name read, hence the subtraction. With two answers cut
                // is 2: after the first there are 2 entries and 1 < 2 returns, after the second
                // there are 3 and the line drops.
                if (host.editors.size() - 1 < cut) return; // the name read
                if (sigterm)
                    host.ended = true;
                else
                    host.present = false;
            };
            EXPECT_EQ(run(c.subtype), 42);
            int32_t taken = 0;
            // Closing the session writes the user back, so a partial answer left in memory would
            // show up in the file here.
            endUserSession(users, ctx, taken);
            const UserRecord saved = readUsers()[0];
            const std::string what = std::to_string(c.subtype) + " " + c.answers.back();
            EXPECT_EQ(saved.handle, "Boss") << what;
            EXPECT_EQ(saved.phone, "555-0000") << what;
            EXPECT_EQ(saved.address, "Home") << what;
            EXPECT_EQ(birthDateText(saved), "05-03-70") << what;
            EXPECT_EQ(saved.pageLength, 30) << what;
        }
    }
}

// Sysop is on file, but the line is lost before the name is looked up. The current user then holds
// that name without the stored data, and saving it at the end of the session would overwrite the
// real record. Comparing the whole file catches a change to any byte.
TEST_F(UserDataIconTest, AHangUpAtTheNameLeavesThatRecordAlone) {
    const std::string before = fileBytes("USERS.ZK");
    host.lines = {"Sysop"};
    host.afterRead = [&] { host.present = false; };
    EXPECT_EQ(run(USER_DATA_IDENTIFY), 42);
    int32_t taken = 0;
    endUserSession(users, ctx, taken);
    EXPECT_EQ(fileBytes("USERS.ZK"), before);
}

// Until the password is right, the caller is only somebody who typed a name. Nothing from such a
// session may reach the record, whether the tries ran out, the line was lost or the node was
// stopped.
TEST_F(UserDataIconTest, APasswordCheckNotPassedSavesNothing) {
    struct Case {
        const char* what;
        std::vector<std::string> answers;
        std::function<void()> afterRead;
        uint16_t result;
    };
    const Case cases[] = {
        {"wrong three times, hang up", {"x", "y", "z"}, [] {}, 0},
        {"the line lost at the prompt", {"x"}, [&] { host.present = false; }, 42},
        {"the node stopped at the prompt", {"x"}, [&] { host.ended = true; }, 42},
    };
    const std::string board = fileBytes("USERS.ZK");
    for (const Case& c : cases) {
        writeBytes("USERS.ZK", board);
        users = {};
        startSession();
        users.currentUser.timeLeft = 10;
        host = FakeLine();
        session = test::SessionUserDataHost();
        identifyAs("Sysop");
        // Taken after the identification, so that only what the password check and the closing of
        // the session write can make a difference.
        const std::string before = fileBytes("USERS.ZK");
        config.hangUpOnPasswordFail = true;
        // Gives the closing of the session something to save; if it were written, the comparison
        // below would fail.
        setSlot(store, BuiltIn::OT, "written by whoever typed the name");
        host.lines.assign(c.answers.begin(), c.answers.end());
        host.afterRead = c.afterRead;
        EXPECT_EQ(run(USER_DATA_CHECK_PASSWORD), c.result) << c.what;
        int32_t taken = 0;
        endUserSession(users, ctx, taken);
        EXPECT_EQ(fileBytes("USERS.ZK"), before) << c.what;
    }
}

// An empty answer must not match an empty stored password. All three tries count as wrong, access
// is denied, and the caller goes on without a name.
TEST_F(UserDataIconTest, ARecordWithoutAPasswordOpensWithNoAnswer) {
    writeUsers({userRecord("Sysop", 100), userRecord("Ada Byron", 10)});
    config.markPasswordless = false;
    identifyAs("Ada Byron");
    // Guards the setup: a name registered as new would not put the stored record without a
    // password to the test.
    ASSERT_FALSE(users.isNewUser);
    host.lines = {"", "", ""};
    EXPECT_EQ(run(USER_DATA_CHECK_PASSWORD), 42);
    EXPECT_EQ(host.messages, (std::vector<int>{MSG_WRONG_PASSWORD, MSG_WRONG_PASSWORD,
                                               MSG_WRONG_PASSWORD, MSG_ACCESS_DENIED}));
    EXPECT_EQ(users.currentUser.name, "");
}

// A new name adds a record, and a caller who moves on without choosing a password leaves it free
// for the next new name. It is no longer free once it has a password, once somebody else has
// changed it, or when passwordless users are kept.
TEST_F(UserDataIconTest, NamesAskedInALoopReuseTheRecordTheCallerDidNotRegister) {
    struct Case {
        const char* what;
        bool markPasswordless;
        // Done after the first name's record was added and left.
        std::function<void()> between;
        // Sysop and First Name make 2. If First Name's record can be reused, all three later names
        // pass through it and 2 remain. If it must stay, Second Name adds a third record which the
        // other two reuse. With passwordless users kept, every name adds its own: 2 + 3 = 5.
        size_t records; // after three more names
    };
    const Case cases[] = {
        {"names in a loop", true, [] {}, 2},
        {"the next call on this node", true,
         [&] {
             int32_t taken = 0;
             endUserSession(users, ctx, taken);
             startSession();
         },
         2},
        {"a password chosen", true,
         [&] {
             // The password has to be saved as well as set, since the check is on what the file
             // holds for this record.
             setUserPassword(users.currentUser, "pw", false);
             saveCurrentUser(users, ctx);
         },
         3},
        {"used by another node since", true,
         [&] {
             int32_t taken = 0;
             // The session is closed before the file is edited, so its own save cannot undo the
             // change made in the name of the other node.
             endUserSession(users, ctx, taken);
             auto file = readUsers();
             file[1].phone = "555";
             file[1].image = encodeUserRecord(file[1]);
             writeUsers(file);
             startSession();
         },
         3},
        {"passwordless users kept", false, [] {}, 5},
    };
    for (const Case& c : cases) {
        writeUsers({userRecord("Sysop", 100)});
        users = {};
        startSession();
        users.currentUser.timeLeft = 10;
        config.markPasswordless = c.markPasswordless;
        identifyAs("First Name");
        ASSERT_TRUE(users.isNewUser);
        c.between();
        for (const char* name : {"Second Name", "Third Name", "Fourth Name"})
            identifyAs(name);
        EXPECT_TRUE(users.isNewUser) << c.what;
        const auto file = readUsers();
        EXPECT_EQ(file.size(), c.records) << c.what;
        EXPECT_EQ(file.back().name, "Fourth Name") << c.what;
        // A reused record must come back as a live one, without a deletion mark.
        EXPECT_EQ(file.back().deleted, 0) << c.what;
        EXPECT_EQ(file[0].name, "Sysop") << c.what;
        if (c.records > 2) {
            EXPECT_EQ(file[1].name, "First Name") << c.what;
        }
    }
}

// Goes through subtypes 1 to 9 and lets the time run out while the answer is being typed. Each run
// must return 0 and leave the user file as it was.
TEST_F(UserDataIconTest, TimeUsedUpDuringTheReadStoresNothing) {
    for (uint8_t subtype = 1; subtype <= 9; ++subtype) {
        users.currentUser.timeLeft = 1;
        host.lines = {"Somebody", "Somebody"};
        host.keys = {'a'};
        host.afterRead = [&] { users.currentUser.timeLeft = 0; };
        const std::string before = fileBytes("USERS.ZK");
        // The terminal question reads keys, and readCallerKey does not call afterRead, so here the
        // time has to be gone before the icon starts.
        if (subtype == USER_DATA_TERMINAL) users.currentUser.timeLeft = 0;
        EXPECT_EQ(run(subtype), 0) << int(subtype);
        EXPECT_EQ(fileBytes("USERS.ZK"), before) << int(subtype);
    }
}

// The cases run in one session and build on each other. Answers that are too short are asked for
// again: an alias of 3 characters is refused and one of 4 accepted, a phone number of 5 digits is
// refused and one of 6 accepted.
TEST_F(UserDataIconTest, PersonalData) {
    identifyAs("Sysop");
    struct Case {
        uint8_t subtype;
        std::vector<std::string> answers;
        size_t reads;
        BuiltIn slot;
        std::string value;
    };
    const Case cases[] = {
        {USER_DATA_ALIAS, {"Al", "Sys"}, 3, BuiltIn::HA, ""}, // ends with the caller gone
        {USER_DATA_ALIAS, {"Al", "Boss"}, 2, BuiltIn::HA, "Boss"},
        {USER_DATA_PHONE, {"12345", "123456"}, 2, BuiltIn::PH, "123456"},
        {USER_DATA_ADDRESS, {"Rome"}, 1, BuiltIn::AD, "Rome"},
        {USER_DATA_ALIAS, {std::string(60, 'x')}, 1, BuiltIn::HA, std::string(60, 'x')},
    };
    for (const Case& c : cases) {
        // The first case runs out of answers and leaves the session marked as ended, which would
        // spoil the cases after it.
        host.ended = false;
        host.editors.clear();
        host.lines.assign(c.answers.begin(), c.answers.end());
        EXPECT_EQ(run(c.subtype), 42);
        EXPECT_EQ(reads(), c.reads) << c.value;
        EXPECT_EQ(slot(c.slot), c.value);
    }
    auto saved = readUsers()[0];
    // The variable keeps all 60 characters, as the loop checked; only the stored record cuts them
    // to 40.
    EXPECT_EQ(saved.handle, std::string(40, 'x')) << "the record keeps 40 characters";
    EXPECT_EQ(saved.phone, "123456");
    EXPECT_EQ(saved.address, "Rome");
    EXPECT_EQ(node.writes.back().city, "Rome");
}

// A date has to have the form dd-mm-yy with a possible day and month, or it is asked for again.
// The last case has five refused answers before a good one, hence 6 reads.
TEST_F(UserDataIconTest, BirthDates) {
    identifyAs("Sysop");
    struct Case {
        std::vector<std::string> answers;
        size_t reads;
        std::string value;
    };
    const Case cases[] = {
        {{"31-13-90", "31-12-90"}, 2, "31-12-90"},
        {{"01-02-90"}, 1, "01-02-90"},
        {{"00-02-90", "32-01-90", "1", "01/02/90", "01-02-9x", "05-03-70"}, 6, "05-03-70"},
    };
    for (const Case& c : cases) {
        host.editors.clear();
        host.lines.assign(c.answers.begin(), c.answers.end());
        EXPECT_EQ(run(USER_DATA_BIRTH_DATE), 42);
        EXPECT_EQ(reads(), c.reads);
        // A date takes 8 characters, and this limit replaces the 30 the icon asks for.
        EXPECT_EQ(host.maxLengths.back(), 8);
        EXPECT_EQ(slot(BuiltIn::BR), c.value);
    }
    EXPECT_EQ(readUsers()[0].birthDay, 5);
    EXPECT_EQ(readUsers()[0].birthYear, 70);
}

// The numbers are given back even when the date is not valid, so 31-13-90 still yields month 13. A
// field that is not a number ends the reading: 0a-01-90 leaves month and year at 0. In 10x11x12
// all three numbers are read and only the separators make it invalid.
TEST(BirthDateAnswers, Parsing) {
    struct Case {
        const char* text;
        bool valid;
        int day, month, year;
    };
    const Case cases[] = {
        {"25-12-99", true, 25, 12, 99}, {"31-13-90", false, 31, 13, 90},
        {"1", false, 1, 0, 0},          {"", false, 0, 0, 0},
        {"0a-01-90", false, 0, 0, 0},   {"10x11x12", false, 10, 11, 12},
    };
    for (const Case& c : cases) {
        BirthDateAnswer a = parseBirthDate(c.text);
        EXPECT_EQ(a.valid, c.valid) << c.text;
        EXPECT_EQ(a.day, c.day) << c.text;
        EXPECT_EQ(a.month, c.month) << c.text;
        EXPECT_EQ(a.year, c.year) << c.text;
    }
}

TEST_F(UserDataIconTest, ScreenLength) {
    identifyAs("Sysop");
    // An empty answer stores the default of 24 lines, not the earlier value. The answer is limited
    // to 2 characters.
    for (auto [answer, lines] : {std::pair<std::string, int>{"", 24}, {"40", 40}, {"7", 7}}) {
        host.lines = {answer};
        EXPECT_EQ(run(USER_DATA_SCREEN_LENGTH), 42);
        EXPECT_EQ(host.editors.back(), "number");
        EXPECT_EQ(host.maxLengths.back(), 2);
        EXPECT_EQ(readUsers()[0].pageLength, lines);
    }
}

TEST_F(UserDataIconTest, TerminalTakesOnlyAOrV) {
    identifyAs("Sysop");
    // F7 arrives as 0 and scan code 65 ("A"): no answer.
    host.keys = {'x', '1', 13, 0, 65, 'v'};
    EXPECT_EQ(run(USER_DATA_TERMINAL), 42);
    // An empty queue shows that the icon read on past the scan code 65. Had it taken that for an
    // A, the v would still be waiting and the terminal would be 1.
    EXPECT_TRUE(host.keys.empty());
    EXPECT_TRUE(host.avatar);
    EXPECT_EQ(session.emulation, 2);
    EXPECT_EQ(slot(BuiltIn::EM), "AVATAR");
    // The choice is echoed as a capital although a small v was typed.
    EXPECT_NE(host.out.find("V\x1b[0m"), std::string::npos);
    EXPECT_EQ(readUsers()[0].terminal, 2);

    host.keys = {'a'};
    run(USER_DATA_TERMINAL);
    EXPECT_FALSE(host.avatar);
    EXPECT_EQ(slot(BuiltIn::EM), "ANSI/VT-102");
    EXPECT_EQ(readUsers()[0].terminal, 1);
}

// The password must be readable nowhere: not in the user file, the log or the variables, where the
// mask stands in its place. Alan Ames is new, so his record follows Sysop's at index 1.
TEST_F(UserDataIconTest, NewPasswordIsStoredHashed) {
    identifyAs("Alan Ames");
    host.lines = {"abc", "Secret"};
    EXPECT_EQ(run(USER_DATA_NEW_PASSWORD), 42);
    EXPECT_EQ(reads(), 3u) << "one name, then abc is too short";
    EXPECT_EQ(slot(BuiltIn::PA), PASSWORD_MASK);
    const UserRecord saved = readUsers()[1];
    EXPECT_TRUE(isHashedPassword(saved.password));
    EXPECT_TRUE(passwordMatches(saved.password, "SECRET", false));
    const std::string bytes = fileBytes("USERS.ZK");
    // Searching without the first letter finds both Secret and secret; the next line covers the
    // text in capitals.
    EXPECT_EQ(bytes.find("ecret"), std::string::npos);
    EXPECT_EQ(bytes.find("ECRET"), std::string::npos);
    for (const std::string& line : log.lines)
        EXPECT_EQ(upperCase(line).find("SECRET"), std::string::npos) << line;
    for (BuiltIn code : {BuiltIn::PA, BuiltIn::HA, BuiltIn::OT})
        EXPECT_EQ(upperCase(slot(code)).find("SECRET"), std::string::npos);

    // A line lost in the middle of typing keeps the old password.
    host.lines = {"Sec"};
    host.afterRead = [&] { host.present = false; };
    EXPECT_EQ(run(USER_DATA_NEW_PASSWORD), 42);
    EXPECT_TRUE(passwordMatches(readUsers()[1].password, "secret", false));
}

// Each case starts a fresh session as Sysop, whose password is kiwi, and answers the check until
// it passes or the tries run out. When they run out the call either ends with 0 or goes on with 42
// as a nameless guest.
TEST_F(UserDataIconTest, PasswordTries) {
    struct Case {
        const char* what;
        int tries;
        bool hangUp;
        std::vector<std::string> answers;
        std::vector<int> messages;
        uint16_t result;
        std::string log;
        std::string nameAfter;
    };
    const int W = MSG_WRONG_PASSWORD, D = MSG_ACCESS_DENIED;
    const Case cases[] = {
        {"right at once",
         3,
         false,
         {"kiwi"},
         {},
         42,
         "User guessed password after failed 0 tries",
         "Sysop"},
        {"capitals",
         3,
         false,
         {"KIWI"},
         {},
         42,
         "User guessed password after failed 0 tries",
         "Sysop"},
        {"right at the third",
         3,
         false,
         {"x", "y", "Kiwi"},
         {W, W},
         42,
         "User guessed password after failed 2 tries",
         "Sysop"},
        {"all wrong, go on as guest",
         3,
         false,
         {"x", "y", "z"},
         {W, W, W, D},
         42,
         "User did`t guessed password - hanging up, NOT",
         ""},
        {"all wrong, hang up", 3, true, {"x", "y", "z"}, {W, W, W, D}, 0, "", "Sysop"},
        {"one try",
         1,
         false,
         {"x"},
         {W, D},
         42,
         "User did`t guessed password - hanging up, NOT",
         ""},
        {"caller gone",
         3,
         false,
         {"x"},
         {W},
         42,
         "User guessed password after failed 1 tries",
         "Sysop"},
    };
    for (const Case& c : cases) {
        users = {};
        startSession();
        users.currentUser.timeLeft = 10;
        host = FakeLine();
        session = test::SessionUserDataHost();
        log.lines.clear();
        identifyAs("Sysop");
        // Removes the line written by the identification, so that a case expecting no log entry
        // sees an empty list.
        log.lines.clear();
        host.editors.clear();
        node.writes.clear();
        config.passwordTries = static_cast<uint16_t>(c.tries);
        config.hangUpOnPasswordFail = c.hangUp;
        host.lines.assign(c.answers.begin(), c.answers.end());

        EXPECT_EQ(run(USER_DATA_CHECK_PASSWORD), c.result) << c.what;
        EXPECT_EQ(host.messages, c.messages) << c.what;
        EXPECT_EQ(log.lines.empty() ? "" : log.lines.back(), c.log) << c.what;
        EXPECT_EQ(users.currentUser.name, c.nameAfter) << c.what;
        EXPECT_EQ(session.passwordFailed, c.hangUp && c.result == 0) << c.what;
        // Every try starts the icon again: position, prompt, read.
        if (c.answers.size() > 1) {
            EXPECT_EQ(reads(), c.answers.size()) << c.what;
            // The extra one is the name icon, which was positioned too. Unlike the editors, this
            // count is not cleared after the identification, so three tries give 4.
            EXPECT_EQ(host.positioned, 1 + static_cast<int>(c.answers.size())) << c.what;
        }
        if (c.nameAfter.empty()) {
            // The guest must not keep the 100 of the name that was typed; the level drops to 5.
            EXPECT_EQ(callerLevel(users), 5) << c.what;
            EXPECT_EQ(slot(BuiltIn::NU), "?");
        }
    }
}

TEST_F(UserDataIconTest, CaseSensitivePasswords) {
    config.passwordCaseSensitive = true;
    UserRecord u = userRecord("Mixed Case", 20);
    u.password = hashPassword("MiXeD", true);
    u.timeLeft = 100;
    u.image = encodeUserRecord(u);
    writeUsers({u});
    // Leaves one try after the wrong capitals, so the second answer is the last chance.
    config.passwordTries = 2;
    identifyAs("Mixed Case");
    host.lines = {"MIXED", "MiXeD"};
    EXPECT_EQ(run(USER_DATA_CHECK_PASSWORD), 42);
    EXPECT_EQ(host.messages, (std::vector<int>{MSG_WRONG_PASSWORD}));
    EXPECT_EQ(users.currentUser.name, "Mixed Case");
}

// A hash made with the earlier parameters still opens. The new hash can only be made at a passed
// check, when the plain password is at hand, and it reaches the file with the next save.
TEST_F(UserDataIconTest, AnEarlierBoardsHashOpensAndIsMadeAnewWithTodaysParameters) {
    UserRecord u = userRecord("Old Timer", 20);
    u.password = hashPasswordWith(PASSWORD_HASH_MARKER_19MIB, "Relic", false);
    u.timeLeft = 100;
    u.image = encodeUserRecord(u);
    writeUsers({u});
    identifyAs("Old Timer");
    host.lines = {"relic"};
    EXPECT_EQ(run(USER_DATA_CHECK_PASSWORD), 42);
    EXPECT_TRUE(host.messages.empty()) << "the old hash opened";
    saveCurrentUser(users, ctx);
    const std::string stored = readUsers()[0].password;
    EXPECT_EQ(stored.substr(0, 2), PASSWORD_HASH_MARKER);
    EXPECT_TRUE(passwordMatches(stored, "RELIC", false));
}

TEST_F(UserDataIconTest, ColoursFromTextsAndVariables) {
    struct Case {
        std::string fore, back;
        int foreColor, backColor;
    };
    setSlot(store, BuiltIn::TL, "14");
    // The three outcomes of a colour text: a number, also one from a variable, replaces the icon's
    // colour; an empty text keeps it, as with background 3; and a text that is no number gives 0.
    const Case cases[] = {{"12", "1", 12, 1}, {"^TL0", "", 14, 3}, {"red", "x1", 0, 0}};
    for (const Case& c : cases) {
        IconRecord i = icon(USER_DATA_SCREEN_LENGTH);
        i.foreColorText = c.fore;
        i.backColorText = c.back;
        i.foreColor = 9;
        i.backColor = 3;
        host.lines = {""};
        // askUserData writes the colours into the icon it is given.
        askUserData(iconRun, i);
        EXPECT_EQ(i.foreColor, c.foreColor) << c.fore;
        EXPECT_EQ(i.backColor, c.backColor) << c.back;
    }
}

// Leading spaces are skipped, but a trailing space, an empty text or a number too large for 32
// bits gives 0, so a result of 0 does not tell a real zero from an unreadable text.
TEST(TextNumbers, Reading) {
    EXPECT_EQ(textNumber("  42"), 42);
    EXPECT_EQ(textNumber("-7"), -7);
    EXPECT_EQ(textNumber("42 "), 0);
    EXPECT_EQ(textNumber(""), 0);
    EXPECT_EQ(textNumber("99999999999"), 0);
}

} // namespace
} // namespace zk
