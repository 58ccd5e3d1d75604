#pragma once

// The local console terminal: every byte shown to the caller is also fed
// here, and drawn on the sysop's screen as the caller sees it (ANSI, Avatar
// and the extended Avatar commands). The parser (comm/console_parser.h)
// decides what a byte means; this class carries it out on the screen.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "comm/console_parser.h"
#include "comm/console_screen.h"
#include "comm/console_state.h"
#include "platform/clock.h"
#include "platform/text_window.h"
#include "platform/video_memory.h"

namespace zk {

class Keyboard;

// Bytes a single repeat pattern may feed, with its nested patterns and
// character repeats, before the rest is dropped: nested patterns would
// otherwise let a few hundred bytes keep the node busy for ever. The largest
// pattern without nesting (255 bytes 255 times) stays well inside.
constexpr int32_t MAX_REPEAT_WORK = 1 << 18;
constexpr int MAX_REPEAT_DEPTH = 8;

class Console {
  public:
    Console(ConsoleState& state, VideoMemory& video, TextWindow& window, Clock& clock);

    // The keyboard whose buffer Avatar code 58 empties (none: nothing).
    void setKeyboard(Keyboard* keyboard) { keyboard_ = keyboard; }
    // Bytes one repeat pattern may feed (MAX_REPEAT_WORK unless set). The
    // fuzzers lower it: past a few screens more of the same bytes add only time.
    void setRepeatWork(int32_t bytes) { repeatWork_ = bytes; }
    // Called before a timed pause, so that the screen can be shown first.
    void setBeforePause(std::function<void()> hook) { beforePause_ = std::move(hook); }
    // The cursor shape found at start-up (taken from the video memory when
    // the console is made).
    void setStartCursorShape(uint8_t start, uint8_t end) {
        startCursorStart_ = start;
        startCursorEnd_ = end;
    }

    // The initial state; the text window becomes window 0 (rows 1..24).
    void resetConsole();
    // Interprets one byte; a sequence may be split over any number of calls.
    void consoleChar(uint8_t c) {
        if (state_.parserState == PARSER_NORMAL) {
            if (c >= 32) {
                if (!plainGlyph(c)) glyph(c);
                return;
            }
            if (c == 27) {
                startEscape(state_);
                return;
            }
        } else if (takeCsiByte(state_, c)) {
            return;
        }
        slowPath(c);
    }
    void consoleString(std::string_view bytes) {
        consoleBytes(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
    // The same as consoleChar for each byte; a stretch of text that fits
    // on the cursor's line goes into video memory in one piece, and a
    // control sequence wholly inside the span is taken at once.
    void consoleBytes(std::span<const uint8_t> bytes) {
        size_t i = 0;
        while (i < bytes.size()) {
            if (state_.parserState == PARSER_NORMAL) {
                bool stopped = false;
                const size_t taken = plainRun(bytes.subspan(i), stopped);
                i += taken;
                if (stopped) {
                    // A byte the plain state leaves to the parser, such as a
                    // sequence that goes on in the next run.
                    consoleChar(bytes[i++]);
                    continue;
                }
                if (taken > 0) continue;
                if (bytes[i] >= 32) {
                    const size_t n = plainGlyphs(bytes.subspan(i));
                    if (n > 0) {
                        i += n;
                        continue;
                    }
                } else if (bytes[i] == 27) {
                    // A whole control sequence in one step; one split
                    // between runs goes byte by byte.
                    CsiParams params;
                    const size_t n = takeWholeCsi(state_, bytes.subspan(i), params);
                    if (n > 0) {
                        i += n;
                        controlSequence(bytes[i - 1], params);
                        state_.paramBuffer.clear();
                        continue;
                    }
                }
            } else if (state_.parserState == PARSER_ESCAPE && state_.escapeKind == ESCAPE_CONTROL) {
                // A control sequence begun in an earlier run: its parameter
                // bytes, then its final, as consoleChar would take them;
                // anything else goes to consoleChar.
                while (i < bytes.size() && takeCsiByte(state_, bytes[i]))
                    ++i;
                if (i == bytes.size()) break;
                if (CSI_FINAL_BYTE[bytes[i]]) {
                    state_.parserState = PARSER_NORMAL;
                    controlSequence(bytes[i++]);
                    state_.paramBuffer.clear();
                    continue;
                }
            }
            consoleChar(bytes[i++]);
        }
    }

    ConsoleState& state() { return state_; }
    const ConsoleState& state() const { return state_; }
    // Cursor, window-relative (as the text window reports it).
    int cursorColumn() const { return window_.whereX(); }
    int cursorRow() const { return window_.whereY(); }

  private:
    void slowPath(uint8_t c);
    // The usual state of a display, taken with the cursor and attribute in
    // locals: no write mode, a horizontal text window that is the current
    // window, the cursor inside it. Text, CR, LF and whole control sequences
    // go here until a byte needs the general path; how many bytes were
    // taken. `stopped`: the state held and the byte after them is one for
    // consoleChar (otherwise the state may have changed, or was not this).
    size_t plainRun(std::span<const uint8_t> bytes, bool& stopped);
    // The common case of glyph(), inline: no write mode on, a horizontal
    // window, and room to the right of the cursor. False: not that case,
    // nothing was done.
    bool plainGlyph(uint8_t c) {
        const ConsoleState& s = state_;
        if (s.anyGlyphMode()) return false;
        const ConsoleWindow& w = s.windows[s.currentWindow];
        const int col = screenColumn();
        if (w.vertical || col >= w.right || col >= window_.right()) return false;
        video_.putAtCursorAndAdvance(c, s.textAttr);
        return true;
    }
    // plainGlyph for the bytes from the first up to the first control byte,
    // as many as fit to the right of the cursor; how many were drawn.
    size_t plainGlyphs(std::span<const uint8_t> bytes) {
        const ConsoleState& s = state_;
        if (s.anyGlyphMode()) return 0;
        const ConsoleWindow& w = s.windows[s.currentWindow];
        const int col = screenColumn();
        const int right = std::min<int>(w.right, window_.right());
        if (w.vertical || col >= right) return 0;
        const size_t room = std::min(static_cast<size_t>(right - col), bytes.size());
        const size_t n = textBytes(bytes.data(), room, bytes.size());
        video_.putRunAtCursorAndAdvance(bytes.data(), n, s.textAttr);
        return n;
    }
    // How many of the first `room` bytes come before the first control
    // byte (below 32); `avail` >= room bytes may be read. Sixteen at a time
    // where the bytes are there, else eight: a byte below 32 is the only one
    // whose top bit survives both "minus 32" and "not itself", and the lowest
    // such flag is exact (only a borrow out of it could flag a byte above).
    static size_t textBytes(const uint8_t* b, size_t room, size_t avail) {
        size_t n = 0;
#if defined(__SSE2__)
        const __m128i high = _mm_set1_epi8(static_cast<char>(0xE0));
        const __m128i zero = _mm_setzero_si128();
        for (; n < room && n + 16 <= avail; n += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + n));
            const unsigned control = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(x, high), zero)));
            if (control != 0) return std::min(room, n + std::countr_zero(control));
        }
        if (n >= room) return room;
#endif
        if constexpr (std::endian::native == std::endian::little) {
            constexpr uint64_t LOW = 0x2020202020202020u;
            constexpr uint64_t TOP = 0x8080808080808080u;
            for (; n + 8 <= room; n += 8) {
                uint64_t x;
                std::memcpy(&x, b + n, 8);
                const uint64_t flags = (x - LOW) & ~x & TOP;
                if (flags != 0) return n + static_cast<size_t>(std::countr_zero(flags) / 8);
            }
        }
        (void)avail;
        while (n < room && b[n] >= 32)
            ++n;
        return n;
    }
    void glyph(uint8_t c);
    void formFeed();
    void lineFeed();
    void carriageReturn();
    void controlSequence(uint8_t final) {
        controlSequence(final, parseCsiParams(state_.paramBuffer));
    }
    void controlSequence(uint8_t final, const CsiParams& p);
    void singleSequence(uint8_t final);
    void avatarCommand(uint8_t lastByte);
    void selectGraphics(const CsiParams& p);
    void setMode(int32_t mode, bool on);
    void repeatPattern(uint8_t count);
    void defineWindow(const ParamBuffer& b);
    void selectWindow(uint8_t number);
    void avatarReset();

    // Screen-coordinate helpers.
    ConsoleWindow& current() {
        return state_.windows[state_.currentWindow];
    }
    CellRect currentRect() {
        const ConsoleWindow& w = current();
        return CellRect{w.left, w.top, w.right, w.bottom}.intersect(WHOLE_SCREEN);
    }
    // An area given window-relative by Avatar parameter bytes, cut to the window.
    CellRect windowArea(int top, int left, int bottom, int right);
    int screenColumn() const {
        return video_.cursorColumn();
    }
    int screenRow() const {
        return video_.cursorRow();
    }
    void put(uint8_t c) {
        video_.put(screenColumn(), screenRow(), c, state_.textAttr);
    }
    // Relative moves through the text window: outside targets are ignored.
    void moveBy(int dx, int dy) {
        window_.gotoXY(window_.whereX() + dx, window_.whereY() + dy);
    }
    void setTextAttr(uint8_t a) {
        state_.textAttr = a;
        window_.attr = a;
    }
    TextWindow& textWindow() {
        window_.attr = state_.textAttr;
        return window_;
    }
    void applyColours();

    ConsoleState& state_;
    VideoMemory& video_;
    TextWindow& window_;
    Clock& clock_;
    Keyboard* keyboard_ = nullptr;
    std::function<void()> beforePause_;
    uint8_t startCursorStart_;
    uint8_t startCursorEnd_;
    int repeatDepth_ = 0;
    int32_t repeatBudget_ = 0;
    int32_t repeatWork_ = MAX_REPEAT_WORK;
    // plainRun's control-sequence fields, kept fresh between sequences
    // (clearing only what a sequence set is cheaper than a new one).
    CsiParams csiParams_;
};

} // namespace zk
