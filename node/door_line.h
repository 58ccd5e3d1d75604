#pragma once

// The caller's line while a door runs: the door's output goes to the caller
// as it is (a door writes for the caller's terminal, so no translation) and
// to the local console; the caller's and the sysop's keys go to the door.
// The session clock, the status line, the carrier, the sysop's hang-up and
// kill keys and the inactivity limit are looked at as the key reader does,
// and end the door when they end the session. The door's terminal has the
// caller's window size (telnet's, which the gateways pass on for SSH and
// web callers), and follows it while the door runs.

#include "comm/port.h"
#include "external/door_io.h"
#include "node/sysop_terminal.h"
#include "platform/clock.h"

namespace zk {

class SessionParts;
class SessionRunner;

class NodeDoorLine final : public DoorLine {
  public:
    NodeDoorLine(Clock& clock, FossilLink& link, bool portOpen, SysopTerminal& terminal,
                 SessionParts& session, SessionRunner& runner);

    void wait(std::vector<pollfd>& fds, int64_t deadlineMs, bool wantRoom) override;
    size_t outputRoom() override;
    void toCaller(std::span<const uint8_t> bytes) override;
    void takeInput(std::string& out, size_t max) override;
    bool mustEnd() override;
    PtySize windowSize() override;

  private:
    bool remote() const;
    bool roomOnLine();

    Clock& clock_;
    FossilLink& link_;
    bool portOpen_;
    SysopTerminal& terminal_;
    SessionParts& session_;
    SessionRunner& runner_;
    int64_t lastInput_;
    bool lastWasCr_ = false;
    // The caller's window as windowSize() last answered it.
    std::optional<CallerWindow> window_;
};

} // namespace zk
