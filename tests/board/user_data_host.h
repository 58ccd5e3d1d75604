#pragma once

// The user data icon (type 5) wired to the engine: its host interface
// served by the output path, the key reader and its line editors, and the
// icon cycle's helpers. What belongs to the node's session (the caller's
// terminal, the password failure, the status line, the event limits) is
// kept in a UserDataSession that the session owns.
//
//   UserDataSession session;
//   EngineUserDataHost host(flow, session);
//   UserDataIcon run{users, usersCtx, script, nodeStatus, host};
//   registerUserDataIcon(flow, run);
//
// The objects must outlive the flow's use of the handler.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/flow.h"
#include "icons/user_data_icon.h"

namespace zk {

struct UserDataSession {
    // The caller's terminal as the session knows it (1 ANSI, 2 Avatar).
    uint8_t callerEmulation = 1;
    // Set when wrong passwords end the call ("User was hung up - password fail").
    bool passwordFailed = false;
    // The minutes an event took from the caller's time (the session clock's).
    int32_t eventTakenMinutes = 0;
    // The sysop's status line, redrawn at once; empty: none to draw.
    std::function<void()> refreshStatusLine;
    // The session clock's event limit (announce: show msgEventAtLogon);
    // empty: no events limit the time.
    std::function<void(bool announce)> limitTimeForEvents;
};

class EngineUserDataHost final : public UserDataIconHost {
  public:
    EngineUserDataHost(Flow& flow, UserDataSession& session) : flow_(flow), session_(session) {}

    void outString(std::string_view text) override;
    void outAttributed(std::string_view attributed) override;
    void outForeground(int colour) override;
    void outBackground(int colour) override;
    int localColumn() override;
    void setAvatarOn(bool on) override;

    void positionCursor(const IconRecord& icon) override { flow_.positionCursor(icon); }
    void showBuiltInMessage(int which) override { flow_.showBuiltInMessage(which); }

    uint8_t readCallerKey() override { return flow_.keys().readCallerKey(); }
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
    uint8_t callerEmulation() override { return session_.callerEmulation; }
    void setCallerEmulation(uint8_t terminal) override { session_.callerEmulation = terminal; }
    void setPasswordFailed() override { session_.passwordFailed = true; }

    void refreshStatusLine() override;
    void limitTimeForEvents(bool announce) override;
    int32_t& eventTakenMinutes() override { return session_.eventTakenMinutes; }

  private:
    OutputPath& out() { return flow_.output(); }

    Flow& flow_;
    UserDataSession& session_;
};

// Icon type 5 for the flow: the user data icon on the running module's icon
// (which it writes its colours into).
void registerUserDataIcon(Flow& flow, UserDataIcon& run);

} // namespace zk
