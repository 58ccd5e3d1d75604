#pragma once

// The local keyboard: the terminal's key sequences decoded into PC key codes
// (an ASCII byte, or 0 followed by the scan code) in a keyboard buffer that
// the input routines read as they read the BIOS buffer.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string_view>

#include "platform/clock.h"

namespace zk {

struct KeyCode {
    uint8_t ascii = 0; // 0: an extended key, named by scan
    uint8_t scan = 0;

    bool extended() const { return ascii == 0; }
    bool operator==(const KeyCode&) const = default;
};

// PC scan codes of the extended keys.
namespace scan {
constexpr uint8_t ESCAPE = 0x01;
constexpr uint8_t BACKSPACE = 0x0E;
constexpr uint8_t TAB = 0x0F; // 0 then 0Fh: Shift+Tab
constexpr uint8_t ENTER = 0x1C;
constexpr uint8_t F1 = 0x3B; // F1..F10: 3Bh..44h
constexpr uint8_t F10 = 0x44;
constexpr uint8_t HOME = 0x47;
constexpr uint8_t UP = 0x48;
constexpr uint8_t PAGE_UP = 0x49;
constexpr uint8_t LEFT = 0x4B;
constexpr uint8_t RIGHT = 0x4D;
constexpr uint8_t END = 0x4F;
constexpr uint8_t DOWN = 0x50;
constexpr uint8_t PAGE_DOWN = 0x51;
constexpr uint8_t INSERT = 0x52;
constexpr uint8_t DELETE = 0x53;
constexpr uint8_t SHIFT_F1 = 0x54; // Shift+F1..F10: 54h..5Dh
constexpr uint8_t CTRL_F1 = 0x5E;  // Ctrl+F1..F10: 5Eh..67h
constexpr uint8_t CTRL_F10 = 0x67;
constexpr uint8_t ALT_F1 = 0x68; // Alt+F1..F10: 68h..71h
constexpr uint8_t CTRL_LEFT = 0x73;
constexpr uint8_t CTRL_RIGHT = 0x74;
constexpr uint8_t CTRL_END = 0x75;
constexpr uint8_t CTRL_PAGE_DOWN = 0x76;
constexpr uint8_t CTRL_HOME = 0x77;
constexpr uint8_t ALT_1 = 0x78; // Alt+1..9, 0: 78h..81h
constexpr uint8_t CTRL_PAGE_UP = 0x84;
constexpr uint8_t F11 = 0x85;
constexpr uint8_t F12 = 0x86;
constexpr uint8_t ALT_A = 0x1E;
constexpr uint8_t ALT_K = 0x25; // also the scan code of Ctrl+K
constexpr uint8_t ALT_L = 0x26;
constexpr uint8_t ALT_X = 0x2D;
} // namespace scan

// The scan code of a letter key (the Alt+letter code); 0 for other bytes.
uint8_t letterScanCode(uint8_t letter);
// The key of a typed byte: ASCII with the scan code of its key where known.
KeyCode asciiKey(uint8_t ch);

// The keyboard buffer the input routines read. readKey gives an ASCII key
// as its byte and an extended key as 0, then its scan code at the next call.
class Keyboard {
  public:
    static constexpr size_t CAPACITY = 64;

    virtual ~Keyboard() = default;

    bool keyPressed();
    // Waits through the clock until a key is there.
    uint8_t readKey();
    // The next whole key, if any, without waiting.
    bool takeKey(KeyCode& key);
    void discardKeys();
    // A descriptor the wait primitive can poll for keys; -1 when none.
    virtual int pollFd() const { return -1; }
    // Called with every key as it enters the buffer (the sysop's requests
    // are raised from here); the key stays in the buffer.
    void setKeyListener(std::function<void(KeyCode)> listener) { listener_ = std::move(listener); }

  protected:
    // Moves whatever the terminal has sent into the buffer; may wait for
    // the short ESC time-out, never longer.
    virtual void pump() = 0;
    // Blocks until input may have arrived or the deadline passed.
    virtual void waitForInput(int64_t deadlineMs) = 0;
    void pushKey(KeyCode key);

  private:
    std::deque<KeyCode> buffer_;
    int pendingScan_ = -1;
    std::function<void(KeyCode)> listener_;
};

// The keyboard of a node with no terminal: no key is ever pressed, and a
// wait for one simply waits out its deadline on the clock.
class NoKeyboard final : public Keyboard {
  public:
    explicit NoKeyboard(Clock& clock) : clock_(clock) {}

  protected:
    void pump() override {}
    void waitForInput(int64_t deadlineMs) override { clock_.wait({}, deadlineMs); }

  private:
    Clock& clock_;
};

// Turns the bytes a terminal sends into keys: ASCII and UTF-8 text (mapped to
// the PC character set through the glyph table), and the escape sequences
// of xterm, tmux/screen, rxvt and the Linux console.
class KeySequenceDecoder {
  public:
    // glyphs[b] is the Unicode character the PC shows for byte b.
    explicit KeySequenceDecoder(const std::array<char32_t, 256>& glyphs);

    // Feeds bytes; every key completed is passed to emit.
    void feed(std::span<const uint8_t> bytes, const std::function<void(KeyCode)>& emit);
    // True while an ESC or an unfinished sequence waits for more bytes.
    bool pending() const { return length_ > 0; }
    // No more bytes came in time: a lone ESC is the Esc key; an unfinished
    // sequence is given up (its ESC counts as the Esc key, the rest as text).
    void timeout(const std::function<void(KeyCode)>& emit);

  private:
    void feedByte(uint8_t b, const std::function<void(KeyCode)>& emit);
    // Tries to finish the sequence in seq_; true when it was consumed.
    bool resolve(const std::function<void(KeyCode)>& emit);
    void textByte(uint8_t b, const std::function<void(KeyCode)>& emit);

    std::array<std::pair<char32_t, uint8_t>, 256> reverse_{};
    std::array<uint8_t, 16> seq_{};
    int length_ = 0;
    char32_t utf8Value_ = 0;
    int utf8Remaining_ = 0;
};

// Milliseconds an ESC waits for the rest of a sequence.
constexpr int ESC_TIMEOUT_MS = 40;

// The keyboard of the sysop's terminal: reads the terminal descriptor (put
// in raw mode by HostTerminal) and decodes it.
class TerminalKeyboard final : public Keyboard {
  public:
    TerminalKeyboard(Clock& clock, int fd, const std::array<char32_t, 256>& glyphs);
    int pollFd() const override { return fd_; }
    bool endOfInput() const { return eof_; }

  protected:
    void pump() override;
    void waitForInput(int64_t deadlineMs) override;

  private:
    // Reads what is there without blocking; false when nothing was read.
    bool readAvailable();

    Clock& clock_;
    int fd_;
    KeySequenceDecoder decoder_;
    bool eof_ = false;
};

} // namespace zk
