#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/node_record.h"
#include "engine/icon_record.h"
#include "icons/icon_context.h"
#include "script/script_context.h"
#include "users/users_state.h"

namespace zk {

class Flow;

// Subtypes of the user data icon.
enum UserDataSubtype : uint8_t {
    USER_DATA_IDENTIFY = 1,
    USER_DATA_NEW_PASSWORD = 2,
    USER_DATA_CHECK_PASSWORD = 3,
    USER_DATA_TERMINAL = 4,
    USER_DATA_ALIAS = 5,
    USER_DATA_PHONE = 6,
    USER_DATA_ADDRESS = 7,
    USER_DATA_BIRTH_DATE = 8,
    USER_DATA_SCREEN_LENGTH = 9,
};

// What the user data icon does on the caller's line: FlowUserDataLine
// serves it from the icon cycle's output path, key reader and helpers.
class UserDataLine {
  public:
    virtual ~UserDataLine() = default;

    // Output to the caller and the local screen.
    virtual void outString(std::string_view text) = 0;
    virtual void outAttributed(std::string_view attributed) = 0; // not abortable
    virtual void outForeground(int colour) = 0;
    virtual void outBackground(int colour) = 0;
    // The local screen's cursor column, counted from 1.
    virtual int localColumn() = 0;
    virtual void setAvatarOn(bool on) = 0;

    // The icon cycle's shared helpers.
    virtual void positionCursor(const IconRecord& icon) = 0;
    // Shows a built-in message (a messageModules index) or runs its module.
    virtual void showBuiltInMessage(int which) = 0;

    // Key input and the line editors; text starts empty.
    virtual uint8_t readCallerKey() = 0;
    virtual void readTextLine(std::string& text, std::string_view mask, int maxLength, int fore,
                              int back, bool capitalise) = 0;
    virtual void readNameLine(std::string& text, std::string_view mask, int maxLength, int fore,
                              int back, bool capitalise) = 0;
    virtual void readNumberLine(std::string& text, std::string_view mask, int maxLength, int fore,
                                int back) = 0;
    virtual void readDateLine(std::string& text, std::string_view mask, int maxLength, int fore,
                              int back) = 0;

    // The session must end; the caller is local or a remote caller has
    // carrier; carrier is watched and was lost.
    virtual bool sessionEnd() = 0;
    virtual bool callerPresent() = 0;
    virtual bool watchedCarrierLost() = 0;
};

// The line as the icon cycle has it.
class FlowUserDataLine final : public UserDataLine {
  public:
    explicit FlowUserDataLine(Flow& flow) : flow_(flow) {}

    void outString(std::string_view text) override;
    void outAttributed(std::string_view attributed) override;
    void outForeground(int colour) override;
    void outBackground(int colour) override;
    int localColumn() override;
    void setAvatarOn(bool on) override;
    void positionCursor(const IconRecord& icon) override;
    void showBuiltInMessage(int which) override;
    uint8_t readCallerKey() override;
    void readTextLine(std::string& text, std::string_view mask, int maxLength, int fore, int back,
                      bool capitalise) override;
    void readNameLine(std::string& text, std::string_view mask, int maxLength, int fore, int back,
                      bool capitalise) override;
    void readNumberLine(std::string& text, std::string_view mask, int maxLength, int fore,
                        int back) override;
    void readDateLine(std::string& text, std::string_view mask, int maxLength, int fore,
                      int back) override;
    bool sessionEnd() override;
    bool callerPresent() override;
    bool watchedCarrierLost() override;

  private:
    Flow& flow_;
};

// What the user data icon needs of the node's session: the node implements
// it over its call cycle, session clock and status displays.
class UserDataIconHost {
  public:
    virtual ~UserDataIconHost() = default;

    // The caller's terminal as the session knows it (1 ANSI, 2 Avatar).
    virtual uint8_t callerEmulation() = 0;
    virtual void setCallerEmulation(uint8_t terminal) = 0;
    // The session ends because of wrong passwords.
    virtual void setPasswordFailed() = 0;
    // The sysop's status line, redrawn at once.
    virtual void refreshStatusLine() = 0;
    // The session clock's event limit (announce: show msgEventAtLogon).
    virtual void limitTimeForEvents(bool announce) = 0;
    // The minutes an event took from the caller's time.
    virtual int32_t& eventTakenMinutes() = 0;
};

// Everything one run of the icon reaches.
struct UserDataIcon {
    UsersState& users;
    const UsersContext& ctx;
    ScriptContext& script;
    NodeStatusWriter& nodeStatus;
    UserDataLine& line;
    UserDataIconHost& host;
};

// Shows the prompt, reads the answer of the icon's subtype, stores it in
// the caller's record and saves it; returns the next icon, or 0 when the
// caller's time ran out or wrong passwords end the call. The icon's
// foreColor and backColor are set from their texts.
uint16_t askUserData(UserDataIcon& run, IconRecord& icon);

// The handler of icon type 5: askUserData on icon n over the icon cycle's
// line.
uint16_t runUserDataIcon(IconContext& ctx, int n);

// The answer of the birth-date question: day, month and year, and whether
// it is a valid date answer ("DD-MM-YY", day 1..31, month 1..12). The
// numbers parsed before a failure are given as well.
struct BirthDateAnswer {
    bool valid = false;
    bool dayParsed = false, monthParsed = false, yearParsed = false;
    int day = 0, month = 0, year = 0;
};
BirthDateAnswer parseBirthDate(std::string_view answer);

// A text read as a whole decimal number after leading blanks; 0 when it is
// not one.
int32_t textNumber(std::string_view text, bool* ok = nullptr);

} // namespace zk
