/*
 * Mirrors the node's video memory to connected watchers and turns the bytes they send into keys.
 * The display's calls go to serve(), which accepts newcomers, pushes out leftovers and then queues
 * a screen for watchers whose generation differs from the video memory's; the keyboard's pump goes
 * to readKeys(). Both work on the same watcher list, and drop() takes entries out of it. Sends and
 * receives do not block, so a slow watcher keeps an unsent remainder and then skips to the newest
 * screen.
 */
#include "platform/remote_console.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zk {

namespace {

// Low byte first: 4053, the size of a screen payload, goes out as 213 and then 15. Only 16 bits
// are sent, so n must stay below 65536.
void putLength(std::vector<uint8_t>& out, size_t n) {
    out.push_back(static_cast<uint8_t>(n & 0xFF));
    out.push_back(static_cast<uint8_t>(n >> 8));
}

// A connection from another user is no watcher of ours: the socket's
// permissions keep them out, this keeps out what slips past them.
bool sameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid() || cred.uid == 0;
}

} // namespace

std::vector<uint8_t> encodeScreenMessage(const VideoMemory& video) {
    std::vector<uint8_t> out;
    out.reserve(REMOTE_HEADER_BYTES + SCREEN_FRAME_BYTES);
    out.push_back(REMOTE_SCREEN);
    putLength(out, SCREEN_FRAME_BYTES);
    const auto bytes = video.bytes();
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.push_back(static_cast<uint8_t>(video.cursorColumn()));
    out.push_back(static_cast<uint8_t>(video.cursorRow()));
    out.push_back(video.cursorStart());
    out.push_back(video.cursorEnd());
    out.push_back(video.monochrome ? 1 : 0);
    for (const VideoMemory::Rgb& c : video.palette) {
        out.push_back(c.r);
        out.push_back(c.g);
        out.push_back(c.b);
    }
    return out;
}

bool decodeScreenPayload(std::span<const uint8_t> payload, VideoMemory& video) {
    if (payload.size() != SCREEN_FRAME_BYTES) return false;
    auto cells = video.bytes();
    std::copy(payload.begin(), payload.begin() + VideoMemory::BYTES, cells.begin());
    video.touch();
    const uint8_t* p = payload.data() + VideoMemory::BYTES;
    // A cursor off the screen is put on its nearest cell.
    const int column = std::clamp<int>(p[0], 1, VideoMemory::COLUMNS);
    const int row = std::clamp<int>(p[1], 1, VideoMemory::ROWS);
    video.setCursor(column, row);
    video.setCursorShape(p[2], p[3]);
    video.monochrome = p[4] != 0;
    p += 5;
    for (VideoMemory::Rgb& c : video.palette) {
        // Only the low six bits of a colour are kept: 63 stays 63, 64 becomes 0.
        c = {static_cast<uint8_t>(p[0] & 0x3F), static_cast<uint8_t>(p[1] & 0x3F),
             static_cast<uint8_t>(p[2] & 0x3F)};
        p += 3;
    }
    return true;
}

bool RemoteMessageReader::next(Message& out) {
    if (pending_.size() < REMOTE_HEADER_BYTES) return false;
    // After the type byte, 213 and 15 give 213 + 15 * 256 = 4053, so nothing is taken before 4056
    // bytes are pending. A false return leaves pending_ as it was.
    const size_t length = pending_[1] | (static_cast<size_t>(pending_[2]) << 8);
    if (pending_.size() < REMOTE_HEADER_BYTES + length) return false;
    out.type = pending_[0];
    out.payload.assign(pending_.begin() + REMOTE_HEADER_BYTES,
                       pending_.begin() +
                           static_cast<std::ptrdiff_t>(REMOTE_HEADER_BYTES + length));
    pending_.erase(pending_.begin(),
                   pending_.begin() + static_cast<std::ptrdiff_t>(REMOTE_HEADER_BYTES + length));
    return true;
}

// ------------------------------------------------------------ the node side

class RemoteConsole::RemoteDisplay final : public Display {
  public:
    explicit RemoteDisplay(RemoteConsole& owner) : owner_(owner) {}
    // present() sends a change at once, while flush() keeps DISPLAY_FRAME_MS between screens.
    void present() override { owner_.serve(false); }
    void flush() override { owner_.serve(true); }
    // A watcher knocking wakes any wait, so it gets the screen at once.
    int redrawFd() const override { return owner_.acceptBroken_ ? -1 : owner_.listenFd_; }

  private:
    RemoteConsole& owner_;
};

class RemoteConsole::RemoteKeyboard final : public Keyboard {
  public:
    explicit RemoteKeyboard(RemoteConsole& owner) : owner_(owner) {}
    int pollFd() const override { return owner_.epollFd_; }
    void push(KeyCode key) { pushKey(key); }

  protected:
    void pump() override { owner_.readKeys(); }
    void waitForInput(int64_t deadlineMs) override {
        pollfd p{owner_.epollFd_, POLLIN, 0};
        owner_.clock_.wait(std::span<pollfd>(&p, 1), deadlineMs);
    }

  private:
    RemoteConsole& owner_;
};

RemoteConsole::RemoteConsole(int listenFd, VideoMemory& video, Clock& clock)
    : listenFd_(listenFd), video_(video), clock_(clock) {
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    display_ = std::make_unique<RemoteDisplay>(*this);
    keyboard_ = std::make_unique<RemoteKeyboard>(*this);
}

RemoteConsole::~RemoteConsole() {
    for (Watcher& w : watchers_)
        ::close(w.fd);
    if (epollFd_ >= 0) ::close(epollFd_);
    if (listenFd_ >= 0) ::close(listenFd_);
}

Display& RemoteConsole::display() {
    return *display_;
}

// Empties display_, so display() must not be called afterwards, and a second call returns null.
std::unique_ptr<Display> RemoteConsole::takeDisplay() {
    return std::move(display_);
}

Keyboard& RemoteConsole::keyboard() {
    return *keyboard_;
}

void RemoteConsole::serve(bool framePace) {
    acceptWatchers();
    for (size_t i = watchers_.size(); i-- > 0;)
        if (!flush(watchers_[i])) drop(i);
    bool behind = false;
    for (const Watcher& w : watchers_)
        behind = behind || w.generation != video_.generation();
    if (!behind) return;
    // A change held back here is not lost: the generations still differ, so a later call sends it.
    if (framePace && clock_.monotonicMs() - lastSendMs_ < DISPLAY_FRAME_MS) return;
    sendScreen();
}

// The loop ends on EAGAIN, so listenFd_ has to be non-blocking; the flags given to accept4() apply
// to the new connection only.
void RemoteConsole::acceptWatchers() {
    if (listenFd_ < 0 || acceptBroken_) return;
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors or worse: stop waking for knocks that
            // cannot be answered, until a watcher leaves.
            if (errno != EAGAIN && errno != EWOULDBLOCK) acceptBroken_ = true;
            return;
        }
        // Turned away by accepting and closing, since a connection left in the queue would keep
        // the listening socket readable and wake wait after wait.
        if (watchers_.size() >= MAX_WATCHERS || !sameUser(fd)) {
            ::close(fd);
            continue;
        }
        epoll_event ev{};
        // Level-triggered, so bytes that readKeys() leaves behind wake the next wait again.
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
            ::close(fd);
            continue;
        }
        Watcher w;
        w.fd = fd;
        w.unsent = encodeScreenMessage(video_);
        w.generation = video_.generation();
        watchers_.push_back(std::move(w));
    }
}

void RemoteConsole::sendScreen() {
    lastSendMs_ = clock_.monotonicMs();
    const std::vector<uint8_t> message = encodeScreenMessage(video_);
    for (size_t i = watchers_.size(); i-- > 0;) {
        Watcher& w = watchers_[i];
        if (w.generation == video_.generation()) continue;
        w.generation = video_.generation();
        // A half-sent message has to be finished, or the watcher would lose the message
        // boundaries. Setting only a flag keeps a watcher at one queued message however many
        // screens it misses.
        if (!w.unsent.empty()) {
            w.stale = true; // this one still takes the last; it gets the newest after
            continue;
        }
        w.unsent = message;
        if (!flush(w)) drop(i);
    }
}

// A full socket buffer counts as success: if 3000 of 4056 bytes go, the other 1056 wait for the
// next call. Once unsent is empty, a stale watcher gets one screen encoded from the video memory
// as it is now, not the one it missed.
bool RemoteConsole::flush(Watcher& w) {
    for (;;) {
        while (!w.unsent.empty()) {
            // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE, whose default
            // action would end the process.
            const ssize_t n =
                ::send(w.fd, w.unsent.data(), w.unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno == EAGAIN || errno == EWOULDBLOCK;
            }
            w.unsent.erase(w.unsent.begin(), w.unsent.begin() + n);
        }
        if (!w.stale) return true;
        w.stale = false;
        w.unsent = encodeScreenMessage(video_);
        w.generation = video_.generation();
    }
}

void RemoteConsole::readKeys() {
    acceptWatchers();
    for (size_t i = watchers_.size(); i-- > 0;) {
        Watcher& w = watchers_[i];
        bool gone = false;
        // A watcher that types without pause gets a share, not the node.
        for (int reads = 0; reads < 16; ++reads) {
            // At 256 bytes a read, 16 reads take at most 4096 bytes, or 2048 keys, per watcher and
            // call.
            uint8_t buf[256];
            const ssize_t n = ::recv(w.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR) continue;
                gone = errno != EAGAIN && errno != EWOULDBLOCK;
                break;
            }
            if (n == 0) {
                gone = true;
                break;
            }
            for (ssize_t k = 0; k < n; ++k) {
                // Kept per watcher and across reads, since the two bytes of a key may arrive
                // apart: 0 now and 59 later still make KeyCode{0, 59}.
                if (!w.haveHalf) {
                    w.halfKey = buf[k];
                    w.haveHalf = true;
                    continue;
                }
                w.haveHalf = false;
                keyboard_->push(KeyCode{w.halfKey, buf[k]});
            }
        }
        if (gone) drop(i);
    }
}

// Erasing invalidates the caller's reference to this watcher and moves later entries down, which
// is why the loops that call this run from the last index to the first.
void RemoteConsole::drop(size_t index) {
    ::close(watchers_[index].fd); // leaves the epoll set with it
    watchers_.erase(watchers_.begin() + static_cast<std::ptrdiff_t>(index));
    acceptBroken_ = false;
}

} // namespace zk
