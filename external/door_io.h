#pragma once

// A door's line: while a door runs, its standard input, output and error
// are the slave of a pty. The relay moves the door's output to the caller
// and the local screen, and what the caller and the sysop type to the door,
// until the door ends or the node ends it (carrier lost, hang-up key, time
// or inactivity limit): then the door's process group gets SIGHUP, and
// SIGKILL if it is still there DOOR_KILL_GRACE_MS later.
//
// The door's output is read only while the caller's line has room for it,
// so a door that floods output and never reads waits on its pty instead of
// growing the node's memory.

#include <poll.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "external/launcher.h"
#include "platform/clock.h"

namespace zk {

constexpr int64_t DOOR_KILL_GRACE_MS = 5000;
// What the relay holds of the caller's input that the pty has not taken.
constexpr size_t DOOR_INPUT_HOLD = 4096;
// The door's output is read in pieces of at most this size.
constexpr size_t DOOR_OUTPUT_CHUNK = 16384;

// A door's terminal size in characters.
struct PtySize {
    uint16_t columns = 80;
    uint16_t rows = 25;
    bool operator==(const PtySize&) const = default;
};
// The size a door gets when the caller's is not known: the board's screen.
constexpr PtySize DOOR_DEFAULT_SIZE{80, 25};
// A side larger than this is no terminal's: the default's side is used.
constexpr int DOOR_MAX_SIDE = 999;

// The pty's size for the window a caller reported: a side the caller gave
// as 0 (unknown) or beyond DOOR_MAX_SIDE is the default's.
PtySize doorPtySize(int columns, int rows);

// What the relay needs of the node while a door runs.
class DoorLine {
  public:
    virtual ~DoorLine() = default;
    // Waits until one of fds is ready, the caller's line has input or lost
    // its carrier, the sysop typed, the line has room again (when
    // wantRoom), or the deadline (on the clock's monotonicMs()).
    virtual void wait(std::vector<pollfd>& fds, int64_t deadlineMs, bool wantRoom) = 0;
    // Bytes the caller's line takes now without waiting; 0 holds the door.
    virtual size_t outputRoom() = 0;
    // The door's output, for the caller and the local screen.
    virtual void toCaller(std::span<const uint8_t> bytes) = 0;
    // Appends what the caller and the sysop typed, at most max bytes.
    virtual void takeInput(std::string& out, size_t max) = 0;
    // The session's housekeeping after every wake-up; true when the door
    // must be ended now.
    virtual bool mustEnd() = 0;
    // The caller's terminal size now: the pty starts at it, and a change
    // reaches the pty (the door's foreground group gets SIGWINCH). A wait
    // ends when it changed since this was last asked.
    virtual PtySize windowSize() = 0;
};

// A pty pair: the master stays with the node, the slave goes to the child.
struct Pty {
    int master = -1;
    int slave = -1;
};
// A new pty with the window size given; false (errno set) when none could
// be had.
bool openPty(Pty& pty, PtySize size);
// A new window size for the pty (the kernel tells the slave's foreground
// group with SIGWINCH when it differs).
void resizePty(const Pty& pty, PtySize size);
void closePty(Pty& pty);

struct DoorOutcome {
    uint16_t result = 0;      // the launcher's result
    bool endedByNode = false; // the node ended the door (mustEnd)
};

// Runs spec on a new pty and relays until it ends. The result is 03nnh when
// it could not be started. The clock only tells the time; waits go through
// the line.
DoorOutcome runOnPty(ChildSpec spec, DoorLine& line, const Clock& clock);

// Runs spec on the node's own terminal (the sysop's) and waits for it; the
// terminal's foreground group is the node's again afterwards.
uint16_t runOnTerminal(ChildSpec spec, Clock& clock);

// Ends a child's process group: SIGHUP, then SIGKILL after the grace time
// (waited on the child itself, outside the clock), and reaps it.
uint16_t endChildGroup(Child& child);

} // namespace zk
