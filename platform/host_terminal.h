#pragma once

// The sysop's terminal as a whole: raw keyboard mode, its size, and the way
// back to a usable terminal however the program ends (normal end, a fatal
// stop unwinding through destructors, exit(), SIGINT, SIGTERM, SIGHUP).

#include <string_view>

namespace zk {

struct TerminalSize {
    int columns = 80;
    int rows = 25;
};

// Standard input and output are both terminals.
bool hostTerminalAvailable();

// The size of the terminal on fd; false when fd is no terminal.
bool queryTerminalSize(int fd, TerminalSize& size);

// True once after the terminal was resized (SIGWINCH), then false until the
// next resize.
bool takeTerminalResized();
// A descriptor that becomes readable when the terminal was resized, so that
// a wait can wake up and redraw; -1 while no HostTerminal exists.
int terminalResizeFd();

// What is written to the terminal on the way out (the display sets it: reset
// colours, show the cursor, put it below the last screen). Safe to call at any
// time; the signal handlers read it.
void setTerminalRestoreText(std::string_view bytes);

// One per process: puts inFd in raw mode (no echo, no line editing, signal
// keys delivered as keys) and installs the handlers that put it back.
class HostTerminal {
  public:
    HostTerminal(int inFd, int outFd);
    ~HostTerminal();
    HostTerminal(const HostTerminal&) = delete;
    HostTerminal& operator=(const HostTerminal&) = delete;

    // Writes the restore text and puts the terminal modes back; runs once.
    void restore();
    // Hands the terminal to a child: as restore(), but resume() takes it
    // back in raw mode.
    void suspend();
    void resume();

    int inFd() const { return inFd_; }
    int outFd() const { return outFd_; }

  private:
    int inFd_;
    int outFd_;
};

} // namespace zk
