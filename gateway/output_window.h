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
// own measure (OpenSSH's after three packets, libssh's and PuTTY's at half the
// window), and holding back more than it needs to get there would stall
// both sides. So:
//  - until its first adjustment, a little over half the window may be in
//    flight (what a half-window client needs to cross its mark);
//  - after that the limit, or the smallest adjustment seen if that is more:
//    a client adds what it has taken since it last told (at least its
//    measure; several read at once add up to more) or fills its window up
//    again (more than half of it), so waiting for that much is safe;
//  - a client that stays quiet while output is held back (its measure is
//    larger still) gets its whole window from then on;
//  - a client whose measure is known before (OpenSSH's, by its banner) is
//    held to the limit from the start: its window is 2 MB, and a megabyte
//    in flight costs it more in copying than it saves.
//
//   OutputWindow w;
//   w.seen(ssh_channel_window_size(ch));       // before each decision
//   n = std::min(w.room(), what the node has);  // send n bytes, then
//   w.sent(written);
//   w.quiet();                                  // held, and nothing came for long
//   w.measureKnown(bytes);                      // the client tells after taking bytes

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

namespace zk {

// What a client takes before it reports it, where its banner ("SSH-2.0-...")
// tells; 0 where it does not. OpenSSH's client, 7.0 and later, reports once
// more than three packets of 32 KB are taken.
inline uint32_t clientMeasure(std::string_view banner) {
    const std::string_view mark = "SSH-2.0-OpenSSH_";
    if (!banner.starts_with(mark)) return 0;
    banner.remove_prefix(mark.size());
    int major = 0;
    const auto [end, fault] = std::from_chars(banner.data(), banner.data() + banner.size(), major);
    if (fault != std::errc() || end == banner.data() + banner.size() || *end != '.') return 0;
    return major >= 7 ? 3 * 32768 : 0;
}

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
    // The client reports what it has taken once it has taken this much.
    void measureKnown(uint32_t bytes) { knownMeasure_ = bytes; }

    uint32_t inFlight() const { return most_ - expected_; }
    uint32_t limit() const {
        if (unlimited_) return most_;
        if (smallestAdjust_ == 0 && knownMeasure_ == 0)
            return std::min(most_, most_ / 2 + HALF_WINDOW_MARGIN);
        const uint32_t measure = knownMeasure_ ? knownMeasure_ + HALF_WINDOW_MARGIN : 0;
        return std::min(most_, std::max({IN_FLIGHT_LIMIT, smallestAdjust_, measure}));
    }
    // How much more may be sent now; 0 while the output is held back.
    uint32_t room() const { return inFlight() < limit() ? limit() - inFlight() : 0; }

  private:
    bool known_ = false;
    uint32_t expected_ = 0;       // the window as our own sending left it
    uint32_t most_ = 0;           // the largest window the client has given
    uint32_t smallestAdjust_ = 0; // the least the client has added at once
    uint32_t knownMeasure_ = 0;   // what the client takes before it tells, if known
    bool unlimited_ = false;
};

} // namespace zk
