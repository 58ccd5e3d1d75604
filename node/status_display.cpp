/*
 * Draws the node's own screen: the waiting screen with its two windows, the messages and clock on
 * it, and the bar on row 25 during a call. One TextWindow serves both windows; the modem window is
 * the active one, and showStatus borrows the TextWindow for a message and hands it back. The
 * status window's cursor is therefore kept in StatusDisplayState between messages. The clock and
 * the bar write cells straight to video memory and leave the text cursor alone. connectScreenLines
 * draws nothing and just returns its strings.
 */
#include "node/status_display.h"

#include "common/strings.h"

namespace zk {

namespace {

// n must not be negative: cast to size_t it would become a huge length and std::string would
// throw.
std::string rep(uint8_t ch, int n) {
    return std::string(static_cast<size_t>(n), static_cast<char>(ch));
}
std::string ch(uint8_t c) {
    return std::string(1, static_cast<char>(c));
}

// The credit line, kept scrambled as the product's other credit texts are.
const std::vector<uint16_t>& creditWords() {
    static const std::vector<uint16_t> words = encodeStored("Copyright (c) the Zelkor developers");
    return words;
}

} // namespace

void drawWaitingScreen(ScreenDraw& draw, TextWindow& window, int nodeNumber,
                       std::string_view title) {
    draw.fillArea(1, 1, 80, 25, 8, 7, 178);
    draw.fillArea(1, 1, 80, 1, 15, 7, ' ');
    draw.setTextColours(15, 7);
    // Centred over 80 columns: a title of 20 characters starts at 1 + 60 / 2 = column 31.
    draw.writeAt(1 + (80 - static_cast<int>(title.size())) / 2, 1, title);
    draw.setTextColours(0, 7);
    // 35 characters of key help and 45 spaces make 80, so the whole row takes the colours set
    // above.
    draw.writeAt(1, 25, std::string("Alt-L Local Alt-X Exit Alt-A Answer") + std::string(45, ' '));
    draw.drawBox(43, 5, 34, 15, 0, 7, 1, "NODE #" + intToStr(nodeNumber) + " STATUS", true);
    draw.fillArea(STATUS_LEFT, STATUS_TOP, STATUS_RIGHT, STATUS_BOTTOM, 15, 0, ' ');
    draw.drawBox(7, 10, 30, 5, 0, 7, 1, "WAITING", true);
    draw.fillArea(MODEM_LEFT, MODEM_TOP, MODEM_RIGHT, MODEM_BOTTOM, 15, 0, ' ');
    window.define(MODEM_LEFT, MODEM_TOP, MODEM_RIGHT, MODEM_BOTTOM);
    window.setColours(15, 0);
}

void drawWaitingClock(VideoMemory& video, int hour, int minute, int second) {
    const int parts[3] = {hour, minute, second};
    int col = 71;
    for (int i = 0; i < 3; ++i) {
        // Minute 7 gives '0' from 7 / 10 % 10 and '7' from 7 % 10, so the clock keeps its eight
        // columns.
        video.put(col++, 1, static_cast<uint8_t>('0' + parts[i] / 10 % 10), 0x78);
        video.put(col++, 1, static_cast<uint8_t>('0' + parts[i] % 10), 0x78);
        if (i < 2) video.put(col++, 1, ':', 0x78);
    }
}

// The modem window must be active on entry: the cursor saved here is put back after that window's
// bounds are set again.
void showStatus(StatusDisplayState& state, TextWindow& window, LogSink& log,
                std::string_view text) {
    const int modemX = window.whereX();
    const int modemY = window.whereY();
    const uint8_t modemAttr = window.attr;
    window.define(STATUS_LEFT, STATUS_TOP, STATUS_RIGHT, STATUS_BOTTOM);
    window.setColours(15, 0);
    window.gotoXY(state.statusColumn, state.statusRow);
    window.writeLine(text);
    log.writeLog(text);
    // Read back after the write, so the next message goes on below this one even when the window
    // has scrolled.
    state.statusColumn = window.whereX();
    state.statusRow = window.whereY();
    window.define(MODEM_LEFT, MODEM_TOP, MODEM_RIGHT, MODEM_BOTTOM);
    window.attr = modemAttr;
    window.gotoXY(modemX, modemY);
}

void refreshStatusLine(StatusDisplayState& state, VideoMemory& video, int32_t minutesLeft,
                       std::string_view userName, std::string_view securityLevel) {
    if (!statusLineDue(state, minutesLeft)) return;
    std::string bar;
    uint8_t attr = 0x70;
    if (state.statusLineOn) {
        bar = ch(254) + "User:" + std::string(userName) + " " + ch(254) +
              "Sec:" + std::string(securityLevel) + " " + ch(254) +
              "Time left:" + intToStr(minutesLeft);
        // The padding wipes what a longer bar left behind, as when 100 minutes become 99. A text
        // of more than 80 characters is cut by the loop below.
        if (bar.size() < 79) bar.resize(79, ' ');
        state.statusLineBlank = false;
    } else if (!state.statusLineBlank) {
        // Once blank, the row is not written again while the bar stays off, since the session
        // window may then reach down to row 25.
        bar = std::string(80, ' ');
        attr = 0x07;
        state.statusLineBlank = true;
    }
    for (size_t i = 0; i < bar.size() && i < 80; ++i)
        video.put(static_cast<int>(i) + 1, 25, static_cast<uint8_t>(bar[i]), attr);
    state.forceStatusRefresh = false;
    // Noted even when the bar is off and nothing was drawn, or statusLineDue would stay true for
    // every character sent.
    state.lastBarMinutes = minutesLeft;
}

// Each row of the frame is indented by 3 and is 74 columns wide: 34 + 1 + 37 between two borders.
// Changing a text means changing the fill or the cursor move beside it by as much.
std::vector<std::string> connectScreenLines() {
    const std::string b3 = "   ";
    std::vector<std::string> l;
    l.push_back("\x1b[40m\x1b[2J\x1b[40m\r\n");
    l.push_back("\x1b[26C\x1b[0;1mZelkor Professional 2.05\r\n");
    l.push_back("\x1b[23C\x1b[0m" + decodeStored(creditWords()) + "\r\n");
    l.push_back(b3 + "\x1b[1m" + ch(218) + rep(196, 34) + ch(194) + rep(196, 37) + ch(191) +
                "\r\n");
    l.push_back(b3 + ch(179) + " \x1b[0m" + rep(196, 10) + " Detection " + rep(196, 11) +
                " \x1b[1m" + ch(179) + " \x1b[0m" + rep(196, 11) + " Information " + rep(196, 11) +
                " \x1b[1m" + ch(179) + "\r\n");
    // The left cell is 3 + 11 + 20 = 34 columns. The divider is then at column 39 and the dots
    // start at 48, the base that sysopFieldColumn adds.
    l.push_back(b3 + ch(179) + " " + ch(254) +
                " \x1b[30mAnsi\x1b[0m/\x1b[1;30mAvatar\x1b[20C\x1b[37m" + ch(179) +
                "  Sysop \x1b[0m" + rep(250, 25) + "    \x1b[1m" + ch(179) + "\r\n");
    // Here the dots start at column 46, as boardFieldColumn expects.
    l.push_back(b3 + ch(179) + " " + ch(254) +
                " \x1b[30mDesqView\x1b[0m/\x1b[1;30mWindows \x1b[14C\x1b[0;1m" + ch(179) +
                "  BBS \x1b[0m" + rep(250, 29) + "  \x1b[1m" + ch(179) + "\r\n");
    l.push_back(b3 + ch(179) + " \x1b[0m" + rep(196, 32) + " \x1b[1m" + ch(179) + " \x1b[0m" +
                rep(196, 35) + " \x1b[1m" + ch(179) + "\r\n");
    l.push_back(b3 + ch(195) + rep(196, 34) + ch(193) + rep(196, 37) + ch(180) + "\r\n");
    l.push_back(b3 + ch(179) + "\x1b[72C" + ch(179) + "\r\n");
    l.push_back(b3 + ch(192) + rep(196, 72) + ch(217) + "\r\n");
    l.push_back("\x1b[0m\r\n");
    return l;
}

} // namespace zk
