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

// The 80 x 25 text screen: 2000 cells of character byte then attribute byte,
// row-major, as PC video memory holds them. Columns and rows count from 1.
// Every change moves `generation` on, so a display can tell when to redraw.
class VideoMemory {
  public:
    static constexpr int COLUMNS = 80;
    static constexpr int ROWS = 25;
    static constexpr int CELLS = COLUMNS * ROWS;
    static constexpr int BYTES = CELLS * 2;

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
    void putRun(int column, int row, const uint8_t* ch, size_t n, uint8_t attr) {
        uint8_t* cell = bytes_.data() + offset(column, row);
        generation_ += n;
#if defined(__SSE2__)
        // Characters interleaved with the attribute, eight cells a store; a
        // short tail is one more store that overlaps the one before it.
        if (n >= 8) {
            const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
            auto eight = [&](size_t i) {
                const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ch + i));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 2 * i),
                                 _mm_unpacklo_epi8(c, attrs));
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
            // Four cells a word: the characters spread to every other byte,
            // the attribute in between.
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
    // `cells` cells from p on (raw cell bytes, as bytes() gives them) become
    // ch in attr; four cells a store.
    static void fillCellBytes(uint8_t* p, int cells, uint8_t ch, uint8_t attr) {
        const uint64_t pair = uint64_t{ch} | (uint64_t{attr} << 8);
        const uint64_t four = pair * 0x0001000100010001u;
        int i = 0;
        if constexpr (std::endian::native == std::endian::little) {
            for (; i + 4 <= cells; i += 4)
                std::memcpy(p + 2 * i, &four, 8);
        }
        for (; i < cells; ++i) {
            p[2 * i] = ch;
            p[2 * i + 1] = attr;
        }
    }

    // Cell number n (0..1999), as the screen is addressed linearly.
    void putCell(int n, uint8_t ch, uint8_t attr) {
        bytes_[n * 2] = ch;
        bytes_[n * 2 + 1] = attr;
        ++generation_;
    }

    // Character 0 with attribute 7 everywhere.
    void clear();

    // The raw 4000 bytes; after writing through it, call touch().
    std::span<uint8_t, BYTES> bytes() {
        return bytes_;
    }
    std::span<const uint8_t, BYTES> bytes() const {
        return bytes_;
    }
    void touch() {
        ++generation_;
    }
    uint64_t generation() const {
        return generation_;
    }

    // Hardware cursor, screen coordinates.
    int cursorColumn() const {
        return cursorColumn_;
    }
    int cursorRow() const {
        return cursorRow_;
    }
    void setCursor(int column, int row) {
        cursorColumn_ = column;
        cursorRow_ = row;
        ++generation_;
    }
    // Cursor shape as scan lines; bit 5 of the start line hides it.
    uint8_t cursorStart() const {
        return cursorStart_;
    }
    uint8_t cursorEnd() const {
        return cursorEnd_;
    }
    void setCursorShape(uint8_t start, uint8_t end) {
        cursorStart_ = start;
        cursorEnd_ = end;
        ++generation_;
    }
    bool cursorHidden() const {
        return (cursorStart_ & 0x20) != 0;
    }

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
    static int offset(int column, int row) {
        return ((row - 1) * COLUMNS + (column - 1)) * 2;
    }

    std::array<uint8_t, BYTES> bytes_{};
    int cursorColumn_ = 1;
    int cursorRow_ = 1;
    uint8_t cursorStart_ = 6;
    uint8_t cursorEnd_ = 7;
    uint64_t generation_ = 0;
};

} // namespace zk
