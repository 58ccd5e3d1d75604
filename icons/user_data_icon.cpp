/*
 * Asks the caller for one item of user data, such as a name, password, terminal or birth date, and
 * stores the answer in the user record and mostly in a script variable too. Each run shows the
 * icon's prompt, remembers the column where it ended, and lets the subtype's method read at that
 * column. A false result means the time ran out and the icon returns 0, as it also does after a
 * failed password that ends the call. A lost line is a separate case, which the methods test for
 * before they store an answer. Console and line are reached through UserDataLine, which
 * FlowUserDataLine carries out over the flow.
 */
#include "icons/user_data_icon.h"

#include <sodium.h>

#include <limits>

#include "comm/avatar.h"
#include "comm/console.h"
#include "comm/output.h"
#include "comm/port.h"
#include "common/config_record.h"
#include "common/password.h"
#include "common/strings.h"
#include "engine/flow.h"
#include "engine/key_input.h"
#include "script/expansion.h"
#include "script/loaders.h"
#include "script/variables.h"
#include "users/user_session.h"

namespace zk {

namespace {

// Names and personal texts are cut to this length before they go into the user record.
constexpr size_t FIELD = 40;
constexpr int DEFAULT_PAGE_LENGTH = 24;
// The width of a date such as 31-12-95, used both for the blank field drawn on the screen and as
// the editor's limit.
constexpr size_t BIRTH_DATE_LENGTH = 8;
constexpr uint8_t TERMINAL_ANSI = 1;
constexpr uint8_t TERMINAL_AVATAR = 2;

enum class Editor { Text, Name, Number, Date };

// Clears a text that held a password, so it leaves no copy in memory.
void wipe(std::string& text) {
    // clear() alone only resets the length and leaves the characters in the buffer, so they are
    // overwritten first, with a call that the compiler may not drop.
    if (!text.empty()) sodium_memzero(text.data(), text.size());
    text.clear();
}

// One run of the icon, over references to parts that must outlive it. tries_ belongs to the object
// and so survives the restarts that a wrong password causes inside run().
class IconRun {
  public:
    IconRun(UserDataIcon& run, IconRecord& icon)
        : users_(run.users), ctx_(run.ctx), script_(run.script), node_(run.nodeStatus),
          line_(run.line), host_(run.host), icon_(icon), config_(run.ctx.config) {}

    uint16_t run();

  private:
    void start();
    // Reads one answer with the editor until it is at least minLength long
    // (or the caller or the session is gone). False: the time ran out, the
    // icon returns 0 at once.
    bool readAnswer(Editor editor, std::string& text, size_t minLength, int maxLength);
    bool readOnce(Editor editor, std::string& text, int maxLength);
    // True when the session has ended or the caller is no longer there. An answer read up to that
    // point may be incomplete, so it must not replace what is on file.
    bool callerGone() { return line_.sessionEnd() || !line_.callerPresent(); }
    bool timeUsedUp() const { return users_.currentUser.timeLeft <= 0; }
    void setColours() {
        line_.outForeground(icon_.foreColor);
        line_.outBackground(icon_.backColor);
    }
    // Kept as the number of steps right of the first column: from column 13 it is 12, and
    // readOnce() gets back there with a carriage return and a move of 12.
    void takeFieldColumn() { fieldColumn_ = line_.localColumn() - 1; }
    uint8_t colourOf(const std::string& text);

    // The subtypes; false: return 0 at once.
    bool identify();
    bool newPassword();
    bool checkPassword(bool& restart);
    bool terminal();
    bool personalText(uint8_t subtype);
    bool birthDate();
    bool screenLength();

    UsersState& users_;
    const UsersContext& ctx_;
    ScriptContext& script_;
    NodeStatusWriter& node_;
    UserDataLine& line_;
    UserDataIconHost& host_;
    IconRecord& icon_;
    const ConfigRecord& config_;
    int tries_ = 0;
    int fieldColumn_ = 0;
};

// Only a leading "^" makes the text a variable. Text that is no number gives 0, and the cast keeps
// the low eight bits, so 300 becomes 44.
uint8_t IconRun::colourOf(const std::string& text) {
    std::string value = text;
    if (!text.empty() && text[0] == '^') value = readVariable(script_, text, icon_.separatorChar());
    return static_cast<uint8_t>(textNumber(value));
}

// Shows the prompt and prepares the answer field. The field begins where the prompt text left the
// cursor, so the column can be taken only after the output.
void IconRun::start() {
    line_.positionCursor(icon_);
    line_.outAttributed(expandAttributedText(script_, icon_.body, icon_.separatorChar()));
    // The results are written into the icon record itself, where the editors and setColours() pick
    // them up. A restart evaluates the texts again.
    if (!icon_.foreColorText.empty()) icon_.foreColor = colourOf(icon_.foreColorText);
    if (!icon_.backColorText.empty()) icon_.backColor = colourOf(icon_.backColorText);
    takeFieldColumn();
}

// Reads one answer at the remembered column with the chosen editor. The result tells only whether
// time is left; length and line loss are for the calling method to judge.
bool IconRun::readOnce(Editor editor, std::string& text, int maxLength) {
    // Goes back to the start of the field, so a repeated question is answered in the same place.
    line_.outString("\r\x1b[" + intToStr(fieldColumn_) + "C");
    text.clear();
    const bool capitalise = icon_.option(OPT_CAPITALISE);
    switch (editor) {
    case Editor::Text:
        line_.readTextLine(text, icon_.echoMask, maxLength, icon_.foreColor, icon_.backColor,
                           capitalise);
        break;
    case Editor::Name:
        line_.readNameLine(text, icon_.echoMask, maxLength, icon_.foreColor, icon_.backColor,
                           capitalise);
        break;
    case Editor::Number:
        line_.readNumberLine(text, icon_.echoMask, maxLength, icon_.foreColor, icon_.backColor);
        break;
    case Editor::Date:
        line_.readDateLine(text, icon_.echoMask, maxLength, icon_.foreColor, icon_.backColor);
        break;
    }
    // Judged after the editor returns, so an answer finished as the time ran out is not used.
    return !timeUsedUp();
}

// With a minimum of 5, "abc" is asked for again; a minimum of 0 accepts an empty answer. True can
// also come with a text that is too short when the caller is gone, so the calling methods test
// callerGone() before they store it.
bool IconRun::readAnswer(Editor editor, std::string& text, size_t minLength, int maxLength) {
    do {
        if (!readOnce(editor, text, maxLength)) return false;
    } while (text.size() < minLength && !callerGone());
    return true;
}

// Ends the session of a user who is already identified, asks for a name and looks it up. The node
// status is written twice, as identifying while the name is typed and as browsing at the end.
bool IconRun::identify() {
    const DateTime today = ctx_.clock.now();
    users_.identifiedDay = static_cast<uint16_t>(today.day);
    users_.identifiedMonth = static_cast<uint16_t>(today.month);
    // Only the last two digits are kept: 1997 becomes 97.
    users_.identifiedYear = static_cast<uint16_t>(today.year % 100);
    // This has to come before the level and name of the current user are overwritten below, as it
    // works on that same state.
    if (!users_.currentUser.name.empty()) endUserSession(users_, ctx_, host_.eventTakenMinutes());
    if (config_.markPasswordless) markPasswordlessUsersDeleted(ctx_);

    host_.refreshStatusLine();
    takeFieldColumn();
    // Until a name has been entered, the session runs at guest level and without a name.
    users_.currentUser.level = config_.guestLevel;
    users_.currentUser.name.clear();
    host_.limitTimeForEvents(false);
    node_.nodeRecord().activity = ACTIVITY_IDENTIFYING;
    node_.writeNodeStatus();

    // Names are trimmed before their length is judged.
    std::string name;
    const Editor editor = config_.nameEditor ? Editor::Name : Editor::Text;
    do {
        // readAnswer() would count the blanks, so the loop is written out here: "  Al  " has a
        // length of 2 after trimming and fails a minimum of 3.
        if (!readOnce(editor, name, icon_.maxLength)) return false;
        name = cutTo(trimBlanks(name), FIELD);
    } while (name.size() < config_.minNameLength && !callerGone());
    users_.currentUser.name = name;

    if (!callerGone()) {
        // The minutes an event took are no time used: given back before the
        // caller's allowance is worked out.
        users_.currentUser.timeLeft += host_.eventTakenMinutes();
        // Cleared once credited, so the same minutes cannot be given back a second time.
        host_.eventTakenMinutes() = 0;
        setSlot(ctx_.store, BuiltIn::NA, name);
        identifyUser(users_, ctx_, host_.callerEmulation());
        applyNameLists(users_, ctx_);
        // Read after the lookup and the name lists, so the log shows the level that results from
        // both.
        const std::string level = slotText(ctx_.store, BuiltIn::SE);
        if (slotText(ctx_.store, BuiltIn::NU) != "Y")
            ctx_.log.writeLog("User Identified - Known user:" + name + ",sec:" + level);
        else
            ctx_.log.writeLog("User Identified - New user:" + name + ", Sec:" + level);
        host_.eventTakenMinutes() = 0;
        host_.limitTimeForEvents(true);
    }

    // Reached for a lost caller too, so the node does not stay marked as identifying.
    NodeRecord& record = node_.nodeRecord();
    record.userName = users_.currentUser.name;
    record.city = users_.currentUser.address;
    record.level = users_.currentUser.level;
    record.activity = ACTIVITY_BROWSING;
    node_.writeNodeStatus();
    return true;
}

// Replaces the password of the current user. Each way out wipes the typed text first.
bool IconRun::newPassword() {
    // The typed text goes straight into the hash; "^PA" only ever shows
    // whether there is a password.
    std::string typed;
    if (!readAnswer(Editor::Text, typed, config_.minPasswordLength, icon_.maxLength)) {
        wipe(typed);
        return false;
    }
    // A read cut short by a lost line was never confirmed with Enter: the
    // old password stays, so line noise cannot lock the caller out.
    if (callerGone()) {
        wipe(typed);
        return true;
    }
    // The hash has to be in the record before the variable is derived from it and the record is
    // saved.
    setUserPassword(users_.currentUser, typed, config_.passwordCaseSensitive);
    wipe(typed);
    setSlot(ctx_.store, BuiltIn::PA, passwordMacroValue(users_.currentUser));
    saveCurrentUser(users_, ctx_);
    return true;
}

// Checks one answer. With restart set, run() shows the prompt again for another try; true without
// it lets the script go on; false makes the icon return 0.
bool IconRun::checkPassword(bool& restart) {
    restart = false;
    std::string answer;
    if (!readOnce(Editor::Text, answer, icon_.maxLength)) {
        wipe(answer);
        return false;
    }
    const bool right =
        passwordMatches(users_.currentUser.password, answer, config_.passwordCaseSensitive);
    // A hash of an earlier board's heavier parameters is made anew while the
    // answer is at hand; it is written with the record's next save.
    if (right && hashIsOutdated(users_.currentUser.password))
        setUserPassword(users_.currentUser, answer, config_.passwordCaseSensitive);
    // The wipe waits until here because the renewed hash above still needs the answer.
    wipe(answer);
    if (right || line_.sessionEnd() || line_.watchedCarrierLost()) {
        ctx_.log.writeLog("User guessed password after failed " + intToStr(tries_) + " tries");
        // Let through only because the call is ending: the name was never
        // proved, so the session's end leaves the record alone.
        if (!right) users_.claim = UserClaim{};
        return true;
    }
    ++tries_;
    line_.showBuiltInMessage(MSG_WRONG_PASSWORD);
    takeFieldColumn();
    // With three tries allowed, the first and second wrong answers restart the icon, and the third
    // brings the count to 3 and falls through to the denial.
    if (tries_ < config_.passwordTries) {
        restart = true;
        return true;
    }
    line_.showBuiltInMessage(MSG_ACCESS_DENIED);
    if (config_.hangUpOnPasswordFail) {
        // The caller never proved the name: the end of the session must not
        // write the record (last call, minutes, ^OT) on their behalf.
        users_.claim = UserClaim{};
        host_.setPasswordFailed();
        return false;
    }
    // The caller goes on unidentified; the record that was not opened is
    // neither saved nor changed.
    users_.currentUser.name.clear();
    identifyUser(users_, ctx_, host_.callerEmulation());
    ctx_.log.writeLog("User did`t guessed password - hanging up, NOT");
    return true;
}

// Waits for A or V in either case and ignores other keys without an echo.
bool IconRun::terminal() {
    uint8_t key = 0;
    for (;;) {
        key = line_.readCallerKey();
        if (timeUsedUp()) return false;
        if (key == 0) {
            // An extended key: its scan code is no answer.
            line_.readCallerKey();
            if (timeUsedUp()) return false;
            continue;
        }
        // Folds lower case to upper, so 'a' (97) becomes 'A' (65).
        if (key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 32);
        if (key == 'A' || key == 'V' || callerGone()) break;
    }
    UserRecord& user = users_.currentUser;
    // A caller who is gone has chosen nothing: the terminal on file stays, and the steps below use
    // that value.
    if (key == 'A' || key == 'V') {
        setColours();
        line_.outString(std::string(1, static_cast<char>(key)) + "\x1b[0m");
        user.terminal = key == 'A' ? TERMINAL_ANSI : TERMINAL_AVATAR;
        line_.setAvatarOn(key == 'V');
    }
    loadEmulationValue(ctx_.store, user.terminal);
    host_.setCallerEmulation(user.terminal);
    saveCurrentUser(users_, ctx_);
    return true;
}

// One routine for alias, phone and address, which differ in minimum length, script variable and
// record field.
bool IconRun::personalText(uint8_t subtype) {
    UserRecord& user = users_.currentUser;
    size_t minLength = 0;
    // These defaults are those of the alias, so its case only has to set the length.
    BuiltIn slot = BuiltIn::HA;
    std::string* field = &user.handle;
    switch (subtype) {
    case USER_DATA_ALIAS: minLength = config_.minAliasLength; break;
    case USER_DATA_PHONE:
        minLength = config_.minPhoneLength;
        slot = BuiltIn::PH;
        field = &user.phone;
        break;
    // run() sends just three subtypes here, so this is the address.
    default:
        minLength = config_.minAddressLength;
        slot = BuiltIn::AD;
        field = &user.address;
        break;
    }
    std::string text;
    if (!readAnswer(Editor::Text, text, minLength, icon_.maxLength)) return false;
    // A read ended by a lost line or the session's end was never given with
    // Enter: what is on file stays.
    if (callerGone()) return true;
    // The variable takes the text as typed, while the record takes no more than FIELD characters
    // of it.
    setSlot(ctx_.store, slot, text);
    *field = cutTo(text, FIELD);
    saveCurrentUser(users_, ctx_);
    // The node status shows the address as the caller's city, so it has to be written again.
    if (subtype == USER_DATA_ADDRESS) {
        node_.nodeRecord().city = user.address;
        node_.writeNodeStatus();
    }
    return true;
}

bool IconRun::birthDate() {
    // Taken before the blanks are drawn; afterwards the column would lie eight places too far
    // right.
    takeFieldColumn();
    setColours();
    line_.outString(std::string(BIRTH_DATE_LENGTH, ' '));
    UserRecord& user = users_.currentUser;
    std::string text;
    for (;;) {
        if (!readOnce(Editor::Date, text, BIRTH_DATE_LENGTH)) return false;
        // The date on file stays until a whole valid one is given: not a
        // part of a wrong one, nor what a lost line left.
        if (callerGone()) return true;
        BirthDateAnswer a = parseBirthDate(text);
        // A wrong date leaves the record alone and asks again in the same field.
        if (!a.valid) continue;
        user.birthDay = static_cast<uint16_t>(a.day);
        user.birthMonth = static_cast<uint16_t>(a.month);
        user.birthYear = static_cast<uint16_t>(a.year);
        break;
    }
    // Formed from the stored numbers, not from the typed text, so variable and record agree.
    setSlot(ctx_.store, BuiltIn::BR, birthDateText(user));
    saveCurrentUser(users_, ctx_);
    return true;
}

bool IconRun::screenLength() {
    std::string text;
    if (!readOnce(Editor::Number, text, 2)) return false;
    if (callerGone()) return true;
    // An empty answer selects 24 lines. The limit of two characters keeps a number at 99 or below,
    // which fits the eight-bit field.
    users_.currentUser.pageLength =
        static_cast<uint8_t>(text.empty() ? DEFAULT_PAGE_LENGTH : textNumber(text));
    saveCurrentUser(users_, ctx_);
    return true;
}

// Repeats prompt and question for as long as checkPassword() asks for a restart; the other
// subtypes pass through once.
uint16_t IconRun::run() {
    for (;;) {
        start();
        bool goOn = true;
        bool restart = false;
        switch (icon_.subtype) {
        case USER_DATA_IDENTIFY: goOn = identify(); break;
        case USER_DATA_NEW_PASSWORD: goOn = newPassword(); break;
        case USER_DATA_CHECK_PASSWORD: goOn = checkPassword(restart); break;
        case USER_DATA_TERMINAL: goOn = terminal(); break;
        case USER_DATA_ALIAS:
        case USER_DATA_PHONE:
        case USER_DATA_ADDRESS: goOn = personalText(icon_.subtype); break;
        case USER_DATA_BIRTH_DATE: goOn = birthDate(); break;
        case USER_DATA_SCREEN_LENGTH: goOn = screenLength(); break;
        default: break; // the designer writes no other subtype: prompt only
        }
        // Leaves at once, without the colour reset and status line refresh below.
        if (!goOn) return 0;
        if (!restart) break;
    }
    line_.outForeground(7);
    line_.outBackground(0);
    host_.refreshStatusLine();
    return icon_.next;
}

} // namespace

// Accepts leading spaces, one sign and then digits to the end: "+7" gives 7, but "12 " and "-"
// fail. Failure returns 0, so only ok can tell it from a real zero.
int32_t textNumber(std::string_view text, bool* ok) {
    if (ok) *ok = false;
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i == text.size()) return 0;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        value = value * 10 + (text[i] - '0');
        // Tested after each digit, so the 64-bit value cannot overflow however long the text is.
        // The sign is applied later, which makes -2147483647 the lowest number accepted.
        if (value > std::numeric_limits<int32_t>::max()) return 0;
    }
    if (ok) *ok = true;
    return static_cast<int32_t>(negative ? -value : value);
}

// Takes two characters each from positions 0, 3 and 6, so "31-12-95" gives 31, 12 and 95.
// "5-12-95" fails at once because its first part is "5-".
BirthDateAnswer parseBirthDate(std::string_view answer) {
    BirthDateAnswer a;
    auto part = [&](size_t from) {
        // substr() throws when it starts beyond the end, so a short answer yields an empty part,
        // which is then no number.
        return from < answer.size() ? answer.substr(from, 2) : std::string_view();
    };
    a.day = textNumber(part(0), &a.dayParsed);
    // Each part is read only after the one before it succeeded, so the flags show how far the
    // answer was usable.
    if (a.dayParsed) a.month = textNumber(part(3), &a.monthParsed);
    if (a.monthParsed) a.year = textNumber(part(6), &a.yearParsed);
    // The length is tested first, as position 5 exists only from six characters on.
    const bool dashes = answer.size() >= 6 && answer[2] == '-' && answer[5] == '-';
    a.valid = a.yearParsed && dashes && a.day >= 1 && a.day <= 31 && a.month >= 1 && a.month <= 12;
    return a;
}

// A new IconRun for each call, so the count of wrong passwords starts at 0.
uint16_t askUserData(UserDataIcon& run, IconRecord& icon) {
    return IconRun(run, icon).run();
}

// The icon is passed by reference, so the colours worked out in start() end up in the record that
// iconAt() gives.
uint16_t runUserDataIcon(IconContext& ctx, int n) {
    FlowUserDataLine line{ctx.flow};
    UserDataIcon run{ctx.users, ctx.usersCtx, ctx.script, ctx.nodeStatus, line, ctx.userData};
    return askUserData(run, iconAt(ctx, n));
}

void FlowUserDataLine::outString(std::string_view text) {
    // The zk:: is needed in these forwarding methods: inside the class the plain name would find
    // the member and not the free function.
    zk::outString(flow_.output(), text);
}
void FlowUserDataLine::outAttributed(std::string_view attributed) {
    zk::outAttributed(flow_.output(), attributed, false);
}
void FlowUserDataLine::outForeground(int colour) {
    zk::outForeground(flow_.output(), static_cast<uint8_t>(colour));
}
void FlowUserDataLine::outBackground(int colour) {
    // Keeps the low three bits, so a background of 12 becomes 4.
    zk::outBackground(flow_.output(), static_cast<uint8_t>(colour & 7));
}
int FlowUserDataLine::localColumn() {
    return flow_.output().console.cursorColumn();
}
void FlowUserDataLine::setAvatarOn(bool on) {
    zk::setAvatarOn(flow_.output().avatar, on);
}
void FlowUserDataLine::positionCursor(const IconRecord& icon) {
    flow_.positionCursor(icon);
}
void FlowUserDataLine::showBuiltInMessage(int which) {
    flow_.showBuiltInMessage(which);
}
uint8_t FlowUserDataLine::readCallerKey() {
    return flow_.keys().readCallerKey();
}
void FlowUserDataLine::readTextLine(std::string& text, std::string_view mask, int maxLength,
                                    int fore, int back, bool capitalise) {
    zk::readTextLine(flow_.keys(), text, mask, maxLength, static_cast<uint8_t>(fore),
                     static_cast<uint8_t>(back), capitalise);
}
void FlowUserDataLine::readNameLine(std::string& text, std::string_view mask, int maxLength,
                                    int fore, int back, bool capitalise) {
    zk::readNameLine(flow_.keys(), text, mask, maxLength, static_cast<uint8_t>(fore),
                     static_cast<uint8_t>(back), capitalise);
}
void FlowUserDataLine::readNumberLine(std::string& text, std::string_view mask, int maxLength,
                                      int fore, int back) {
    zk::readNumberLine(flow_.keys(), text, mask, maxLength, static_cast<uint8_t>(fore),
                       static_cast<uint8_t>(back));
}
void FlowUserDataLine::readDateLine(std::string& text, std::string_view mask, int maxLength,
                                    int fore, int back) {
    zk::readDateLine(flow_.keys(), text, mask, maxLength, static_cast<uint8_t>(fore),
                     static_cast<uint8_t>(back));
}
bool FlowUserDataLine::sessionEnd() {
    return flow_.output().state.sessionEnded();
}
bool FlowUserDataLine::callerPresent() {
    // Without the remote bit there is no line to lose, so the caller counts as present; otherwise
    // the carrier decides.
    return !(flow_.output().state.ioMode & IO_REMOTE) || fossilCarrier(flow_.output().link);
}
bool FlowUserDataLine::watchedCarrierLost() {
    // Narrower than callerPresent(): a missing carrier counts here only while the session watches
    // for it.
    return flow_.output().state.carrierWatched() && !fossilCarrier(flow_.output().link);
}

} // namespace zk
