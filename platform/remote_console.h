#pragma once

// The sysop's console at a distance: a node with no terminal of its own
// publishes its screen on a listening Unix-domain socket and takes the
// sysop's keys from whoever is connected there (`zkboard watch N`). Several
// watchers may be connected at once; each gets every screen, any of them
// may type. A watcher that goes away, or one that stops reading, never
// holds the node up.
//
// On the connection the node sends messages of a type byte, a 16-bit
// little-endian length and the payload; a watcher sends keys, two bytes
// each (the ASCII byte, then the scan code; ASCII 0 is an extended key).

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/host_display.h"
#include "platform/host_keyboard.h"
#include "platform/video_memory.h"

namespace zk {

// Message types from the node.
constexpr uint8_t REMOTE_SCREEN = 'S';
// The whole screen: the 4000 bytes of video memory, cursor column and row,
// cursor start and end line, the monochrome flag, the 16 palette entries.
constexpr size_t SCREEN_FRAME_BYTES = VideoMemory::BYTES + 5 + 16 * 3;
constexpr size_t REMOTE_HEADER_BYTES = 3;
// Watchers one node serves at once; more are turned away.
constexpr size_t MAX_WATCHERS = 8;

// The screen message (header included) of video memory as it is now.
std::vector<uint8_t> encodeScreenMessage(const VideoMemory& video);
// Puts a screen payload (without the header) into video memory; false when
// it is not one (wrong size), and then nothing was changed.
bool decodeScreenPayload(std::span<const uint8_t> payload, VideoMemory& video);

// Splits the bytes a watcher receives into messages; bytes of a message
// not yet complete stay until the rest comes.
class RemoteMessageReader {
  public:
    struct Message {
        uint8_t type = 0;
        std::vector<uint8_t> payload;
    };
    void feed(std::span<const uint8_t> bytes) {
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    }
    // The next complete message, if there is one.
    bool next(Message& out);

  private:
    std::vector<uint8_t> pending_;
};

class RemoteConsole {
  public:
    // listenFd: a listening Unix-domain socket (handed down by the
    // supervisor, owned from now on). Waits go through clock.
    RemoteConsole(int listenFd, VideoMemory& video, Clock& clock);
    ~RemoteConsole();
    RemoteConsole(const RemoteConsole&) = delete;
    RemoteConsole& operator=(const RemoteConsole&) = delete;

    // The display and keyboard the node uses instead of the terminal's. The
    // display may be taken out to be owned elsewhere; it must not outlive
    // this object.
    Display& display();
    std::unique_ptr<Display> takeDisplay();
    Keyboard& keyboard();
    size_t watchers() const { return watchers_.size(); }

  private:
    class RemoteDisplay;
    class RemoteKeyboard;
    struct Watcher {
        int fd = -1;
        std::vector<uint8_t> unsent; // the rest of the last screen
        bool stale = false;          // a newer screen waits for unsent to go
        uint64_t generation = 0;     // of the last screen queued for it
        uint8_t halfKey = 0;         // the ASCII byte of a key whose scan code is still to come
        bool haveHalf = false;
    };

    // New watchers in, pending screens out; the display's present().
    void serve(bool framePace);
    void acceptWatchers();
    void sendScreen();
    bool flush(Watcher& w); // false: the watcher is gone
    // Keys of every watcher into the keyboard buffer; closes the gone.
    void readKeys();
    void drop(size_t index);

    int listenFd_;
    int epollFd_ = -1; // the watchers' connections, for the keyboard's wait
    bool acceptBroken_ = false;
    VideoMemory& video_;
    Clock& clock_;
    std::vector<Watcher> watchers_;
    int64_t lastSendMs_ = INT64_MIN / 2;
    std::unique_ptr<RemoteDisplay> display_;
    std::unique_ptr<RemoteKeyboard> keyboard_;
};

} // namespace zk
