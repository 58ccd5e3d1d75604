/*
 * The cases pass real descriptor numbers to sysopLinkFromEnvironment through the environment
 * variable and compare what it returns. Sockets are opened first because the answer depends on the
 * state of the descriptor as well as on the text: one listens on TCP, one is a Unix socket that
 * doesn't listen, and one is a Unix socket that does.
 */
#include "node/sysop_link.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zk {
namespace {

// The variable set for one case, unset again after it.
SysopLinkSetting withVariable(const char* value) {
    // Null means that the variable is absent, which is a different case from an empty value.
    if (value)
        ::setenv(SYSOP_LINK_VARIABLE, value, 1);
    else
        ::unsetenv(SYSOP_LINK_VARIABLE);
    SysopLinkSetting s = sysopLinkFromEnvironment();
    ::unsetenv(SYSOP_LINK_VARIABLE);
    return s;
}

TEST(SysopLink, OnlyAListeningUnixSocketIsTaken) {
    const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one and the bind can't clash with another
    // program.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(tcp, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(tcp, 1), 0);
    const int unbound = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const int unixListening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sa_family_t family = AF_UNIX; // an address of the family alone: a name picked for it
    // The length must cover the family alone. Linux then chooses an abstract name, which leaves no
    // socket file to delete.
    ASSERT_EQ(::bind(unixListening, reinterpret_cast<sockaddr*>(&family), sizeof family), 0);
    ASSERT_EQ(::listen(unixListening, 1), 0);

    struct Case {
        std::string value;
        int fd;
        const char* error;
    } cases[] = {
        {"", -1, ""},
        {"x4", -1, "a descriptor number must be given"},
        {"-1", -1, "a descriptor number must be given"},
        {"4 ", -1, "a descriptor number must be given"},
        {std::to_string(tcp), -1, "is not a listening Unix-domain socket"},
        {std::to_string(unbound), -1, "is not a listening Unix-domain socket"},
        {"999", -1, "is not a listening Unix-domain socket"}, // not open
        {std::to_string(unixListening), unixListening, ""},
    };
    for (const Case& c : cases) {
        SysopLinkSetting s = withVariable(c.value.c_str());
        EXPECT_EQ(s.fd, c.fd) << c.value;
        EXPECT_NE(s.error.find(c.error), std::string::npos) << c.value << ": " << s.error;
        if (*c.error) {
            // With position 0, rfind can match at the very start or not at all, so the message
            // must open with the variable and its equals sign.
            EXPECT_EQ(s.error.rfind("ZELKOR_SYSOP_FD=", 0), 0u) << s.error;
        }
    }
    EXPECT_EQ(withVariable(nullptr).fd, -1);
    ::close(tcp);
    ::close(unbound);
    ::close(unixListening);
}

} // namespace
} // namespace zk
