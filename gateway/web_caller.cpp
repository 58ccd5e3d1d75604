// One web connection in a process of its own: the terminal page and its
// files, or the WebSocket that is the caller's line to a node.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gateway/gateway.h"
#include "gateway/http_request.h"
#include "gateway/node_line.h"
#include "gateway/websocket.h"

namespace zk {

namespace {

// A browser caller's keys come in small messages; anything larger is not typing.
constexpr size_t MAX_WS_MESSAGE = 64 * 1024;
// A browser that takes nothing for this long has gone.
constexpr int SEND_TIMEOUT_MS = 30000;
// The relay tells the node this one fixed size when the line opens and does not change it
// afterwards.
constexpr uint16_t WEB_COLUMNS = 80, WEB_ROWS = 25;

// Milliseconds on the monotonic clock, so a deadline worked out from it does not move when the
// system's time of day is set.
int64_t nowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Sends the whole string across as many partial writes as it takes, dropping from the view what
// the kernel has accepted. False means the connection is no longer usable or the wait for room ran
// out, and part of the data may already have gone. MSG_NOSIGNAL makes a closed peer an error here
// instead of a SIGPIPE that would end the process.
bool sendAll(int fd, std::string_view s) {
    while (!s.empty()) {
        ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
        if (n > 0) {
            s.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            // The time limit starts again at each wait, so a slow browser that keeps taking
            // something is not cut off.
            if (::poll(&p, 1, SEND_TIMEOUT_MS) <= 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

// Each answer is the last on its connection: it announces "Connection: close", and serveWebCaller
// closes the socket afterwards.
void respond(int fd, const std::string& status, const std::string& type, const std::string& body) {
    std::ostringstream r;
    r << "HTTP/1.1 " << status << "\r\n"
      << "Content-Type: " << type << "\r\n"
      << "Content-Length: " << body.size() << "\r\n"
      << "Cache-Control: no-cache\r\n"
      << "X-Content-Type-Options: nosniff\r\n"
      << "Connection: close\r\n\r\n";
    sendAll(fd, r.str() + body);
}

// Goes by the end of the name, in lower case only: "logo.png" is image/png, while "LOGO.PNG" falls
// through to plain text. As respond() sends nosniff, the browser holds to the type given here, so
// a new kind of file in the web root needs its line.
std::string contentType(const std::string& name) {
    auto ends = [&](const char* ext) {
        const std::string e(ext);
        return name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
    };
    if (ends(".html")) return "text/html; charset=utf-8";
    if (ends(".js")) return "text/javascript; charset=utf-8";
    if (ends(".css")) return "text/css; charset=utf-8";
    if (ends(".png")) return "image/png";
    return "text/plain; charset=utf-8";
}

// Only plain names directly in the web root are served.
bool plainName(const std::string& name) {
    // Refusing a leading dot keeps out hidden files as well as "." and "..". A slash is not among
    // the characters allowed below, so "a/b.js" fails too and no subdirectory can be named.
    if (name.empty() || name[0] == '.' || name.size() > 64) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            return false;
    return true;
}

void serveFile(int fd, const GatewayOptions& o, const std::string& target) {
    // The query is cut off first, so "/term.js?v=2" looks for "term.js" in the web root.
    std::string name = target.substr(0, target.find('?'));
    if (name == "/") name = "/index.html";
    name = name.substr(1);
    struct stat st {};
    const std::string path = o.webRoot + "/" + name;
    // The name is tested before stat() runs, so a refused name never reaches the file system. A
    // refused name, a missing file and a directory all get the same 404.
    if (!plainName(name) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        respond(fd, "404 Not Found", "text/plain; charset=utf-8", "Not found\n");
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    respond(fd, "200 OK", contentType(name), body);
}

// Carries node output to the browser as binary frames and the browser's text and binary messages
// to the node as keys, until either side ends. The handshake has been answered by now, so
// everything sent here must be a WebSocket frame. The caller keeps ownership of fd and closes it.
int relay(int fd, const GatewayOptions& o, const std::string& early) {
    NodeLine node;
    std::string reason;
    if (!node.connect(o.nodeAddress, reason)) {
        sendAll(fd, webSocketFrame(WS_BINARY, "\r\nThe board is not answering.\r\n"));
        sendAll(fd, webSocketClose(WS_CLOSE_NORMAL));
        return 1;
    }
    node.setWindow(WEB_COLUMNS, WEB_ROWS);
    node.start(true);
    WebSocketReader reader(MAX_WS_MESSAGE);
    std::vector<WebSocketMessage> messages;
    char buf[16384];
    // What the browser sent right behind its request.
    if (!early.empty() && reader.feed(early.data(), early.size(), messages))
        for (const WebSocketMessage& m : messages)
            if (m.opcode == WS_TEXT || m.opcode == WS_BINARY)
                node.sendKeys(m.payload.data(), m.payload.size());
    for (;;) {
        // Waits without a time limit: the request deadline covered only the handshake, and a
        // caller may sit idle.
        pollfd fds[2] = {{fd, POLLIN, 0}, {node.fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Any event counts, not only POLLIN, because a hangup or error also has to reach receive()
        // to be noticed.
        if (fds[1].revents) {
            std::string out;
            const bool open = node.receive(out);
            // Output that arrived together with the end of the line is sent before the close
            // frame, so the node's last words are not lost.
            if (!out.empty() && !sendAll(fd, webSocketFrame(WS_BINARY, out))) break;
            if (!open) {
                sendAll(fd, webSocketClose(WS_CLOSE_NORMAL));
                break;
            }
        }
        if (fds[0].revents) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            // feed() appends to the list, so without this the previous keys would go to the node
            // again.
            messages.clear();
            if (!reader.feed(buf, static_cast<size_t>(n), messages)) {
                sendAll(fd, webSocketClose(reader.closeCode()));
                break;
            }
            // The close is only noted here and acted on after the loop, so keys that came ahead of
            // it in the same read still reach the node.
            bool closing = false;
            for (const WebSocketMessage& m : messages) {
                if (m.opcode == WS_TEXT || m.opcode == WS_BINARY)
                    node.sendKeys(m.payload.data(), m.payload.size());
                else if (m.opcode == WS_PING)
                    sendAll(fd, webSocketFrame(WS_PONG, m.payload));
                else if (m.opcode == WS_CLOSE)
                    closing = true;
            }
            if (closing) {
                sendAll(fd, webSocketClose(WS_CLOSE_NORMAL));
                break;
            }
            // Checked before going round again, as the next poll() needs the descriptor of an open
            // line.
            if (!node.open()) break;
        }
    }
    node.close();
    return 0;
}

} // namespace

// Reads one request under a single deadline, then serves a file or, for "/ws", turns the
// connection into the relay. It owns fd and closes it on every return path. The result is 0 for a
// served file, a 404 included, or a finished relay, and 1 otherwise.
int serveWebCaller(int fd, const GatewayOptions& o) {
    const int64_t deadline = nowMs() + 1000LL * (o.requestSeconds > 0 ? o.requestSeconds : 10);
    std::string data;
    HttpRequest req;
    size_t used = 0;
    HttpParse state = HttpParse::Incomplete;
    char buf[4096];
    while (state == HttpParse::Incomplete) {
        // The time left is worked out anew for each read, so a request arriving in small pieces
        // cannot stretch the limit: with 10 seconds allowed and 7 gone, the next poll waits 3 at
        // most.
        const int64_t left = deadline - nowMs();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
            ::close(fd);
            return 1;
        }
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            ::close(fd);
            return 1;
        }
        data.append(buf, static_cast<size_t>(n));
        // Parses everything gathered so far from the start each time, as a request may be split at
        // any byte. Once it is complete, used marks where the request ends in data.
        state = parseHttpRequest(data, req, used);
    }
    if (state == HttpParse::Bad) {
        respond(fd, "400 Bad Request", "text/plain; charset=utf-8", "Bad request\n");
        ::close(fd);
        return 1;
    }
    if (req.method != "GET") {
        respond(fd, "405 Method Not Allowed", "text/plain; charset=utf-8", "GET only\n");
        ::close(fd);
        return 1;
    }
    const std::string path = req.target.substr(0, req.target.find('?'));
    if (path != "/ws") {
        serveFile(fd, o, req.target);
        ::close(fd);
        return 0;
    }
    const std::string key = req.header("sec-websocket-key");
    if (!req.headerHasToken("upgrade", "websocket") ||
        !req.headerHasToken("connection", "upgrade") ||
        req.header("sec-websocket-version") != "13" || key.empty()) {
        respond(fd, "426 Upgrade Required", "text/plain; charset=utf-8",
                "This is the board's WebSocket line\n");
        ::close(fd);
        return 1;
    }
    sendAll(fd, "HTTP/1.1 101 Switching Protocols\r\n"
                "Upgrade: websocket\r\n"
                "Connection: Upgrade\r\n"
                "Sec-WebSocket-Accept: " +
                    webSocketAccept(key) + "\r\n\r\n");
    // Bytes past the request are frames the browser sent without waiting for the 101. They are
    // already out of the socket, so they must be handed over here or the first keys would be lost.
    const int rc = relay(fd, o, data.substr(used));
    ::close(fd);
    return rc;
}

} // namespace zk
