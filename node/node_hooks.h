#pragma once

#include "comm/output_hooks.h"
#include "icons/user_data_icon.h"
#include "script/script_context.h"

namespace zk {

class Node;

// What the output path and the script language need of the rest of the
// node, answered from the node's own parts.
class NodeHooks final : public OutputHooks, public ScriptHost {
  public:
    explicit NodeHooks(Node& node) : node_(node) {}

    // OutputHooks
    void advanceSessionClock() override;
    void refreshStatusLine() override;
    int32_t minutesLeft() override;
    int limitingEvent() override;
    std::string expandAttributedText(const std::string& text, char separator) override;
    void callModule(const std::string& name) override;
    void runHotkeyCommand(const std::string& command) override;
    void runConfigEditor() override;
    void runUserEditor() override;
    void runDesigner() override;
    void runDosShell() override;
    bool localKeyWaiting() override;
    void discardLocalKeys() override;

    // ScriptHost
    bool inputWaiting() override;
    CursorPosition localCursor() override;
    std::string programDirectory() override;

  private:
    Node& node_;
};

// What the user data icon needs of the node's session.
class NodeUserIconHost final : public UserDataIconHost {
  public:
    explicit NodeUserIconHost(Node& node) : node_(node) {}

    uint8_t callerEmulation() override;
    void setCallerEmulation(uint8_t terminal) override;
    void setPasswordFailed() override;
    void refreshStatusLine() override;
    void limitTimeForEvents(bool announce) override;
    int32_t& eventTakenMinutes() override;

  private:
    Node& node_;
};

} // namespace zk
