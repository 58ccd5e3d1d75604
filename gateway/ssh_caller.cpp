// One SSH caller in a process of its own: the handshake and login under a
// time limit, one session channel with a pty and a shell, then the line to
// a node relayed both ways.
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <poll.h>
#include <unistd.h>
#if defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

#include <algorithm>
#include <chrono>
#include <string>

#include "gateway/gateway.h"
#include "gateway/node_line.h"
#include "gateway/output_window.h"

namespace zk {

namespace {

// Keys typed before the node's line is up are kept up to this much.
constexpr size_t EARLY_KEYS_LIMIT = 4096;
// What the node sends goes on to the client in writes of at most this
// much, so the client can take in one part while the next is encrypted.
constexpr size_t WRITE_MOST = 64 * 1024;
// With the node's output held back, a client that adds nothing to its
// window for this long has a larger measure for its adjustments than we
// wait for.
constexpr auto HELD_QUIET = std::chrono::milliseconds(1000);
constexpr int PASSWORD_TRIES = 3;

struct SshCall {
    const GatewayOptions* o = nullptr;
    ssh_session session = nullptr;
    ssh_channel channel = nullptr;
    ssh_channel_callbacks_struct channelCallbacks{};
    NodeLine node;
    bool authenticated = false;
    bool shell = false;
    bool ended = false;
    int passwordFailures = 0;
    int columns = 80, rows = 25;
    std::string earlyKeys;
    ssh_event event = nullptr;
    std::string fromNode;     // the node's output on its way to the caller
    bool nodeWatched = false; // the node's line is read as it becomes readable
    OutputWindow window;
    std::chrono::steady_clock::time_point heldSince; // or since the window last grew
    uint32_t heldWindow = 0;
};

int authNone(ssh_session, const char*, void* user) {
    auto* c = static_cast<SshCall*>(user);
    if (!c->o->password.empty()) return SSH_AUTH_DENIED;
    c->authenticated = true;
    return SSH_AUTH_SUCCESS;
}

int authPassword(ssh_session, const char*, const char* password, void* user) {
    auto* c = static_cast<SshCall*>(user);
    if (c->o->password.empty() || c->o->password == password) {
        c->authenticated = true;
        return SSH_AUTH_SUCCESS;
    }
    if (++c->passwordFailures >= PASSWORD_TRIES) c->ended = true;
    return SSH_AUTH_DENIED;
}

int channelData(ssh_session, ssh_channel, void* data, uint32_t len, int, void* user) {
    auto* c = static_cast<SshCall*>(user);
    if (c->node.open()) {
        c->node.sendKeys(static_cast<const char*>(data), len);
    } else if (c->earlyKeys.size() < EARLY_KEYS_LIMIT) {
        c->earlyKeys.append(static_cast<const char*>(data),
                            std::min<size_t>(len, EARLY_KEYS_LIMIT - c->earlyKeys.size()));
    }
    return static_cast<int>(len);
}

// AES-GCM is the cheapest cipher on a CPU with AES instructions,
// chacha20-poly1305 on one without; both are offered, the cheap one first,
// with the CTR ciphers (encrypt-then-MAC) for older clients.
bool cpuHasAes() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("aes");
#elif defined(__aarch64__)
    return (::getauxval(AT_HWCAP) & HWCAP_AES) != 0;
#else
    return false;
#endif
}

const char* cipherOrder() {
    return cpuHasAes() ? "aes128-gcm@openssh.com,aes256-gcm@openssh.com,"
                         "chacha20-poly1305@openssh.com,aes128-ctr,aes256-ctr"
                       : "chacha20-poly1305@openssh.com,aes128-gcm@openssh.com,"
                         "aes256-gcm@openssh.com,aes128-ctr,aes256-ctr";
}

uint16_t clampSize(int v, int fallback) {
    return static_cast<uint16_t>(v > 0 && v < 1000 ? v : fallback);
}

int ptyRequest(ssh_session, ssh_channel, const char*, int width, int height, int, int, void* user) {
    auto* c = static_cast<SshCall*>(user);
    c->columns = clampSize(width, 80);
    c->rows = clampSize(height, 25);
    return 0;
}

int windowChange(ssh_session, ssh_channel, int width, int height, int, int, void* user) {
    auto* c = static_cast<SshCall*>(user);
    c->columns = clampSize(width, 80);
    c->rows = clampSize(height, 25);
    if (c->node.open())
        c->node.setWindow(static_cast<uint16_t>(c->columns), static_cast<uint16_t>(c->rows));
    return 0;
}

int shellRequest(ssh_session, ssh_channel, void* user) {
    auto* c = static_cast<SshCall*>(user);
    if (c->shell) return 1;
    c->shell = true;
    return 0;
}

// The board is the only thing a caller can run.
int execRequest(ssh_session, ssh_channel, const char*, void*) {
    return 1;
}

void channelEnds(ssh_session, ssh_channel, void* user) {
    static_cast<SshCall*>(user)->ended = true;
}

ssh_channel openSession(ssh_session session, void* user) {
    auto* c = static_cast<SshCall*>(user);
    if (c->channel) return nullptr; // one line per caller
    c->channel = ssh_channel_new(session);
    if (!c->channel) return nullptr;
    ssh_set_channel_callbacks(c->channel, &c->channelCallbacks);
    return c->channel;
}

int fromNode(socket_t, int, void* user) {
    auto* c = static_cast<SshCall*>(user);
    // What the node has sent so far, as much as the client has room for,
    // goes in one channel write: a packet per read of the socket kept the
    // client waking for every 16 KB.
    c->window.seen(ssh_channel_window_size(c->channel));
    const size_t room = std::min<size_t>(c->window.room(), WRITE_MOST);
    std::string& out = c->fromNode;
    out.clear();
    while (out.size() < room) {
        const size_t before = out.size();
        if (!c->node.receive(out, room - out.size())) {
            c->ended = true;
            break;
        }
        if (out.size() == before) break;
    }
    if (out.empty()) return 0;
    const int wrote = ssh_channel_write(c->channel, out.data(), static_cast<uint32_t>(out.size()));
    if (wrote == SSH_ERROR)
        c->ended = true;
    else
        c->window.sent(static_cast<uint32_t>(wrote));
    return 0;
}

// The node's line is read while the client has room for more, and left
// alone (its output waits in the node) while it has not; the caller's
// keys go on meanwhile. Not done inside the line's own poll callback,
// which libssh still uses after it returns.
void watchNodeAsRoomAllows(SshCall& c) {
    const uint32_t window = ssh_channel_window_size(c.channel);
    c.window.seen(window);
    const auto now = std::chrono::steady_clock::now();
    if (!c.nodeWatched && window == c.heldWindow && now - c.heldSince >= HELD_QUIET)
        c.window.quiet();
    const bool room = c.window.room() > 0;
    if (room && !c.nodeWatched) ssh_event_add_fd(c.event, c.node.fd(), POLLIN, fromNode, &c);
    if (!room && c.nodeWatched) ssh_event_remove_fd(c.event, c.node.fd());
    if (!room && (c.nodeWatched || window != c.heldWindow)) {
        c.heldSince = now;
        c.heldWindow = window;
    }
    c.nodeWatched = room;
}

// How long the event loop may sleep: for ever while the node's line is
// watched, else until the held output's quiet time is up.
int pollTimeoutMs(const SshCall& c) {
    if (c.nodeWatched) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        c.heldSince + HELD_QUIET - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<int64_t>(left.count(), 0)) + 1;
}

} // namespace

int serveSshCaller(int fd, const GatewayOptions& o, const std::string& hostKey) {
    // The handshake and the login must be done in time, or the process ends
    // and takes the caller with it; no node is held meanwhile.
    ::alarm(static_cast<unsigned>(o.loginSeconds > 0 ? o.loginSeconds : 30));
    SshCall c;
    c.o = &o;
    ssh_bind bind = ssh_bind_new();
    c.session = ssh_new();
    if (!bind || !c.session) return 1;
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_HOSTKEY, hostKey.c_str());
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_CIPHERS_S_C, cipherOrder());
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_CIPHERS_C_S, cipherOrder());
    if (ssh_bind_accept_fd(bind, c.session, fd) != SSH_OK) return 1;

    ssh_server_callbacks_struct server{};
    server.userdata = &c;
    server.auth_none_function = authNone;
    server.auth_password_function = authPassword;
    server.channel_open_request_session_function = openSession;
    ssh_callbacks_init(&server);
    ssh_set_server_callbacks(c.session, &server);

    c.channelCallbacks.userdata = &c;
    c.channelCallbacks.channel_data_function = channelData;
    c.channelCallbacks.channel_pty_request_function = ptyRequest;
    c.channelCallbacks.channel_pty_window_change_function = windowChange;
    c.channelCallbacks.channel_shell_request_function = shellRequest;
    c.channelCallbacks.channel_exec_request_function = execRequest;
    c.channelCallbacks.channel_eof_function = channelEnds;
    c.channelCallbacks.channel_close_function = channelEnds;
    ssh_callbacks_init(&c.channelCallbacks);

    if (ssh_handle_key_exchange(c.session) != SSH_OK) {
        ssh_free(c.session);
        ssh_bind_free(bind);
        return 1;
    }
    if (const char* banner = ssh_get_clientbanner(c.session))
        c.window.measureKnown(clientMeasure(banner));
    ssh_set_auth_methods(c.session, SSH_AUTH_METHOD_PASSWORD);
    ssh_event event = ssh_event_new();
    ssh_event_add_session(event, c.session);
    while (!c.ended && !(c.authenticated && c.channel && c.shell)) {
        if (ssh_event_dopoll(event, 1000) == SSH_ERROR) c.ended = true;
    }
    int rc = 1;
    if (!c.ended) {
        ::alarm(0);
        std::string reason;
        if (c.node.connect(o.nodeAddress, reason)) {
            c.node.setWindow(static_cast<uint16_t>(c.columns), static_cast<uint16_t>(c.rows));
            c.node.start(true);
            if (!c.earlyKeys.empty()) c.node.sendKeys(c.earlyKeys.data(), c.earlyKeys.size());
            c.event = event;
            c.fromNode.reserve(WRITE_MOST);
            const int nodeFd = c.node.fd();
            watchNodeAsRoomAllows(c);
            while (!c.ended && c.node.open() && ssh_channel_is_open(c.channel)) {
                if (ssh_event_dopoll(event, pollTimeoutMs(c)) == SSH_ERROR) break;
                if (!c.ended && c.node.open()) watchNodeAsRoomAllows(c);
            }
            if (c.nodeWatched) ssh_event_remove_fd(event, nodeFd);
            rc = 0;
        } else {
            const std::string text = "\r\nThe board is not answering.\r\n";
            ssh_channel_write(c.channel, text.data(), static_cast<uint32_t>(text.size()));
        }
    }
    c.node.close();
    if (c.channel) {
        ssh_channel_send_eof(c.channel);
        ssh_channel_close(c.channel);
    }
    ssh_event_remove_session(event, c.session);
    ssh_event_free(event);
    ssh_disconnect(c.session);
    ssh_free(c.session);
    ssh_bind_free(bind);
    return rc;
}

} // namespace zk
