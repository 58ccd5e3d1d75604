/*
 * Reads the descriptor number from the environment, checks that it is a listening Unix-domain
 * socket and prepares it for use by the node.
 */
#include "node/sysop_link.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cstdlib>

namespace zk {

SysopLinkSetting sysopLinkFromEnvironment() {
    SysopLinkSetting out;
    const char* v = std::getenv(SYSOP_LINK_VARIABLE);
    if (!v || !*v) return out;
    char* end = nullptr;
    const long fd = std::strtol(v, &end, 10);
    const std::string name = std::string(SYSOP_LINK_VARIABLE) + "=" + v;
    // strtol stops at the first character that is no digit, so "12x" leaves *end at 'x' and is
    // refused.
    if (*end != '\0' || fd < 0 || fd > 65535) {
        out.error = name + ": a descriptor number must be given";
        return out;
    }
    int listening = 0;
    int domain = 0;
    socklen_t len = sizeof listening;
    socklen_t dlen = sizeof domain;
    // getsockopt also fails for a descriptor that is closed or no socket, so those end here too.
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 ||
        !listening ||
        ::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_DOMAIN, &domain, &dlen) != 0 ||
        domain != AF_UNIX) {
        out.error = name + ": descriptor is not a listening Unix-domain socket";
        return out;
    }
    // Accepting never blocks, and no child program inherits it.
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFL);
    ::fcntl(static_cast<int>(fd), F_SETFL, flags | O_NONBLOCK);
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    // Set last: whenever error is filled, fd is still -1.
    out.fd = static_cast<int>(fd);
    return out;
}

} // namespace zk
