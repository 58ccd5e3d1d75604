#pragma once

// The host display: draws the video memory on the sysop's terminal (xterm,
// tmux, the Linux console). CP437 is shown as Unicode, the 16 PC colours as
// the terminal's 16 colours (or as true colour while the palette is changed),
// blink as blink, and the cursor with its shape. Only cells that changed since
// the last drawing are sent.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/host_terminal.h"
#include "platform/video_memory.h"

namespace zk {

// What the node draws on: the terminal, or nothing at all (headless).
class Display {
  public:
    virtual ~Display() = default;
    // Shows the screen now (at the safe points: waiting for a key, a pause,
    // the end of the program).
    virtual void present() = 0;
    // During long output: shows the screen at most about 30 times a second.
    virtual void flush() = 0;
    // A descriptor that becomes readable when the screen must be drawn anew
    // (the terminal was resized); present() takes what it signals. -1: none.
    virtual int redrawFd() const { return -1; }
    // The terminal shows something else now (a child program ran on it):
    // the next present() draws every cell.
    virtual void redrawAll() {}
};

// A clock that shows the screen before every wait, so the sysop sees all
// that was drawn before the node blocks, and that shows it again at once
// when the terminal is resized while the wait goes on. An idle wait costs
// nothing: present() sends only what changed.
class PresentingClock final : public Clock {
  public:
    // present shows the screen; redrawFd gives the descriptor that asks for a
    // redraw (-1 for none), read anew at every wait.
    PresentingClock(Clock& base, std::function<void()> present, std::function<int()> redrawFd)
        : base_(base), present_(std::move(present)), redrawFd_(std::move(redrawFd)) {}

    DateTime now() const override { return base_.now(); }
    int64_t monotonicMs() const override { return base_.monotonicMs(); }
    // Returns as the base clock does: the ready descriptors among fds, or 0.
    int wait(std::span<pollfd> fds, int64_t deadlineMs) override;

  private:
    Clock& base_;
    std::function<void()> present_;
    std::function<int()> redrawFd_;
    std::vector<pollfd> all_; // reused
};

class HeadlessDisplay final : public Display {
  public:
    void present() override {}
    void flush() override {}
};

struct TerminalDisplayOptions {
    // Colours of a changed palette as 24-bit colour (COLORTERM says so).
    bool trueColour = false;
    // The Linux console: bright foregrounds as bold plus colour, and its own
    // cursor-shape codes.
    bool linuxConsole = false;
    // The size used when the output is no terminal (tests).
    TerminalSize fallbackSize{80, 25};

    static TerminalDisplayOptions fromEnvironment();
};

constexpr int64_t DISPLAY_FRAME_MS = 33;

class TerminalDisplay final : public Display {
  public:
    // glyphs[b] is the Unicode character of byte b.
    TerminalDisplay(VideoMemory& video, Clock& clock, int outFd,
                    const std::array<char32_t, 256>& glyphs,
                    TerminalDisplayOptions options = TerminalDisplayOptions::fromEnvironment());
    // Draws the last screen once more, so that it stays in the terminal.
    ~TerminalDisplay() override;

    void present() override;
    void flush() override;
    int redrawFd() const override { return terminalResizeFd(); }
    void redrawAll() override { fullRedraw_ = true; }

    // Tests: the terminal size to assume from now on (as if resized).
    void setSize(TerminalSize size);
    // What the display believes the terminal shows (rows and columns drawn).
    int shownColumns() const { return shownColumns_; }
    int shownRows() const { return shownRows_; }
    bool smallTerminal() const { return small_; }

  private:
    void resize(TerminalSize size);
    void appendAttr(std::string& out, uint8_t attr);
    void appendColour(std::string& out, int pcColour, bool background);
    void appendMove(std::string& out, int column, int row);
    void appendCursor(std::string& out);
    void appendNotice(std::string& out);
    void writeOut(const std::string& out);
    void updateRestoreText();

    VideoMemory& video_;
    Clock& clock_;
    int outFd_;
    TerminalDisplayOptions options_;
    std::array<std::array<char, 4>, 256> utf8_{};
    std::array<uint8_t, 256> utf8Length_{};

    TerminalSize size_{};
    bool sizeOverridden_ = false;
    int shownColumns_ = 0;
    int shownRows_ = 0;
    bool small_ = false;
    bool fullRedraw_ = true;

    // What the terminal shows: character and attribute per cell.
    std::array<uint16_t, VideoMemory::CELLS> shown_{};
    std::array<VideoMemory::Rgb, 16> shownPalette_ = VideoMemory::defaultPalette();
    bool trueColourNow_ = false;
    int shownCursorColumn_ = -1, shownCursorRow_ = -1;
    int shownCursorStyle_ = -1; // 0 hidden, 1 underline, 2 block
    uint64_t drawnGeneration_ = UINT64_MAX;
    int64_t lastPresentMs_ = INT64_MIN / 2;
    std::string out_; // reused frame buffer
    std::string restoreText_;
};

} // namespace zk
