/*
 * Turns a checked set of options into listening sockets and then serves callers from one
 * single-threaded poll loop. open must succeed before run: it prepares the host key, the listeners
 * and a descriptor from which signals are read like data. run waits on these descriptors and hands
 * a ready listener to accept, which forks a process per caller and notes its pid in callers_. reap
 * takes ended processes out of that map again, so its size is the number of places in use. The
 * parent does no caller's work itself; it only counts, logs and, at the end, stops the children.
 */
#include "gateway/gateway.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace zk {

// A key already at path is checked and kept, never replaced, so callers go on seeing the same host
// identity from one start to the next.
bool ensureHostKey(const std::string& path, std::string& reason) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        // Any group or other permission bit refuses the key: 0640 & 077 leaves 040, while 0600 &
        // 077 leaves 0.
        if (st.st_mode & 077) {
            reason = path + " can be read by others; make it the owner's only (chmod 600)";
            return false;
        }
        // Loaded only to prove that it parses, then freed; the process serving a caller is given
        // the path, not this key.
        ssh_key key = nullptr;
        if (ssh_pki_import_privkey_file(path.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
            reason = path + " is not a private key libssh can read";
            return false;
        }
        ssh_key_free(key);
        return true;
    }
    ssh_key key = nullptr;
    if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK) {
        reason = "cannot make an ed25519 host key";
        return false;
    }
    // Written under another name with owner-only rights, then put in place,
    // so no one ever sees half a key or a key open to others.
    const std::string temp = path + ".new";
    ::unlink(temp.c_str());
    // The umask belongs to the whole process, so it is narrowed just for the export and put back
    // at once.
    const mode_t old = ::umask(077);
    const int rc = ssh_pki_export_privkey_file(key, nullptr, nullptr, nullptr, temp.c_str());
    ::umask(old);
    ssh_key_free(key);
    if (rc != SSH_OK || ::chmod(temp.c_str(), 0600) != 0 ||
        ::rename(temp.c_str(), path.c_str()) != 0) {
        reason = "cannot write the host key " + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// Tries each address the name resolves to and returns the first that can be bound and listened on,
// so one call gives one socket even if the name has several addresses. The caller owns the
// descriptor; -1 comes with a reason.
int listenOn(const std::string& address, std::string& reason) {
    // The last colon splits host from port, so IPv6 hosts work in brackets: "[::1]:2222" gives
    // "[::1]" and "2222", and the brackets come off below because getaddrinfo does not take them.
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        reason = "\"" + address + "\" is not host:port";
        return -1;
    }
    std::string host = address.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string port = address.substr(colon + 1);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        reason = address + ": " + gai_strerror(rc);
        return -1;
    }
    int err = 0;
    for (addrinfo* a = found; a; a = a->ai_next) {
        // Non-blocking, because accept takes callers until none is left and would otherwise hang
        // the loop on the last try.
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            err = errno;
            continue;
        }
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 64) == 0) {
            freeaddrinfo(found);
            return fd;
        }
        // Kept before close, which may change errno; the reason reports the last address that
        // failed.
        err = errno;
        ::close(fd);
    }
    freeaddrinfo(found);
    reason = address + ": " + std::strerror(err);
    return -1;
}

// Asks the socket rather than the options, so the real port is found when port 0 was asked for. 0
// means that the lookup failed or the socket is not IP.
uint16_t localPort(int fd) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    return 0;
}

Gateway::Gateway(GatewayOptions options) : o_(std::move(options)) {}

// Also tidies up after an open that failed halfway, since descriptors not yet opened are still -1.
Gateway::~Gateway() {
    for (int fd : {sshFd_, webFd_, signalFd_})
        if (fd >= 0) ::close(fd);
}

void Gateway::log(const std::string& line) const {
    if (o_.log) o_.log(line);
}

// Stops at the first thing missing and leaves what is already open to the destructor. A missing
// terminal page is found here, before the web port is opened.
bool Gateway::open(std::string& reason) {
    if (o_.nodeAddress.empty()) {
        reason = "no node address to hand callers to";
        return false;
    }
    if (o_.sshAddress.empty() && o_.webAddress.empty()) {
        reason = "neither an SSH nor a web address is given";
        return false;
    }
    if (!o_.sshAddress.empty()) {
        hostKey_ = o_.boardDir + "/" + SSH_HOST_KEY_FILE;
        if (!ensureHostKey(hostKey_, reason)) return false;
        sshFd_ = listenOn(o_.sshAddress, reason);
        if (sshFd_ < 0) return false;
    }
    if (!o_.webAddress.empty()) {
        struct stat st {};
        if (::stat((o_.webRoot + "/index.html").c_str(), &st) != 0) {
            reason = "no terminal page in " + o_.webRoot + " (index.html)";
            return false;
        }
        webFd_ = listenOn(o_.webAddress, reason);
        if (webFd_ < 0) return false;
    }
    // The signals must be blocked, or they would take their usual effect instead of waiting to be
    // read from signalFd_. Forked children inherit this mask, which is why accept clears it for
    // them.
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    signalFd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    ::signal(SIGPIPE, SIG_IGN);
    if (signalFd_ < 0) {
        reason = std::string("signalfd: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Several SIGCHLD can merge into one pending signal, so this collects every ended child there is
// and does not count signals.
void Gateway::reap() {
    int status = 0;
    for (pid_t pid; (pid = ::waitpid(-1, &status, WNOHANG)) > 0;)
        callers_.erase(pid);
}

void Gateway::accept(int listenFd, bool ssh) {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        // The flags here do not include SOCK_NONBLOCK, so on Linux the caller's socket is blocking
        // although the listener is not.
        int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) return; // EAGAIN, or a caller gone before we took it
        // Keystrokes and their echo go at once, not held back for a full
        // segment (the held-back packet would wait for a delayed ACK).
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char host[NI_MAXHOST] = "?";
        getnameinfo(reinterpret_cast<sockaddr*>(&peer), len, host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST);
        const char* kind = ssh ? "SSH" : "Web";
        // With maxCallers at 32, the 33rd caller is accepted and closed at once, so it does not
        // linger in the listen queue.
        if (static_cast<int>(callers_.size()) >= o_.maxCallers) {
            log(std::string(kind) + " : caller from " + host + " refused, " +
                std::to_string(o_.maxCallers) + " callers on already");
            ::close(fd);
            continue;
        }
        const pid_t pid = ::fork();
        if (pid < 0) {
            log(std::string(kind) + " : cannot serve " + host + ": " + std::strerror(errno));
            ::close(fd);
            continue;
        }
        // The child drops its copies of the listeners, or the ports would stay held by it after
        // the gateway has gone. It leaves through _exit, so neither the Gateway destructor nor the
        // parent's exit handlers run in it.
        if (pid == 0) {
            for (int other : {sshFd_, webFd_, signalFd_})
                if (other >= 0) ::close(other);
            sigset_t set;
            sigemptyset(&set);
            sigprocmask(SIG_SETMASK, &set, nullptr);
            ::signal(SIGTERM, SIG_DFL);
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGHUP, SIG_DFL);
            const int rc = ssh ? serveSshCaller(fd, o_, hostKey_) : serveWebCaller(fd, o_);
            ::_exit(rc);
        }
        ::close(fd);
        // A child that ends at once cannot be missed: reap runs in this same thread, so the pid is
        // in the map before anyone collects it.
        callers_[pid] = ssh;
        if (ssh) log(std::string(kind) + " : caller from " + host);
    }
}

int Gateway::run() {
    if (sshFd_ >= 0)
        log("SSH : listening on " + o_.sshAddress.substr(0, o_.sshAddress.rfind(':')) + ":" +
            std::to_string(sshPort()));
    if (webFd_ >= 0)
        log("Web : listening on " + o_.webAddress.substr(0, o_.webAddress.rfind(':')) + ":" +
            std::to_string(webPort()));
    bool ending = false;
    while (!ending) {
        // Slot 0 is always the signal descriptor; the listeners that are on follow it. After an
        // EINTR the revents are still 0, so the round does nothing.
        std::vector<pollfd> fds = {{signalFd_, POLLIN, 0}};
        if (sshFd_ >= 0) fds.push_back({sshFd_, POLLIN, 0});
        if (webFd_ >= 0) fds.push_back({webFd_, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
        if (fds[0].revents) {
            signalfd_siginfo si{};
            while (::read(signalFd_, &si, sizeof si) == sizeof si)
                if (si.ssi_signo != SIGCHLD) ending = true;
            // Done before new callers are taken, so places just freed count in the same round.
            reap();
        }
        for (size_t i = 1; i < fds.size(); ++i)
            if (fds[i].revents) accept(fds[i].fd, fds[i].fd == sshFd_);
    }
    // Each caller's process is ended by its own id; its node sees a hang-up.
    for (const auto& [pid, ssh] : callers_)
        ::kill(pid, SIGTERM);
    // All are signalled first and waited for afterwards, so they wind down side by side. An ended
    // child keeps its pid until it is waited for, so no pid still in the map can belong to a
    // stranger.
    for (const auto& [pid, ssh] : callers_)
        ::waitpid(pid, nullptr, 0);
    callers_.clear();
    log("Gateway ended");
    return 0;
}

} // namespace zk
