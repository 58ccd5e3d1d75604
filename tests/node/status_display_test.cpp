/*
 * Checks what the node draws on its local screen, and the lines and columns of the connect screen,
 * with no terminal involved. The drawing functions fill a VideoMemory with characters and colours,
 * and the tests read the cells back, counting columns and rows from 1. A StatusDisplayState
 * carries over from call to call where the next message goes and whether the status line needs
 * drawing again, so the order of the calls within a test matters.
 */
#include "node/status_display.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

// Both ends are included. The row comes first here, but charAt takes the column first.
std::string text(const VideoMemory& v, int row, int from, int to) {
    std::string s;
    for (int c = from; c <= to; ++c)
        s += static_cast<char>(v.charAt(c, row));
    return s;
}

TEST(WaitingScreen, Layout) {
    VideoMemory v;
    TextWindow w(v);
    ScreenDraw d(v);
    drawWaitingScreen(d, w, 2, "Zelkor V2.05");
    EXPECT_EQ(v.charAt(1, 2), 178);
    EXPECT_EQ(v.attrAt(1, 2), 0x78);
    EXPECT_EQ(text(v, 1, 35, 46), "Zelkor V2.05"); // (80 - 12) div 2 blanks before it
    EXPECT_EQ(v.attrAt(35, 1), 0x7F);
    EXPECT_EQ(text(v, 25, 1, 35), "Alt-L Local Alt-X Exit Alt-A Answer");
    // 218 and 217 are the top left and bottom right corners in CP437, so the frame spans columns
    // 43 to 77 and rows 5 to 20. Its inside is 44 to 76 by 6 to 19, and the shadow falls in column
    // 78.
    EXPECT_EQ(v.charAt(43, 5), 218);
    EXPECT_EQ(v.charAt(77, 20), 217);
    EXPECT_NE(text(v, 5, 43, 77).find(" NODE #2 STATUS "), std::string::npos);
    EXPECT_EQ(v.attrAt(44, 6), 0x0F);
    EXPECT_EQ(v.attrAt(76, 19), 0x0F);
    EXPECT_EQ(v.attrAt(78, 6), 0x08); // shadow
    EXPECT_EQ(v.charAt(7, 10), 218);
    EXPECT_EQ(v.charAt(37, 15), 217);
    EXPECT_NE(text(v, 10, 7, 37).find(" WAITING "), std::string::npos);
    // The text window is left set to the inside of the second frame (columns 7 to 37, rows 10 to
    // 15), so later modem text stays within it.
    EXPECT_EQ(w.left(), 8);
    EXPECT_EQ(w.bottom(), 14);
    drawWaitingClock(v, 9, 4, 3);
    EXPECT_EQ(text(v, 1, 71, 78), "09:04:03");
    EXPECT_EQ(v.attrAt(78, 1), 0x78);
}

TEST(StatusWindow, MessagesScrollAndContinueWhereTheyEnded) {
    VideoMemory v;
    TextWindow w(v);
    ScreenDraw d(v);
    drawWaitingScreen(d, w, 1, "Zelkor V2.05");
    w.write("ATZ");
    StatusDisplayState s;
    RecordingLog log;
    // The window has 14 rows, 6 to 19, and the cursor goes to a new row after each message. That
    // leaves 13 messages in view: of 0 to 15, numbers 3 to 15 on rows 6 to 18.
    for (int i = 0; i < 16; ++i)
        showStatus(s, w, log, "Message " + std::to_string(i));
    EXPECT_EQ(log.lines.size(), 16u);
    EXPECT_EQ(text(v, 19, 44, 53), "          "); // the cursor row after the last line
    EXPECT_EQ(text(v, 18, 44, 53), "Message 15");
    EXPECT_EQ(text(v, 6, 44, 52), "Message 3");
    EXPECT_EQ(s.statusRow, 14);
    // The modem window is back, its cursor after "ATZ".
    EXPECT_EQ(w.left(), 8);
    // The position counts from the window's own corner: three characters written, so the cursor is
    // in column 4.
    EXPECT_EQ(w.whereX(), 4);
    EXPECT_EQ(w.whereY(), 1);
}

TEST(StatusLine, BarAndItsBlanking) {
    VideoMemory v;
    StatusDisplayState s;
    s.statusLineOn = true;
    s.forceStatusRefresh = true;
    refreshStatusLine(s, v, 57, "Abcdefghij Klmnopqrs", "10");
    std::string bar = text(v, 25, 1, 79);
    // rfind with position 0 can only match at the start, so this tests how the bar begins.
    EXPECT_EQ(bar.rfind("\xFEUser:Abcdefghij Klmnopqrs \xFESec:10 \xFETime left:57", 0), 0u);
    EXPECT_EQ(bar.back(), ' ');
    EXPECT_EQ(v.attrAt(1, 25), 0x70);
    // A marker in the first cell: any redraw would overwrite it.
    v.put(1, 25, 'x', 0x70);
    // The name differs from the last call but the time is still 57, so a new name alone does not
    // cause a redraw. The forced refresh has also been used up.
    refreshStatusLine(s, v, 57, "A", "10"); // unchanged time: nothing drawn
    EXPECT_EQ(v.charAt(1, 25), 'x');
    s.statusLineOn = false;
    s.forceStatusRefresh = true;
    refreshStatusLine(s, v, 57, "A", "10");
    EXPECT_EQ(text(v, 25, 1, 80), std::string(80, ' '));
    EXPECT_EQ(v.attrAt(1, 25), 0x07);
    v.put(1, 25, 'y', 0x07);
    refreshStatusLine(s, v, 56, "A", "10"); // blanked once only
    EXPECT_EQ(v.charAt(1, 25), 'y');
    s.statusLineOn = true;
    // Turned on again, the line is drawn without being forced.
    refreshStatusLine(s, v, 55, "A", "10");
    EXPECT_EQ(v.charAt(1, 25), 0xFE);
}

TEST(ConnectScreen, TwelveLinesAndFieldColumns) {
    auto lines = connectScreenLines();
    ASSERT_EQ(lines.size(), 12u);
    for (const auto& l : lines)
        EXPECT_EQ(l.substr(l.size() - 2), "\r\n");
    EXPECT_EQ(lines[1], "\x1b[26C\x1b[0;1mZelkor Professional 2.05\r\n");
    // The three results fit 60 - length div 2, which centres a field on column 60: 60 - 12 = 48,
    // 60 - 14 = 46 and 60 - 4 = 56.
    EXPECT_EQ(sysopFieldColumn(25), 48);
    EXPECT_EQ(boardFieldColumn(29), 46);
    EXPECT_EQ(sysopFieldColumn(8), 56);
}

} // namespace
} // namespace zk
