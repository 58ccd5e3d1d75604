#pragma once

// How much of a node's output may go to an SSH client now: its channel
// window, and within that a limit on what is in flight (sent, not yet
// reported taken by the client's terminal). A client keeps everything in
// flight in one buffer that it grows by copying (OpenSSH's client does), so
// a 1 MB window full of a fast screen cost it more than the screen itself;
// and a caller who stops a listing should not have a megabyte queued
// behind the key.
//
// A client reports what it has taken only once it has taken enough by its
// own measure (OpenSSH's after 48 KB, libssh's and PuTTY's at half the
// window), and holding back more than it needs to get there would stall
// both sides. So:
//  - until its first adjustment, a little over half the window may be in
//    flight (what a half-window client needs to cross its mark);
//  - after that the limit, or the smallest adjustment seen if that is more:
//    a client adds what it has taken since it last told (at least its
//    measure; several read at once add up to more) or fills its window up
//    again (more than half of it), so waiting for that much is safe;
//  - a client that stays quiet while output is held back (its measure is
//    larger still) gets its whole window from then on.
//
//   OutputWindow w;
//   w.seen(ssh_channel_window_size(ch));       // before each decision
//   n = std::min(w.room(), what the node has);  // send n bytes, then
//   w.sent(written);
//   w.quiet();                                  // held, and nothing came for long

#include <algorithm>
#include <cstdint>

namespace zk {

class OutputWindow {
  public:
    static constexpr uint32_t IN_FLIGHT_LIMIT = 256 * 1024;
    // Past half the window before the first adjustment.
    static constexpr uint32_t HALF_WINDOW_MARGIN = 64 * 1024;

    // The window the client gives now.
    void seen(uint32_t window) {
        if (!known_) {
            known_ = true;
        } else if (window > expected_) {
            const uint32_t adjust = window - expected_;
            smallestAdjust_ = smallestAdjust_ ? std::min(smallestAdjust_, adjust) : adjust;
        }
        expected_ = window;
        most_ = std::max(most_, window);
    }
    // Bytes that went out on the channel.
    void sent(uint32_t bytes) { expected_ -= std::min(expected_, bytes); }
    // The output was held back and the client said nothing for long.
    void quiet() { unlimited_ = true; }

    uint32_t inFlight() const { return most_ - expected_; }
    uint32_t limit() const {
        if (unlimited_) return most_;
        if (smallestAdjust_ == 0) return std::min(most_, most_ / 2 + HALF_WINDOW_MARGIN);
        return std::min(most_, std::max(IN_FLIGHT_LIMIT, smallestAdjust_));
    }
    // How much more may be sent now; 0 while the output is held back.
    uint32_t room() const { return inFlight() < limit() ? limit() - inFlight() : 0; }

  private:
    bool known_ = false;
    uint32_t expected_ = 0;       // the window as our own sending left it
    uint32_t most_ = 0;           // the largest window the client has given
    uint32_t smallestAdjust_ = 0; // the least the client has added at once
    bool unlimited_ = false;
};

} // namespace zk
