#pragma once

// The call cycle: the modem's set-up, the waiting screen's loop until a call
// rings, the sysop logs in locally or asks the node to stop, the answer, and
// the caller's terminal found as the call comes up.

#include <cstdint>
#include <string>
#include <string_view>

#include "comm/output.h"
#include "comm/port.h"
#include "node/activity_log.h"
#include "node/config_file.h"
#include "node/events.h"
#include "node/node_state.h"
#include "node/node_status.h"
#include "node/screen_lines.h"
#include "node/status_display.h"
#include "node/sysop_programs.h"
#include "node/sysop_terminal.h"
#include "platform/clock.h"
#include "platform/text_window.h"
#include "platform/video_memory.h"
#include "script/variable_store.h"
#include "users/users_state.h"

namespace zk {

// The call cycle's own state, for the whole run.
struct CallCycleState {
    bool answered = false;            // a call was answered and should become a session
    bool callConnected = false;       // the answered call came up (carrier or CONNECT)
    bool localLoginRequested = false; // Alt-L, or "-L"
    bool exitRequested = false;       // Alt-X
    bool waitingScreenActive = false;
    int32_t idleSeconds = 0;
    int32_t lastSecond = 0;
    int savedCursorColumn = 1; // the modem window's cursor over a session
    int savedCursorRow = 1;
    uint64_t callsDroppedLogged = 0; // of the driver's callsDropped
};

// How the waiting loop ended.
enum class WaitOutcome { Session, Exit, Event };

// The end-of-call reason, first that applies.
const char* endOfCallReason(int32_t minutesLeft, bool passwordFailed, bool callerHungUp,
                            bool idleHangUp, bool sessionEnd);

// ANSI answers the cursor position request with ESC [ row ; col R.
bool isCursorPositionReport(const std::string& reply);
// The column of the first complete cursor position report in reply at or
// after from (moved past it), or 0 when none is complete.
int cursorReportColumn(const std::string& reply, size_t& from);

// What the call cycle works on and others own.
struct CallCycleServices {
    FossilLink& link;
    Clock& clock;
    SysopTerminal& terminal;
    VideoMemory& video;
    TextWindow& window;
    ScreenLines& lines;
    ActivityLog& log;
    FileUtil& files;
    ConfigState& config;
    NodeState& node;
    CallCycleState& state;
    EventState& events;
    StatusDisplayState& status;
    OutputState& output;
    VariableStore& store;
    UsersState& users;
    NodeStatusFile& nodeStatus;
    SysopPrograms& programs;
};

class CallCycle {
  public:
    explicit CallCycle(const CallCycleServices& services) : s_(services) {}

    // Sends the modem its init string and shows whether it answered "OK".
    void initModem();
    // The waiting screen until a call is answered, a local login, Alt-X or
    // an event.
    WaitOutcome waitForCall();
    // ANSI (1) when the terminal answers the cursor position request, else
    // Avatar (2).
    uint8_t detectEmulation();
    // The caller's character set: as the settings force it or the caller's
    // side announced it, else (when ask: an ANSI terminal) from where the
    // cursor lands after a 3-byte UTF-8 character, by deadlineMs at the
    // latest. A terminal that does not answer keeps CP437.
    LineCharset detectCharset(bool ask, int64_t deadlineMs);
    // A line in the status window and the log (and, headless, standard output).
    void showStatus(std::string_view text);
    // The screen shown, then a pause.
    void pauseMs(int64_t ms);

  private:
    void answerCall();
    // Logs each call the modem found hung up as it took it (on our answer
    // command or its own auto-answer) that is not logged yet.
    void logDroppedCalls();
    void serveWaitingSysopPrograms();
    bool checkEventDueNow();
    // When the waiting loop's next turn is due (WAIT_FOREVER: none).
    int64_t nextTurnMs() const;

    CallCycleServices s_;
};

} // namespace zk
