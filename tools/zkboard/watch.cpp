/*
 * Shows a node's console on the local terminal and sends the keys typed there back to the node
 * over a Unix socket. Screen messages from the socket are decoded into a VideoMemory, which the
 * display presents at the top of each turn of the loop; keys travel the other way as pairs of
 * bytes. When the node closes the connection the loop keeps running without a socket and knocks
 * once more half a second later. The descriptor fd doubles as the state: below zero means the node
 * is gone.
 */
#include "tools/zkboard/watch.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "comm/console_glyphs.h"
#include "platform/clock.h"
#include "platform/host_display.h"
#include "platform/host_keyboard.h"
#include "platform/host_terminal.h"
#include "platform/remote_console.h"
#include "platform/termination.h"
#include "tools/zkboard/board.h"

namespace zk {

namespace {

int connectTo(const std::string& name, int& err) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // At most one byte less than sun_path holds is copied, so the zeroed structure still supplies
    // the closing NUL.
    std::memcpy(a.sun_path, name.data(), std::min(name.size(), sizeof a.sun_path - 1));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // errno is saved first, as close() may change it.
        err = errno;
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// A line of the watcher's own on the bottom row, over the node's screen.
void notice(VideoMemory& video, const std::string& text) {
    // The whole row is written, with blanks after the text, so a short notice leaves nothing of a
    // longer one behind. Text beyond the last column is dropped.
    for (int c = 1; c <= VideoMemory::COLUMNS; ++c) {
        const size_t i = static_cast<size_t>(c - 1);
        video.put(c, VideoMemory::ROWS, i < text.size() ? static_cast<uint8_t>(text[i]) : ' ',
                  0x4F);
    }
}

// send() may take only part of the data, so the rest is offered again until n reaches zero.
// MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would end the
// program.
bool sendAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

} // namespace

int watchNode(int node) {
    const std::string name = sysopSocketName(node);
    // Checked apart from the connect so that a node with no socket here gets a different message
    // from a socket nobody answers.
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        std::fprintf(stderr,
                     "zkboard watch: no %s here: node %d is not run by zkboard in this directory\n",
                     name.c_str(), node);
        return 1;
    }
    int err = 0;
    int fd = connectTo(name, err);
    if (fd < 0) {
        std::fprintf(stderr, "zkboard watch: %s: %s (is zkboard running?)\n", name.c_str(),
                     std::strerror(err));
        return 1;
    }
    if (!hostTerminalAvailable()) {
        std::fprintf(stderr, "zkboard watch: needs a terminal\n");
        ::close(fd);
        return 1;
    }

    installTerminationHandlers();
    RealClock clock;
    const auto glyphs = cp437Glyphs();
    int result = 0;
    std::string farewell;
    {
        // The terminal objects live in an inner block so that they are destroyed before the
        // farewell is printed to stderr.
        HostTerminal terminal(STDIN_FILENO, STDOUT_FILENO);
        VideoMemory video;
        TerminalDisplay display(video, clock, STDOUT_FILENO, glyphs);
        TerminalKeyboard keyboard(clock, STDIN_FILENO, glyphs);
        RemoteMessageReader reader;
        const std::string leave = " (Ctrl+] leaves)";
        notice(video, "Node " + std::to_string(node) + ": waiting for its screen" + leave);
        bool screenShown = false;
        int64_t retryAtMs = -1; // while the node is gone: when to knock again

        for (;;) {
            display.present();
            if (terminationRequested()) break;
            pollfd fds[3] = {
                {fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}, {terminalResizeFd(), POLLIN, 0}};
            // With a connection there is nothing to time, so the wait ends only on input. Without
            // one it has to end at retryAtMs, or the reconnect would wait for a key press.
            const int64_t deadline = fd < 0 ? retryAtMs : WAIT_FOREVER;
            if (fd < 0) fds[0].fd = -1;
            clock.wait(std::span<pollfd>(fds, 3), deadline);

            // There is one attempt per disconnect: if it fails, the watch ends with exit code 1.
            // ENOENT means the socket's name is gone, any other error that nobody accepts on it.
            if (fd < 0 && clock.monotonicMs() >= retryAtMs) {
                fd = connectTo(name, err);
                if (fd < 0) {
                    farewell = "zkboard watch: node " + std::to_string(node) +
                               (err == ENOENT ? ": no longer one of the board's nodes"
                                              : ": the board has stopped (" +
                                                    std::string(std::strerror(err)) + ")");
                    result = 1;
                    break;
                }
                screenShown = false;
                notice(video,
                       "Node " + std::to_string(node) + ": waiting for it to start again" + leave);
            }
            if (fd >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                uint8_t buf[16384];
                // The socket itself blocks, so MSG_DONTWAIT keeps a wakeup without data from
                // stalling the keyboard.
                const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) {
                    reader.feed({buf, static_cast<size_t>(n)});
                    RemoteMessageReader::Message m;
                    while (reader.next(m))
                        if (m.type == REMOTE_SCREEN && decodeScreenPayload(m.payload, video))
                            screenShown = true;
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    // The node ended; the supervisor starts it again on the same socket.
                    ::close(fd);
                    fd = -1;
                    // A fresh reader drops any half-received message, which would otherwise be
                    // joined to the first bytes of the next connection.
                    reader = RemoteMessageReader{};
                    retryAtMs = clock.monotonicMs() + 500;
                    notice(video, "Node " + std::to_string(node) + " has ended" + leave);
                }
            }
            (void)screenShown;
            KeyCode k;
            bool leaving = false;
            while (keyboard.takeKey(k)) {
                // Tested before anything is sent, so the leave key does not reach the node.
                if (k.ascii == WATCH_LEAVE_KEY) {
                    leaving = true;
                    break;
                }
                const uint8_t bytes[2] = {k.ascii, k.scan};
                // Keys typed while the node is gone are taken from the keyboard and dropped, not
                // saved for its return.
                if (fd >= 0) sendAll(fd, bytes, 2);
            }
            if (leaving || keyboard.endOfInput()) break;
        }
        if (fd >= 0) ::close(fd);
    }
    if (farewell.empty())
        farewell = "zkboard watch: left node " + std::to_string(node) + "'s console";
    std::fprintf(stderr, "%s\n", farewell.c_str());
    return result;
}

} // namespace zk
