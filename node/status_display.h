#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/log_sink.h"
#include "common/screen_draw.h"
#include "platform/text_window.h"

namespace zk {

// Where the waiting screen's two windows are.
constexpr int STATUS_LEFT = 44, STATUS_TOP = 6, STATUS_RIGHT = 76, STATUS_BOTTOM = 19;
constexpr int MODEM_LEFT = 8, MODEM_TOP = 11, MODEM_RIGHT = 36, MODEM_BOTTOM = 14;

struct StatusDisplayState {
    int statusColumn = 1; // statusCursor, inside the status window
    int statusRow = 1;
    bool statusLineOn = false;
    int sessionWindowBottom = 24;
    bool statusLineBlank = false;
    bool forceStatusRefresh = false;
    int32_t lastBarMinutes = -1;
};

// The waiting screen: shaded background, title, key help, the framed status
// and modem windows. Leaves the modem window as the active text window.
void drawWaitingScreen(ScreenDraw& draw, TextWindow& window, int nodeNumber,
                       std::string_view title);

// The waiting screen's clock: row 1, columns 71..78, "HH:MM:SS" in 78h.
void drawWaitingClock(VideoMemory& video, int hour, int minute, int second);

// A status message in the status window (scrolling when full) and the log;
// the modem window is active again afterwards, its cursor where it was.
void showStatus(StatusDisplayState& state, TextWindow& window, LogSink& log, std::string_view text);

// The status bar on row 25 during a call, redrawn when the time left changed
// or a refresh is forced; blanked once when it is switched off.
void refreshStatusLine(StatusDisplayState& state, VideoMemory& video, int32_t minutesLeft,
                       std::string_view userName, std::string_view securityLevel);
// Whether refreshStatusLine would draw anything: the minutes changed or a
// refresh was asked for. It runs for every character sent, so the texts it
// draws are not even looked up otherwise.
inline bool statusLineDue(const StatusDisplayState& state, int32_t minutesLeft) {
    return minutesLeft != state.lastBarMinutes || state.forceStatusRefresh;
}

// The twelve lines of the connect information screen, ANSI in CP437.
std::vector<std::string> connectScreenLines();

// Where a centred name starts in the connect screen's dotted field.
inline int sysopFieldColumn(size_t length) {
    return (25 - static_cast<int>(length)) / 2 + 48;
}
inline int boardFieldColumn(size_t length) {
    return (29 - static_cast<int>(length)) / 2 + 46;
}

} // namespace zk
