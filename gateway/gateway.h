#pragma once

// The SSH and web gateway: listens for SSH callers (libssh, server side)
// and web callers (HTTP for the terminal page, a WebSocket for the line),
// and turns each into a plain telnet caller of the board's nodes, so a node
// sees bytes, carrier and window size exactly as from telnet, never SSH or
// WebSocket bytes. Each caller is served by a process of its own, so a
// hostile client reaches no other caller and its memory goes with it.
//
//   GatewayOptions o; o.boardDir = "."; o.nodeAddress = "127.0.0.1:2323";
//   o.sshAddress = "0.0.0.0:2222";
//   Gateway g(o);
//   if (!g.open(reason)) ...;
//   g.run(); // until SIGTERM, SIGINT or SIGHUP

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace zk {

struct GatewayOptions {
    std::string boardDir = "."; // where the host key is kept
    std::string nodeAddress;    // the nodes' telnet line, host:port
    std::string sshAddress;     // empty: no SSH
    std::string webAddress;     // empty: no web
    std::string webRoot;        // the terminal page and its scripts
    std::string password;       // empty: any password, or none
    int maxCallers = 32;        // SSH and web callers at once
    int loginSeconds = 30;      // to finish the SSH handshake and login
    int requestSeconds = 10;    // to send an HTTP request head
    // Where the gateway's lines go ("SSH : ...", "Web : ...").
    std::function<void(const std::string&)> log;
};

// The host key's file in the board directory.
constexpr const char* SSH_HOST_KEY_FILE = "SSHHOST.KEY";

// Makes the ed25519 host key (owner-only) unless it is there; false with
// the reason, also when the file there is open to others.
bool ensureHostKey(const std::string& path, std::string& reason);

// "host:port" as a listening TCP socket (port 0: any free one).
int listenOn(const std::string& address, std::string& reason);
uint16_t localPort(int fd);

class Gateway {
  public:
    explicit Gateway(GatewayOptions options);
    ~Gateway();
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    bool open(std::string& reason);
    // Serves callers until a termination signal; then ends every caller's
    // process and returns 0.
    int run();
    uint16_t sshPort() const { return sshFd_ >= 0 ? localPort(sshFd_) : 0; }
    uint16_t webPort() const { return webFd_ >= 0 ? localPort(webFd_) : 0; }

  private:
    void accept(int listenFd, bool ssh);
    void reap();
    void log(const std::string& line) const;

    GatewayOptions o_;
    std::string hostKey_;
    int sshFd_ = -1, webFd_ = -1, signalFd_ = -1;
    std::map<pid_t, bool> callers_; // caller process, true for SSH
};

// One caller's process. Each returns the exit status for the process.
int serveSshCaller(int fd, const GatewayOptions& o, const std::string& hostKey);
int serveWebCaller(int fd, const GatewayOptions& o);

} // namespace zk
