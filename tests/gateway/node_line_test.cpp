#include "gateway/node_line.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace zk {
namespace {

constexpr char IAC = '\xff', SB = '\xfa', SE = '\xf0', DO = '\xfd', WILL = '\xfb';
constexpr char NAWS = 31, CHARSET = 42;

// The node's end of the line: what it reads, what it sends.
struct NodeEnd {
    int fd = -1;
    std::string read() {
        std::string got;
        char buf[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) break;
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
    void send(const std::string& s) {
        ASSERT_EQ(::write(fd, s.data(), s.size()), ssize_t(s.size()));
    }
};

struct NodeLineTest : ::testing::Test {
    void SetUp() override {
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        line.adopt(sv[0]);
        node.fd = sv[1];
    }
    void TearDown() override {
        if (node.fd >= 0) ::close(node.fd);
    }
    // What the line makes of bytes from the node.
    std::string fromNode(const std::string& bytes) {
        node.send(bytes);
        std::string out;
        pollfd p{line.fd(), POLLIN, 0};
        ::poll(&p, 1, 1000);
        EXPECT_TRUE(line.receive(out));
        return out;
    }
    NodeLine line;
    NodeEnd node;
};

TEST_F(NodeLineTest, WindowAndCharsetAreToldAsTheNodeAgrees) {
    line.setWindow(132, 43);
    line.start(true);
    EXPECT_EQ(node.read(), (std::string{IAC, WILL, NAWS, IAC, WILL, CHARSET}));
    // The node takes NAWS: the size goes at once, and again when it changes.
    EXPECT_EQ(fromNode(std::string{IAC, DO, NAWS}), "");
    EXPECT_TRUE(line.nawsAgreed());
    EXPECT_EQ(node.read(), (std::string{IAC, SB, NAWS, 0, char(132), 0, 43, IAC, SE}));
    line.setWindow(80, 255);
    EXPECT_EQ(node.read(), (std::string{IAC, SB, NAWS, 0, 80, 0, IAC, IAC, IAC, SE}));
    // The node takes CHARSET: UTF-8 is asked for and the acceptance noted.
    EXPECT_EQ(fromNode(std::string{IAC, DO, CHARSET}), "");
    EXPECT_EQ(node.read(),
              (std::string{IAC, SB, CHARSET, 1, ';', 'U', 'T', 'F', '-', '8', IAC, SE}));
    EXPECT_FALSE(line.utf8Accepted());
    EXPECT_EQ(fromNode(std::string{IAC, SB, CHARSET, 2, 'U', 'T', 'F', '-', '8', IAC, SE}), "");
    EXPECT_TRUE(line.utf8Accepted());
}

TEST_F(NodeLineTest, DataBothWaysWithTheProtocolTakenOut) {
    line.start(false);
    node.read();
    EXPECT_EQ(fromNode(std::string("a") + IAC + IAC + "b" + IAC + WILL + '\x01' + "c"),
              std::string("a\xff") + "bc");
    line.sendKeys("x\xffy", 3);
    const std::string got = node.read();
    EXPECT_NE(got.find(std::string("x\xff\xffy")), std::string::npos);
    // The node hangs up: the line says so.
    ::shutdown(node.fd, SHUT_RDWR);
    std::string out;
    pollfd p{line.fd(), POLLIN, 0};
    ::poll(&p, 1, 1000);
    EXPECT_FALSE(line.receive(out));
    EXPECT_FALSE(line.open());
}

// Plain data is taken around the parser up to the next IAC; a command or a
// doubled IAC cut anywhere between two reads must come out the same.
TEST_F(NodeLineTest, CommandsCutAnywhereBetweenReadsComeOutTheSame) {
    line.start(true);
    node.read();
    const std::string stream = std::string("ab") + IAC + IAC + "c" + IAC + WILL + '\x01' + "d" +
                               IAC + SB + CHARSET + '\x02' + "UTF-8" + IAC + SE + "e" + IAC +
                               '\xf1' + "f" + IAC + SB + NAWS + IAC + IAC + IAC + SE + "g";
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        std::string out;
        if (cut > 0) out += fromNode(stream.substr(0, cut));
        if (cut < stream.size()) out += fromNode(stream.substr(cut));
        EXPECT_EQ(out, "ab\xff"
                       "cdefg");
        EXPECT_TRUE(line.utf8Accepted() || cut < 16);
    }
}

// A board that turns the caller away sends its line and hangs up before
// reading a byte: the options offered then fail to go, and the line must
// still be read to its end, or the caller never hears why.
TEST_F(NodeLineTest, WhatTheNodeSaidBeforeHangingUpIsReadAfterAFailedWrite) {
    node.send("All lines are busy.\r\n");
    ::close(node.fd);
    node.fd = -1;
    line.start(true);
    line.setWindow(100, 30);
    std::string out;
    for (int i = 0; i < 8 && line.receive(out); ++i) {
        pollfd p{line.fd(), POLLIN, 0};
        ::poll(&p, 1, 1000);
    }
    EXPECT_EQ(out, "All lines are busy.\r\n");
    EXPECT_FALSE(line.open());
}

} // namespace
} // namespace zk
