/*
 * Scrolls lines of text in step with a simulated PC timer. TickingClock works out from its base
 * clock which ticks are due and runs the handler given to start() for each, during waits or from
 * service(). Marquees::tick, called once per tick, moves and redraws the lines on every second
 * call.
 */
#include "tools/install/marquee.h"

#include <cmath>

#include "platform/termination.h"

namespace zk {

void Marquees::draw(VideoMemory& video) const {
    for (const MarqueeLine& m : lines_) {
        const size_t length = m.text.size();
        if (length == 0 || m.width == 0) continue;
        for (int j = 0; j < m.width; ++j) {
            // With text "ABC", position 3 and j = 1 this gives 3, which wraps to 0, the "A". A
            // window wider than its text may wrap several times.
            size_t at = m.position - 1 + static_cast<size_t>(j);
            while (at >= length)
                at -= length; // past the end the text starts again
            // In a window 10 wide, cells 0 and 1 take shade 8, 2 and 3 shade 7, 4 and 5 shade 15.
            const uint8_t attr = MARQUEE_SHADES[static_cast<size_t>(j * 5 / m.width)];
            const int column = m.column + j;
            if (column >= 1 && column <= VideoMemory::COLUMNS && m.row >= 1 &&
                m.row <= VideoMemory::ROWS)
                video.put(column, m.row, static_cast<uint8_t>(m.text[at]), attr);
        }
    }
}

void Marquees::tick(VideoMemory& video) {
    if (++ticks_ < MARQUEE_TICKS_PER_STEP) return;
    ticks_ = 0;
    for (MarqueeLine& m : lines_) {
        ++m.position;
        if (m.position > m.text.size()) m.position = 1;
    }
    draw(video);
}

int64_t TickingClock::tickAt(int64_t n) const {
    // Counted from the start, not from the last tick, so rounding never adds up: tick 1 falls at
    // 55 ms, tick 2 at 110.
    return startMs_ +
           static_cast<int64_t>(std::ceil(static_cast<double>(n) * 1000.0 / TICKS_PER_SECOND));
}

void TickingClock::start(std::function<void()> onTick, std::function<void()> afterTicks) {
    onTick_ = std::move(onTick);
    afterTicks_ = std::move(afterTicks);
    startMs_ = base_.monotonicMs();
    ticks_ = 0;
}

void TickingClock::stop() {
    onTick_ = nullptr;
    afterTicks_ = nullptr;
}

bool TickingClock::runDue() {
    if (!onTick_) return false;
    const int64_t now = base_.monotonicMs();
    bool any = false;
    // Ticks missed during long work are all made up here, one handler call each.
    while (tickAt(ticks_ + 1) <= now) {
        ++ticks_;
        onTick_();
        any = true;
    }
    return any;
}

void TickingClock::service() {
    if (runDue() && afterTicks_) afterTicks_();
}

int TickingClock::wait(std::span<pollfd> fds, int64_t deadlineMs) {
    for (;;) {
        service();
        // Once termination is asked for no wait blocks; nor may this one loop.
        if (!onTick_ || terminationRequested()) return base_.wait(fds, deadlineMs);
        const int64_t next = tickAt(ticks_ + 1);
        const bool deadlineFirst = deadlineMs != WAIT_FOREVER && deadlineMs <= next;
        const int ready = base_.wait(fds, deadlineFirst ? deadlineMs : next);
        if (ready != 0 || deadlineFirst) {
            service();
            return ready;
        }
        if (deadlineMs != WAIT_FOREVER && base_.monotonicMs() >= deadlineMs) {
            service();
            return 0;
        }
    }
}

} // namespace zk
