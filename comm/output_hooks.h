#pragma once

// What the output path needs from the parts of the node that come later:
// the session clock and its warnings, the sysop's status line, the script
// language, module calls, the sysop's programs and the local keyboard. The
// node gives the output path one object of a class derived from this; every
// method has a default that does nothing, so tests and early builds work
// with the base class itself.

#include <cstdint>
#include <limits>
#include <string>

namespace zk {

class OutputHooks {
  public:
    virtual ~OutputHooks() = default;

    // The minute charge of the session clock.
    virtual void advanceSessionClock() {}
    // The sysop's status line.
    virtual void refreshStatusLine() {}
    // The session's time left in minutes, and the number of the event that
    // limits it (0: the caller's own limit).
    virtual int32_t minutesLeft() { return std::numeric_limits<int32_t>::max(); }
    virtual int limitingEvent() { return 0; }

    // Fills macro codes and functions into an attributed text, with the
    // configuration's one-character expansion setting.
    virtual std::string expandAttributedText(const std::string& text, char /*separator*/) {
        return text;
    }
    // Calls a module as a procedure (a message module of the configuration).
    virtual void callModule(const std::string& /*name*/) {}

    // The sysop's deferred requests, carried out in the request frame.
    virtual void runHotkeyCommand(const std::string& /*command*/) {}
    virtual void runConfigEditor() {}
    virtual void runUserEditor() {}
    virtual void runDesigner() {}
    virtual void runDosShell() {}

    // The local keyboard buffer.
    virtual bool localKeyWaiting() { return false; }
    virtual void discardLocalKeys() {}
};

} // namespace zk
