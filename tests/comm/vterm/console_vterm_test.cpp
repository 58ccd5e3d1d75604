// Generated streams from the part of ANSI where the console and libvterm
// must agree (colours, cursor moves inside the window, erase in line, clear
// screen, CR and LF, text that does not reach column 80), fed to both; every
// cell, colour and the cursor must then be the same.

#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <string>

#include "comm/console.h"
#include "tests/support/fake_clock.h"

namespace zk {
namespace {

// The reference screen has the same 24 rows as the comparison loop below, so every cell compared
// exists in both.
constexpr int ROWS = 24;
constexpr int COLS = 80;
// Indexed by ANSI colour number, giving the PC one: the two orders swap red with blue and yellow
// with cyan, so ANSI 1 becomes 4 and ANSI 6 becomes 3.
constexpr int PC_OF_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Wraps one libvterm terminal as the yardstick. The instance owns the terminal, so copying is
// deleted: two copies would free it twice.
class Reference {
  public:
    Reference() : vt_(vterm_new(ROWS, COLS)) {
        vterm_set_utf8(vt_, 0);
        screen_ = vterm_obtain_screen(vt_);
        // libvterm wants the screen reset before its first use; the 1 asks for a hard reset.
        vterm_screen_reset(screen_, 1);
    }
    ~Reference() { vterm_free(vt_); }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
    // Takes 1-based positions as the console's video memory does, and libvterm counts from 0, so
    // cell(1, 1) reads its row 0, column 0.
    VTermScreenCell cell(int column, int row) const {
        VTermScreenCell c;
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
        return c;
    }
    // Stays 0-based, unlike cell(); the caller adds 1 before comparing.
    VTermPos cursor() const {
        VTermPos p;
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
        return p;
    }

  private:
    VTerm* vt_;
    // Belongs to vt_ and goes with it, so the destructor frees only the terminal.
    VTermScreen* screen_;
};

// The PC attribute a libvterm cell stands for.
int attrOf(const VTermScreenCell& c) {
    // Default colours stand for grey on black, attribute 7. Bold sets bit 3 and blink bit 7:
    // blinking bold red on blue is 4 | 8 | 1 << 4 | 0x80, or 0x9C.
    int fg = 7, bg = 0;
    if (VTERM_COLOR_IS_INDEXED(&c.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&c.fg))
        fg = PC_OF_ANSI[c.fg.indexed.idx & 7];
    if (VTERM_COLOR_IS_INDEXED(&c.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&c.bg))
        bg = PC_OF_ANSI[c.bg.indexed.idx & 7];
    if (c.attrs.bold) fg |= 8;
    return fg | (bg << 4) | (c.attrs.blink ? 0x80 : 0);
}

// Writes random tokens, each one chosen with the console's cursor in view so
// that it stays in the agreed subset.
class StreamMaker {
  public:
    explicit StreamMaker(uint32_t seed) : rng_(seed) {}

    std::string next(int column, int row) {
        switch (pick(0, 9)) {
        case 0:
        case 1:
        case 2: { // text, never reaching column 80
            // From column 70 at most 9 characters go out, which leaves the cursor on 79; at 79
            // there is no room, and a CR gets the stream moving again.
            const int room = 79 - column;
            if (room <= 0) return "\r";
            std::string s;
            const int n = pick(1, std::min(room, 12));
            for (int i = 0; i < n; ++i)
                s += static_cast<char>(pick(33, 126));
            return s;
        }
        case 3: { // colours
            static const int CODES[] = {0,  1,  5,  30, 31, 32, 33, 34, 35, 36,
                                        37, 40, 41, 42, 43, 44, 45, 46, 47};
            std::string s = "\x1b[";
            // With no codes the token is a bare ESC[m, which both sides must treat as a reset.
            const int n = pick(0, 3);
            for (int i = 0; i < n; ++i) {
                if (i) s += ';';
                s += std::to_string(CODES[pick(0, 18)]);
            }
            return s + "m";
        }
        case 4: // cursor position
            return "\x1b[" + std::to_string(pick(1, ROWS)) + ";" + std::to_string(pick(1, 79)) +
                   "H";
        case 5: { // relative moves that stay inside
            switch (pick(0, 3)) {
            // At an edge the range would be empty (pick(1, 0) on row 1), which the distribution
            // does not allow, so the token is empty instead.
            case 0: return row > 1 ? "\x1b[" + std::to_string(pick(1, row - 1)) + "A" : "";
            case 1: return row < ROWS ? "\x1b[" + std::to_string(pick(1, ROWS - row)) + "B" : "";
            case 2: return column < 79 ? "\x1b[" + std::to_string(pick(1, 79 - column)) + "C" : "";
            default: return column > 1 ? "\x1b[" + std::to_string(pick(1, column - 1)) + "D" : "";
            }
        }
        case 6: { // erase in line
            static const char* EL[] = {"\x1b[K", "\x1b[0K", "\x1b[1K", "\x1b[2K"};
            return EL[pick(0, 3)];
        }
        // The home after the clear puts both cursors in the same place, whether or not clearing
        // moved them.
        case 7: return pick(0, 4) == 0 ? "\x1b[2J\x1b[H" : "\r";
        case 8: return "\r\n";
        // A space is held back at column 79, since it would carry the cursor to 80.
        default: return pick(0, 1) || column >= 79 ? "\n" : " ";
        }
    }

  private:
    // Both ends are included. The distribution's algorithm is left to the standard library, so a
    // seed repeats its stream only with the same one.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    std::mt19937 rng_;
};

std::string describe(const std::string& bytes) {
    std::string s;
    for (unsigned char c : bytes)
        s += c == 27 ? std::string("\\e") : c < 32 ? "\\x" + std::to_string(c) : std::string(1, c);
    return s;
}

TEST(ConsoleAgainstVterm, SeededStreamsAgree) {
    constexpr int STREAMS = 3000;
    constexpr int TOKENS = 60;
    for (uint32_t seed = 1; seed <= STREAMS; ++seed) {
        // Everything is built afresh for each seed, so a failing seed can be rerun alone.
        VideoMemory video;
        TextWindow window(video);
        FakeClock clock;
        ConsoleState state;
        Console console(state, video, window, clock);
        console.resetConsole();
        Reference ref;
        StreamMaker maker(seed);
        std::string all;
        for (int t = 0; t < TOKENS; ++t) {
            // The position comes from the console, not the reference. The two are compared only
            // after the last token, so a failure prints the whole stream.
            std::string token = maker.next(video.cursorColumn(), video.cursorRow());
            console.consoleString(token);
            ref.feed(token);
            all += token;
        }
        const VTermPos cur = ref.cursor();
        ASSERT_EQ(video.cursorColumn(), cur.col + 1) << "seed " << seed << ": " << describe(all);
        ASSERT_EQ(video.cursorRow(), cur.row + 1) << "seed " << seed << ": " << describe(all);
        for (int row = 1; row <= ROWS; ++row) {
            for (int col = 1; col <= COLS; ++col) {
                const VTermScreenCell c = ref.cell(col, row);
                // libvterm reports 0 for a cell holding no character; here and on the console's
                // side that counts as a space.
                const uint32_t refChar = c.chars[0] == 0 ? ' ' : c.chars[0];
                const uint8_t ours = video.charAt(col, row) == 0 ? ' ' : video.charAt(col, row);
                ASSERT_EQ(ours, refChar)
                    << "seed " << seed << " at " << col << "," << row << ": " << describe(all);
                // Blank cells are checked too, so the colours an erase leaves behind must match as
                // well.
                ASSERT_EQ(video.attrAt(col, row), attrOf(c))
                    << "seed " << seed << " at " << col << "," << row << ": " << describe(all);
            }
        }
    }
}

} // namespace
} // namespace zk
