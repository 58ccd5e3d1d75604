#pragma once

// What the output path needs from the parts of the node that come later:
// the session clock and its warnings, the sysop's status line, the script
// language, module calls, the sysop's programs and the local keyboard. The
// node gives the output path one object of a class derived from this; every
// method has a default that does nothing, so tests and early builds work
// with the base class itself.
//
// outChar and outBytes make one call per character or run, housekeeping,
// which the node overrides with its own; the default runs the first three
// hooks below. A default hook notes that it ran, and from then on the
// default housekeeping knows the call would do nothing and leaves it out
// (and once all three are the defaults, the output path leaves out the
// housekeeping call itself); an override is called every time and must
// not call the default.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace zk {

class OutputHooks {
  public:
    virtual ~OutputHooks() = default;

    // The minute charge of the session clock. It runs for every character,
    // so it may look at the time only once in a while:
    virtual void advanceSessionClock() { defaults_ |= DEFAULT_CLOCK; }
    // ... but at the next call after this one (a wait is over).
    virtual void clockMayHaveMoved() {}
    // The sysop's status line.
    virtual void refreshStatusLine() { defaults_ |= DEFAULT_STATUS_LINE; }
    // The session's time left in minutes, and the number of the event that
    // limits it (0: the caller's own limit).
    virtual int32_t minutesLeft() {
        defaults_ |= DEFAULT_MINUTES_LEFT;
        return std::numeric_limits<int32_t>::max();
    }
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

    // The housekeeping of chars characters of output (one for outChar, a
    // run's length for outBytes): the session clock, the status line, and
    // the time left for the last-minutes warning, which it returns.
    virtual int32_t housekeeping(size_t /*chars*/) {
        if (!(defaults_ & DEFAULT_CLOCK)) advanceSessionClock();
        if (!(defaults_ & DEFAULT_STATUS_LINE)) refreshStatusLine();
        const int32_t left = minutesLeftForWarning();
        if ((defaults_ & ALL_DEFAULT) == ALL_DEFAULT) defaults_ |= DEFAULT_HOUSEKEEPING;
        return left;
    }
    // What the output path calls: housekeeping, unless it is known to be
    // the default with nothing to do.
    int32_t outputHousekeeping(size_t chars) {
        if (defaults_ & DEFAULT_HOUSEKEEPING) return std::numeric_limits<int32_t>::max();
        return housekeeping(chars);
    }
    // The time left for the warning check; the default's without a call.
    int32_t minutesLeftForWarning() {
        if (defaults_ & DEFAULT_MINUTES_LEFT) return std::numeric_limits<int32_t>::max();
        return minutesLeft();
    }
    // The clock and the status line alone, as the default housekeeping has
    // them (the engine's turn between icons).
    void characterHousekeeping() {
        if (!(defaults_ & DEFAULT_CLOCK)) advanceSessionClock();
        if (!(defaults_ & DEFAULT_STATUS_LINE)) refreshStatusLine();
    }

  private:
    static constexpr uint8_t DEFAULT_CLOCK = 1;
    static constexpr uint8_t DEFAULT_STATUS_LINE = 2;
    static constexpr uint8_t DEFAULT_MINUTES_LEFT = 4;
    static constexpr uint8_t ALL_DEFAULT = 7;
    static constexpr uint8_t DEFAULT_HOUSEKEEPING = 8;
    // The hooks whose default ran.
    uint8_t defaults_ = 0;
};

} // namespace zk
