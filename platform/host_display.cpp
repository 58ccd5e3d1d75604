/*
 * Compares the video memory with a copy of what the terminal shows and sends the difference as one
 * string of escape sequences. present() builds and writes a frame, flush() limits how often that
 * happens, and PresentingClock::wait() calls its present callback before it blocks and again when
 * a redraw is asked for. A generation number decides whether a frame is needed; fullRedraw_
 * overrides both that and the cell comparison. A resize also rebuilds the text that restores the
 * terminal.
 */
#include "platform/host_display.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace zk {

namespace {

// ANSI colour number of each PC colour 0..7.
constexpr int ANSI_OF_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Digits are made from the right and copied out backwards. v must not be negative: no digit would
// be written.
void appendNumber(std::string& out, int v) {
    char buf[12];
    int n = 0;
    if (v == 0) buf[n++] = '0';
    while (v > 0) {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    while (n > 0)
        out.push_back(buf[--n]);
}

// Writes three bytes at most, so cp must lie below 0x10000. U+2592 becomes E2 96 92.
int encodeUtf8(char32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
}

bool samePalette(const std::array<VideoMemory::Rgb, 16>& a,
                 const std::array<VideoMemory::Rgb, 16>& b) {
    for (size_t i = 0; i < 16; ++i)
        if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b) return false;
    return true;
}

// 0 hidden, 1 underline, 2 block, from the cursor's scan lines.
int cursorStyle(const VideoMemory& v) {
    if (v.cursorHidden()) return 0;
    const int start = v.cursorStart() & 0x1F;
    const int end = v.cursorEnd() & 0x1F;
    return (start > end || end - start >= 3) ? 2 : 1;
}

} // namespace

TerminalDisplayOptions TerminalDisplayOptions::fromEnvironment() {
    TerminalDisplayOptions o;
    const char* colorterm = std::getenv("COLORTERM");
    o.trueColour = colorterm && (std::strcmp(colorterm, "truecolor") == 0 ||
                                 std::strcmp(colorterm, "24bit") == 0);
    const char* term = std::getenv("TERM");
    o.linuxConsole = term && std::strncmp(term, "linux", 5) == 0;
    return o;
}

TerminalDisplay::TerminalDisplay(VideoMemory& video, Clock& clock, int outFd,
                                 const std::array<char32_t, 256>& glyphs,
                                 TerminalDisplayOptions options)
    : video_(video), clock_(clock), outFd_(outFd), options_(options) {
    for (size_t i = 0; i < 256; ++i) {
        char32_t cp = glyphs[i];
        if (cp < 0x20 || cp == 0x7F) cp = U' '; // never send a control to the terminal
        utf8Length_[i] = static_cast<uint8_t>(encodeUtf8(cp, utf8_[i].data()));
    }
    out_.reserve(64 * 1024);
    TerminalSize s = options_.fallbackSize;
    queryTerminalSize(outFd_, s);
    resize(s);
}

TerminalDisplay::~TerminalDisplay() {
    // The closing lines or a fatal message must stay on the terminal.
    try {
        // Writes nothing when the last screen is already shown. An exception leaving a destructor
        // would end the process, hence the catch.
        present();
    } catch (const std::exception&) {
        // A vanished terminal has nothing left to show.
    }
}

void TerminalDisplay::setSize(TerminalSize size) {
    sizeOverridden_ = true;
    resize(size);
}

// On 80x24, small_ is set and 23 rows are shown, with the notice on row 24; on 120x30 the picture
// stays at 80x25. What was drawn before cannot be relied on after a resize, so all cells are sent
// again.
void TerminalDisplay::resize(TerminalSize size) {
    size_ = size;
    small_ = size.columns < VideoMemory::COLUMNS || size.rows < VideoMemory::ROWS;
    shownColumns_ = std::min(size.columns, VideoMemory::COLUMNS);
    // A small terminal keeps its last row for the notice.
    shownRows_ = std::min(small_ ? size.rows - 1 : size.rows, VideoMemory::ROWS);
    if (shownRows_ < 0) shownRows_ = 0;
    fullRedraw_ = true;
    updateRestoreText();
}

void TerminalDisplay::updateRestoreText() {
    std::string t = "\x1b[0m\x1b[?25h";
    t += options_.linuxConsole ? "\x1b[?0c" : "\x1b[0 q";
    if (small_) {
        // The notice goes; the prompt comes on its row.
        appendMove(t, 1, size_.rows);
        t += "\x1b[2K";
    } else if (size_.rows > VideoMemory::ROWS) {
        appendMove(t, 1, VideoMemory::ROWS + 1);
    } else {
        // With exactly 25 rows there is no row below the picture; the line feed scrolls it up by
        // one to make room for the prompt.
        appendMove(t, 1, VideoMemory::ROWS);
        t += "\r\n";
    }
    restoreText_ = t;
    setTerminalRestoreText(restoreText_);
}

// Takes the column first, but the sequence wants the row first; both count from 1.
void TerminalDisplay::appendMove(std::string& out, int column, int row) {
    out += "\x1b[";
    appendNumber(out, row);
    out.push_back(';');
    appendNumber(out, column);
    out.push_back('H');
}

// Writes bare parameters; appendAttr supplies the "ESC [" and the "m". Attribute 0x1E, yellow on
// blue, gives "93" and "44", on the Linux console "1;33" and "44".
void TerminalDisplay::appendColour(std::string& out, int pcColour, bool background) {
    if (trueColourNow_) {
        const VideoMemory::Rgb c = video_.palette[static_cast<size_t>(pcColour & 15)];
        out += background ? "48;2;" : "38;2;";
        // Palette components run from 0 to 63: 42 becomes 170 and 63 becomes 255.
        appendNumber(out, c.r * 255 / 63);
        out.push_back(';');
        appendNumber(out, c.g * 255 / 63);
        out.push_back(';');
        appendNumber(out, c.b * 255 / 63);
        return;
    }
    const int ansi = ANSI_OF_PC[pcColour & 7];
    if (background) {
        appendNumber(out, 40 + ansi);
    } else if (pcColour & 8) {
        if (options_.linuxConsole) out += "1;";
        appendNumber(out, (options_.linuxConsole ? 30 : 90) + ansi);
    } else {
        appendNumber(out, 30 + ansi);
    }
}

void TerminalDisplay::appendAttr(std::string& out, uint8_t attr) {
    // The leading 0 clears bold and blink of the previous attribute, so no attribute depends on
    // the one before.
    out += "\x1b[0;";
    if (attr & 0x80) out += "5;";
    appendColour(out, attr & 0x0F, false);
    out.push_back(';');
    appendColour(out, (attr >> 4) & 0x07, true);
    out.push_back('m');
}

void TerminalDisplay::appendNotice(std::string& out) {
    if (!small_ || size_.rows < 1) return;
    std::string text = "Terminal " + std::to_string(size_.columns) + "x" +
                       std::to_string(size_.rows) + " is smaller than 80x25: showing " +
                       std::to_string(shownColumns_) + " columns and " +
                       std::to_string(shownRows_) + " rows";
    // The text is ASCII, so bytes equal columns. Cut to the width, it cannot wrap on the last row,
    // which would scroll the picture.
    if (static_cast<int>(text.size()) > size_.columns)
        text.resize(static_cast<size_t>(size_.columns));
    appendMove(out, 1, size_.rows);
    out += "\x1b[0;7m";
    out += text;
    out += "\x1b[0m\x1b[K";
}

void TerminalDisplay::appendCursor(std::string& out) {
    const int style = cursorStyle(video_);
    const int col = video_.cursorColumn();
    const int row = video_.cursorRow();
    const bool visible =
        style != 0 && col >= 1 && col <= shownColumns_ && row >= 1 && row <= shownRows_;
    const int wantStyle = visible ? style : 0;
    if (wantStyle != shownCursorStyle_) {
        if (wantStyle == 0) {
            out += "\x1b[?25l";
        } else {
            if (options_.linuxConsole)
                out += wantStyle == 2 ? "\x1b[?8c" : "\x1b[?2c";
            else
                out += wantStyle == 2 ? "\x1b[1 q" : "\x1b[3 q";
            out += "\x1b[?25h";
        }
        shownCursorStyle_ = wantStyle;
    }
    if (visible) appendMove(out, col, row);
    shownCursorColumn_ = col;
    shownCursorRow_ = row;
}

void TerminalDisplay::present() {
    // The resize is always taken, so a wait woken by it does not wake again.
    if (takeTerminalResized() && !sizeOverridden_) {
        TerminalSize s = size_;
        if (queryTerminalSize(outFd_, s)) resize(s);
    }
    // The palette is compared only past this point, so a palette change has to move the generation
    // to be noticed by itself.
    if (!fullRedraw_ && video_.generation() == drawnGeneration_) return;
    if (!samePalette(video_.palette, shownPalette_)) {
        shownPalette_ = video_.palette;
        trueColourNow_ =
            options_.trueColour && !samePalette(video_.palette, VideoMemory::defaultPalette());
        // Cells keep their attribute when the palette changes, yet their colour codes may differ,
        // and the cell comparison would miss that.
        fullRedraw_ = true;
    }
    std::string& out = out_;
    out.clear();
    // The cursor stays out of sight while cells are drawn.
    out += "\x1b[?25l";
    // Matches the hide just sent; with the old style kept, appendCursor would see no change and
    // leave the cursor hidden.
    shownCursorStyle_ = 0;
    if (fullRedraw_) out += "\x1b[0m\x1b[H\x1b[2J";

    const auto bytes = video_.bytes();
    // No attribute equals -1, so the first cell drawn sends its colours; the previous frame ended
    // with a reset.
    int lastAttr = -1;
    int atColumn = -1, atRow = -1; // where the terminal's cursor is now
    for (int row = 1; row <= shownRows_; ++row) {
        for (int col = 1; col <= shownColumns_; ++col) {
            const size_t n = static_cast<size_t>((row - 1) * VideoMemory::COLUMNS + (col - 1));
            const uint8_t ch = bytes[n * 2];
            const uint8_t attr = bytes[n * 2 + 1];
            const uint16_t cell = static_cast<uint16_t>(ch | (attr << 8));
            if (!fullRedraw_ && shown_[n] == cell) continue;
            shown_[n] = cell;
            // A run of neighbouring cells needs one move. After column 80 atColumn is 81, which
            // fits no cell, so the next row gets its own move and the terminal's wrapping is not
            // relied on.
            if (atRow != row || atColumn != col) appendMove(out, col, row);
            if (attr != lastAttr) {
                appendAttr(out, attr);
                lastAttr = attr;
            }
            out.append(utf8_[ch].data(), utf8Length_[ch]);
            atColumn = col + 1;
            atRow = row;
        }
    }
    if (fullRedraw_) appendNotice(out);
    out += "\x1b[0m";
    appendCursor(out);
    writeOut(out);
    fullRedraw_ = false;
    drawnGeneration_ = video_.generation();
    lastPresentMs_ = clock_.monotonicMs();
}

void TerminalDisplay::flush() {
    if (video_.generation() == drawnGeneration_ && !fullRedraw_) return;
    // Changes held back here wait for a later flush() or present(). The start value INT64_MIN / 2
    // lets the first flush() through without overflowing the subtraction.
    if (clock_.monotonicMs() - lastPresentMs_ < DISPLAY_FRAME_MS) return;
    present();
}

int PresentingClock::wait(std::span<pollfd> fds, int64_t deadlineMs) {
    for (;;) {
        if (present_) present_();
        const int redraw = redrawFd_ ? redrawFd_() : -1;
        if (redraw < 0) return base_.wait(fds, deadlineMs);
        // The caller's span cannot grow, so the redraw descriptor goes last in a copy, and the
        // results are copied back below.
        all_.assign(fds.begin(), fds.end());
        all_.push_back({redraw, POLLIN, 0});
        const int rc = base_.wait(all_, deadlineMs);
        int ready = 0;
        for (size_t i = 0; i < fds.size(); ++i) {
            fds[i].revents = all_[i].revents;
            if (fds[i].revents) ++ready;
        }
        if (ready > 0) return ready;
        const short seen = all_.back().revents;
        // Such a descriptor would report at once in each round and the loop would spin, so the
        // wait goes on without it.
        if ((seen & (POLLERR | POLLHUP | POLLNVAL)) && !(seen & POLLIN))
            return base_.wait(fds, deadlineMs); // a broken descriptor is no request
        // A resize also interrupts the wait by its signal: look at the
        // descriptor itself rather than at what the wait reported.
        pollfd own{redraw, POLLIN, 0};
        const bool resized = (seen & POLLIN) || ::poll(&own, 1, 0) > 0;
        // None of the caller's descriptors is ready, so a positive count turns into 0; a timeout
        // or an error passes through.
        if (!resized) return rc > 0 ? 0 : rc;
        // The deadline is absolute, so another round waits just the time left; once it has passed,
        // the resized screen is drawn and a timeout reported.
        if (deadlineMs != WAIT_FOREVER && base_.monotonicMs() >= deadlineMs) {
            if (present_) present_();
            return 0;
        }
    }
}

void TerminalDisplay::writeOut(const std::string& out) {
    const char* p = out.data();
    size_t left = out.size();
    // write may take a part of the frame; the rest follows in the next round.
    while (left > 0) {
        ssize_t w = ::write(outFd_, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            return; // a terminal that is gone cannot be drawn on
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
}

} // namespace zk
