#pragma once

// A node run by the board supervisor shows its console to the sysop over a
// Unix-domain socket that the supervisor opened in the board directory and
// handed down; `zkboard watch N` connects there.

#include <string>

namespace zk {

// The environment variable naming the handed-down descriptor.
constexpr const char* SYSOP_LINK_VARIABLE = "ZELKOR_SYSOP_FD";

struct SysopLinkSetting {
    int fd = -1;       // -1: none given
    std::string error; // a value that is no listening Unix-domain socket
};

// The descriptor of ZELKOR_SYSOP_FD, checked; unset or empty gives -1.
SysopLinkSetting sysopLinkFromEnvironment();

} // namespace zk
