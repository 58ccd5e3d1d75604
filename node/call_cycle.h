#pragma once

#include <cstdint>
#include <string>

namespace zk {

// The call cycle's own state, for the whole run.
struct CallCycleState {
    bool answered = false;            // a call was answered and should become a session
    bool callConnected = false;       // the answered call came up (carrier or CONNECT)
    bool localLoginRequested = false; // Alt-L, or "-L"
    bool exitRequested = false;       // Alt-X
    bool waitingScreenActive = false;
    std::string modemReply;
    int32_t idleSeconds = 0;
    int32_t lastSecond = 0;
    int savedCursorColumn = 1; // the modem window's cursor over a session
    int savedCursorRow = 1;
    uint8_t callerEmulation = 1; // 1 ANSI, 2 Avatar
    bool passwordFailed = false;
    bool sessionRunning = false;
};

// How the waiting loop ended.
enum class WaitOutcome { Session, Exit, Event };

// The end-of-call reason, first that applies.
const char* endOfCallReason(int32_t minutesLeft, bool passwordFailed, bool callerHungUp,
                            bool idleHangUp, bool sessionEnd);

// ANSI answers the cursor position request with ESC [ row ; col R.
bool isCursorPositionReport(const std::string& reply);

} // namespace zk
