#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zk {

// n cells from `cell` on (raw cell bytes) get the characters ch[0..n) and attr.
[[gnu::always_inline]] inline void storeCellRun(uint8_t* cell, const uint8_t* ch, size_t n,
                                                uint8_t attr) {
#if defined(__SSE2__)
    // Characters interleaved with the attribute, eight cells a store; a short
    // tail is one more store that overlaps the one before it.
    if (n >= 8) {
        const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
        auto eight = [&](size_t i) {
            const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ch + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 2 * i), _mm_unpacklo_epi8(c, attrs));
        };
        size_t i = 0;
        for (; i + 8 <= n; i += 8)
            eight(i);
        if (i < n) eight(n - 8);
        return;
    }
#endif
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Four cells a word: the characters spread to every other byte, the
        // attribute in between.
        const uint64_t attrs = uint64_t{attr} * 0x0100010001000100u;
        auto four = [&](size_t at) {
            uint32_t chars;
            std::memcpy(&chars, ch + at, 4);
            uint64_t w = chars;
            w = (w | (w << 16)) & 0x0000FFFF0000FFFFu;
            w = (w | (w << 8)) & 0x00FF00FF00FF00FFu;
            w |= attrs;
            std::memcpy(cell + 2 * at, &w, 8);
        };
        for (; i + 4 <= n; i += 4)
            four(i);
        if (i < n && n >= 4) {
            four(n - 4);
            return;
        }
    }
    for (; i < n; ++i) {
        cell[2 * i] = ch[i];
        cell[2 * i + 1] = attr;
    }
}

// `cells` cells from p on (raw cell bytes) become ch in attr; four a store.
inline void fillCellBytes(uint8_t* p, int cells, uint8_t ch, uint8_t attr) {
    const uint64_t four = (uint64_t{ch} | (uint64_t{attr} << 8)) * 0x0001000100010001u;
    const size_t n = cells > 0 ? static_cast<size_t>(cells) : 0;
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 4 <= n; i += 4)
            std::memcpy(p + 2 * i, &four, 8);
    }
    for (uint8_t* q = p + 2 * i; i < n; ++i) {
        *q++ = ch;
        *q++ = attr;
    }
}

// The 80 x 25 text screen: 2000 cells of character byte then attribute byte,
// row-major, as PC video memory holds them (bytes()). Columns and rows count
// from 1. Every change moves `generation` on, so a display can tell when to
// redraw.
//
// Inside, rows 1..24 (the console's, above the status line) form a ring, so
// that scrolling them turns the ring instead of moving 23 rows; bytes() puts
// them back in order first, which costs one such move, only when the ring
// has turned since.
class VideoMemory {
  public:
    static constexpr int COLUMNS = 80;
    static constexpr int ROWS = 25;
    static constexpr int CELLS = COLUMNS * ROWS;
    static constexpr int BYTES = CELLS * 2;
    static constexpr int RING_ROWS = 24;

    VideoMemory() { clear(); }

    uint8_t charAt(int column, int row) const { return bytes_[offset(column, row)]; }
    uint8_t attrAt(int column, int row) const { return bytes_[offset(column, row) + 1]; }
    void put(int column, int row, uint8_t ch, uint8_t attr) {
        int o = offset(column, row);
        bytes_[o] = ch;
        bytes_[o + 1] = attr;
        ++generation_;
    }
    void putChar(int column, int row, uint8_t ch) {
        bytes_[offset(column, row)] = ch;
        ++generation_;
    }
    void putAttr(int column, int row, uint8_t attr) {
        bytes_[offset(column, row) + 1] = attr;
        ++generation_;
    }
    // Stores a cell at the cursor and moves the cursor one column right; the
    // caller has made sure that column is on the screen. One generation step
    // and no packed cursor store: a text run writes this once a byte, and
    // the cursor column is the only thing each byte waits for.
    void putAtCursorAndAdvance(uint8_t ch, uint8_t attr) {
        const int column = cursorColumn_;
        const int o = offset(column, cursorRow_);
        cursorColumn_ = column + 1;
        ++generation_;
        bytes_[o] = ch;
        bytes_[o + 1] = attr;
    }
    // The same for n cells of one attribute, all on the screen's row.
    void putRunAtCursorAndAdvance(const uint8_t* ch, size_t n, uint8_t attr) {
        putRun(cursorColumn_, cursorRow_, ch, n, attr);
        cursorColumn_ += static_cast<int>(n);
    }
    // n cells of one attribute from a column on, all on the screen's row;
    // the cursor does not move.
    [[gnu::always_inline]] void putRun(int column, int row, const uint8_t* ch, size_t n,
                                       uint8_t attr) {
        storeCellRun(bytes_.data() + offset(column, row), ch, n, attr);
        generation_ += n;
    }
    // count cells from a column on, all on the screen's row, become ch in attr.
    void fillRun(int column, int row, int count, uint8_t ch, uint8_t attr) {
        fillCellBytes(bytes_.data() + offset(column, row), count, ch, attr);
        ++generation_;
    }
    // Rows top..bottom (whole screen rows) move up one; the bottom one becomes
    // ch in attr. Rows 1..24, the console's, only turn the row ring.
    void scrollRowsUp(int top, int bottom, uint8_t ch, uint8_t attr);

    // Cell number n (0..1999), as the screen is addressed linearly.
    void putCell(int n, uint8_t ch, uint8_t attr) {
        put(n % COLUMNS + 1, n / COLUMNS + 1, ch, attr);
    }

    // Character 0 with attribute 7 everywhere.
    void clear();

    // The raw 4000 bytes; after writing through it, call touch().
    std::span<uint8_t, BYTES> bytes() {
        inOrder();
        return bytes_;
    }
    std::span<const uint8_t, BYTES> bytes() const {
        inOrder();
        return bytes_;
    }
    void touch() { ++generation_; }
    uint64_t generation() const { return generation_; }

    // Hardware cursor, screen coordinates.
    int cursorColumn() const { return cursorColumn_; }
    int cursorRow() const { return cursorRow_; }
    void setCursor(int column, int row) {
        cursorColumn_ = column;
        cursorRow_ = row;
        ++generation_;
    }
    // Cursor shape as scan lines; bit 5 of the start line hides it.
    uint8_t cursorStart() const { return cursorStart_; }
    uint8_t cursorEnd() const { return cursorEnd_; }
    void setCursorShape(uint8_t start, uint8_t end) {
        cursorStart_ = start;
        cursorEnd_ = end;
        ++generation_;
    }
    bool cursorHidden() const { return (cursorStart_ & 0x20) != 0; }

    // A monochrome adapter was "detected" (kept for the screens that ask).
    bool monochrome = false;

    // The 16-entry palette the installer fades; 6-bit VGA components.
    struct Rgb {
        uint8_t r, g, b;
    };
    std::array<Rgb, 16> palette = defaultPalette();
    static std::array<Rgb, 16> defaultPalette();

    // Keyboard lamps set by the console (bit 0 scroll, 1 num, 2 caps).
    uint8_t keyboardLamps = 0;

  private:
    // Where screen row `row` starts in bytes_: rows of the ring count from
    // its origin.
    int rowStart(int row) const {
        int r = row - 1;
        if (r < RING_ROWS) {
            r += ringOrigin_;
            if (r >= RING_ROWS) r -= RING_ROWS;
        }
        return r * COLUMNS * 2;
    }
    int offset(int column, int row) const { return rowStart(row) + (column - 1) * 2; }
    // The ring's rows back in screen order (origin 0).
    void inOrder() const {
        if (ringOrigin_ != 0) putRingInOrder();
    }
    void putRingInOrder() const;

    // Mutable: putting the ring in order changes no cell of the screen.
    mutable std::array<uint8_t, BYTES> bytes_{};
    mutable int ringOrigin_ = 0; // the stored row (0-based) that is screen row 1
    int cursorColumn_ = 1;
    int cursorRow_ = 1;
    uint8_t cursorStart_ = 6;
    uint8_t cursorEnd_ = 7;
    uint64_t generation_ = 0;
};

} // namespace zk
