// The telnet client of the end-to-end tests: what it decodes must not
// depend on where the line split the bytes.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace zk::e2e {
namespace {

using namespace std::string_literals;

// A listening socket on 127.0.0.1 and the one connection it accepted.
class Line {
  public:
    Line() {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            listen(listen_, 1) == 0 &&
            getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~Line() {
        if (conn_ >= 0) close(conn_);
        if (listen_ >= 0) close(listen_);
    }
    int port() const { return port_; }
    bool accept() {
        conn_ = ::accept(listen_, nullptr, nullptr);
        return conn_ >= 0;
    }
    void send(const std::string& bytes) {
        ASSERT_EQ(::send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }

  private:
    int listen_ = -1;
    int conn_ = -1;
    int port_ = 0;
};

// Reads until the client holds `total` raw bytes; false after two seconds.
bool readUpTo(Client& client, size_t total) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (client.received().size() < total) {
        if (std::chrono::steady_clock::now() >= end) return false;
        client.waitFor(std::string("\x01 not sent"), 10);
    }
    return true;
}

TEST(Client, TelnetCommandsSplitAcrossReadsAreTakenOut) {
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        std::string text;
    };
    // Text around the commands avoids hex digits, so no escape runs on.
    const std::vector<Case> cases = {
        {"IAC alone at the end", {"pq\xFF"s, "\xFB\x01xy"s}, "pqxy"s},
        {"option byte still to come", {"pq\xFF\xFD"s, "\x03xy"s}, "pqxy"s},
        {"doubled 255 split", {"p\xFF"s, "\xFFq"s}, "p\xFFq"s},
        {"subnegotiation split before SE",
         {"p\xFF\xFA\x1F\x00\x50\x00"s, "\x19\xFF"s, "\xF0q"s},
         "pq"s},
        {"two-byte command split", {"p\xFF"s, "\xF1q"s}, "pq"s},
        {"all in one piece", {"p\xFF\xFB\x01q\xFF\xFFr\xFF\xFA\x18\x01\xFF\xF0s"s}, "pq\xFFrs"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Line line;
        ASSERT_NE(line.port(), 0);
        Client client(line.port());
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(line.accept());
        size_t sent = 0;
        for (const std::string& chunk : c.chunks) {
            line.send(chunk);
            sent += chunk.size();
            ASSERT_TRUE(readUpTo(client, sent));
        }
        EXPECT_EQ(client.text(), c.text);
    }
}

} // namespace
} // namespace zk::e2e
