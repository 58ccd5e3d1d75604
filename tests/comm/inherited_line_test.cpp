/*
 * Runs a line driver over a descriptor that is already open, once on a local socket pair and once
 * on a loopback TCP connection. A FossilLink takes the driver over, starts it with fossilInit and
 * carries the traffic. The local pair must pass bytes unchanged, while the TCP caller gets telnet
 * handling. The last case calls open directly on unusable descriptors.
 */
#include "comm/inherited_line.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include "net_client.h"

namespace zk {
namespace {

using test::pumpUntil;
using test::readAll;

TEST(InheritedLine, RawDescriptorCarriesBytesAndHangsUp) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    RealClock clock;
    FossilLink link(clock);
    auto line = std::make_unique<InheritedLine>(clock, sv[0]);
    // The link takes ownership of the driver below, so this plain pointer is valid only while
    // link.driver holds it.
    InheritedLine* inherited = line.get();
    link.driver = std::move(line);
    ASSERT_TRUE(fossilInit(link)) << link.failure;
    EXPECT_FALSE(inherited->telnet());
    EXPECT_TRUE(fossilCarrier(link));
    ASSERT_EQ(::write(sv[1], "hi\r\n", 4), 4);
    std::string got;
    ASSERT_TRUE(pumpUntil(link, [&] {
        got += readAll(link);
        return got.size() >= 4;
    }));
    EXPECT_EQ(got, "hi\r\n"); // no telnet: the line feed stays
    // Telnet would double 0xff to escape it, so reading back exactly one byte proves the line is
    // raw.
    fossilTransmit(link, 0xff);
    ASSERT_TRUE(fossilWaitOutputDrained(link, clock.monotonicMs() + 2000));
    char buf[8];
    ASSERT_EQ(::read(sv[1], buf, sizeof buf), 1);
    EXPECT_EQ(static_cast<uint8_t>(buf[0]), 0xff);
    EXPECT_TRUE(fossilHangUp(link, "ATH0\r"));
    EXPECT_EQ(::read(sv[1], buf, sizeof buf), 0);
    ::close(sv[1]);
}

TEST(InheritedLine, CallerOfAnInheritedTcpSocketGetsTelnet) {
    RealClock clock;
    int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::listen(lfd, 1);
    // bind was given port 0, so the port the kernel picked has to be read back before the client
    // can connect.
    socklen_t len = sizeof a;
    getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
    test::NetClient client(ntohs(a.sin_port));
    int fd = ::accept(lfd, nullptr, nullptr);
    ::close(lfd);
    FossilLink link(clock);
    auto line = std::make_unique<InheritedLine>(clock, fd);
    InheritedLine* inherited = line.get();
    link.driver = std::move(line);
    ASSERT_TRUE(fossilInit(link));
    EXPECT_TRUE(inherited->telnet());
    client.send(std::string("ok\r\n", 4));
    std::string got;
    ASSERT_TRUE(pumpUntil(link, [&] {
        got += readAll(link);
        return got.size() >= 3;
    }));
    // Four bytes were sent and three arrive, because the line feed after the carriage return is
    // dropped.
    EXPECT_EQ(got, "ok\r");
    client.close();
    EXPECT_TRUE(pumpUntil(link, [&] { return !fossilCarrier(link); }));
}

TEST(InheritedLine, ClosedDescriptorIsNoDriver) {
    RealClock clock;
    std::string reason;
    InheritedLine none(clock, -1);
    EXPECT_FALSE(none.open(reason));
    InheritedLine closed(clock, 999);
    EXPECT_FALSE(closed.open(reason));
    EXPECT_NE(reason.find("999"), std::string::npos);
}

} // namespace
} // namespace zk
