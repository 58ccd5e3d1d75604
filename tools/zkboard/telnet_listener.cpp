/*
 * Opens the telnet listening socket and turns away callers who cannot be given a node. open()
 * tries each address that the host:port text resolves to until one can be bound and listened on,
 * then records the address the kernel reports. It has to succeed before turnAway() is of use,
 * since that accepts from the same fd_. The descriptor is non-blocking and belongs to the object
 * until the destructor closes it.
 */
#include "tools/zkboard/telnet_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zk {

namespace {

// An IPv6 host is put in brackets so that its own colons stay apart from the port, as in
// [::1]:2323. A family other than the two IP ones gives a plain question mark.
std::string addressText(const sockaddr_storage& ss) {
    char host[INET6_ADDRSTRLEN] = "?";
    uint16_t port = 0;
    if (ss.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
        ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
        port = ntohs(a->sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    if (ss.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
        ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
        port = ntohs(a->sin6_port);
        return "[" + std::string(host) + "]:" + std::to_string(port);
    }
    return "?";
}

} // namespace

TelnetListener::~TelnetListener() {
    if (fd_ >= 0) ::close(fd_);
}

bool TelnetListener::open(const std::string& address, std::string& error) {
    // The last colon is the divider, so [::1]:2323 splits into [::1] and 2323. The brackets come
    // off below because getaddrinfo wants the bare address.
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos) {
        error = "telnet address \"" + address + "\" is not host:port";
        return false;
    }
    std::string host = address.substr(0, colon);
    const std::string port = address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    // A null node together with AI_PASSIVE makes getaddrinfo return the wildcard address.
    const char* node = (host.empty() || host == "*") ? nullptr : host.c_str();
    if (int rc = ::getaddrinfo(node, port.c_str(), &hints, &res); rc != 0) {
        error = "cannot listen on " + address + ": " + ::gai_strerror(rc);
        return false;
    }
    int err = 0;
    for (addrinfo* a = res; a; a = a->ai_next) {
        int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Many callers at once wait in the queue for the next free node.
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 512) == 0) {
            fd_ = fd;
            break;
        }
        // Taken before close() can overwrite errno. When no address works, the message carries the
        // last failure.
        err = errno;
        ::close(fd);
    }
    ::freeaddrinfo(res);
    if (fd_ < 0) {
        error = "cannot listen on " + address + ": " + std::strerror(err);
        return false;
    }
    // With port 0 the kernel picks the port, so the real one is known only after the bind.
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len);
    bound_ = addressText(ss);
    return true;
}

std::string TelnetListener::turnAway(const std::string& text) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int fd = -1;
    do {
        // An interrupted accept, or a caller who gave up while queued, is passed over and the next
        // one tried. Any other error, such as EAGAIN on an empty queue, ends in the empty string.
        fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && (errno == EINTR || errno == ECONNABORTED));
    if (fd < 0) return {};
    const std::string line = text + "\r\n";
    // A fresh socket's buffer takes a line; one that does not is not waited for.
    (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_WR);
    // What the caller's telnet sent already is read first: closing on
    // unread bytes would reset the connection and could lose the line.
    char sink[512];
    while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    ::close(fd);
    return addressText(ss);
}

} // namespace zk
