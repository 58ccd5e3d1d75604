#pragma once

// The title screen's two scrolling texts. On DOS a timer-tick handler moved
// them; here the ticks are counted on the clock, and every wait of the
// installer (for a key, a pause) is cut at the ticks so that the texts move
// on at the same speed while it waits.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/video_memory.h"

namespace zk {

struct MarqueeLine {
    std::string text;
    uint16_t column = 1;
    uint16_t row = 1;
    uint16_t width = 1;
    uint16_t position = 1; // 1-based index into text
};

// Across a window from left to right.
constexpr std::array<uint8_t, 5> MARQUEE_SHADES = {8, 7, 15, 7, 8};

// Timer ticks a second, as the PC's timer gave them (1193182 / 65536).
constexpr double TICKS_PER_SECOND = 1193182.0 / 65536.0;
// The texts move one character every second tick.
constexpr int MARQUEE_TICKS_PER_STEP = 2;

// The handler's state: the lines and the tick counter.
class Marquees {
  public:
    void add(MarqueeLine line) { lines_.push_back(std::move(line)); }
    // One timer tick: every second one moves every line on by a character
    // and draws its window.
    void tick(VideoMemory& video);
    // Draws every window as it stands.
    void draw(VideoMemory& video) const;
    std::span<const MarqueeLine> lines() const { return lines_; }

  private:
    std::vector<MarqueeLine> lines_;
    int ticks_ = 0;
};

// A clock whose waits run the timer ticks that fall into them: a wait is
// cut at each tick, the tick's work runs (then the screen is shown), and
// the wait goes on to its own deadline or a ready descriptor.
class TickingClock final : public Clock {
  public:
    explicit TickingClock(Clock& base) : base_(base) {}

    DateTime now() const override { return base_.now(); }
    int64_t monotonicMs() const override { return base_.monotonicMs(); }
    int wait(std::span<pollfd> fds, int64_t deadlineMs) override;

    // Starts counting ticks from now with onTick run for each (installing
    // the handler); stop() removes it.
    void start(std::function<void()> onTick, std::function<void()> afterTicks);
    void stop();
    bool running() const { return static_cast<bool>(onTick_); }
    // Runs the ticks that are due without waiting (long work that does not
    // wait calls it now and then).
    void service();
    int64_t ticks() const { return ticks_; }

  private:
    int64_t tickAt(int64_t n) const;
    // Runs the due ticks; true when there were any.
    bool runDue();

    Clock& base_;
    std::function<void()> onTick_;
    std::function<void()> afterTicks_;
    int64_t startMs_ = 0;
    int64_t ticks_ = 0;
};

} // namespace zk
