/*
 * Checks the gateway's WebSocket code byte for byte: the handshake key, the frames the server
 * sends, and the reader that turns client bytes into messages. clientFrame builds the masked
 * input, which a WebSocketReader takes through feed, adding finished messages to a list. On a
 * fault feed returns false, and the reader then holds a close code and an error text.
 */
#include "gateway/websocket.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

// A frame as a browser sends it: masked with the given key.
std::string clientFrame(uint8_t first, std::string_view payload,
                        std::string_view mask = "\x12\x34\x56\x78") {
    std::string f(1, static_cast<char>(first));
    const size_t n = payload.size();
    // The length takes the shortest of three forms: below 126 in the second byte itself, else 126
    // and two bytes, or 127 and eight bytes, high byte first. So 300 goes out as 126, 0x01, 0x2C.
    // The 0x80 beside it is the mask bit.
    if (n < 126) {
        f += static_cast<char>(0x80 | n);
    } else if (n < 65536) {
        f += static_cast<char>(0x80 | 126);
        f += static_cast<char>(n >> 8);
        f += static_cast<char>(n & 0xFF);
    } else {
        f += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            f += static_cast<char>((static_cast<uint64_t>(n) >> shift) & 0xFF);
    }
    f += mask;
    // The four key bytes repeat over the payload, so byte 5 is masked with key byte 1.
    for (size_t i = 0; i < n; ++i)
        f += static_cast<char>(payload[i] ^ mask[i & 3]);
    return f;
}

TEST(WebSocket, AcceptKeyOfTheProtocolsExample) {
    EXPECT_EQ(webSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocket, ServerFramesCarryTheirLengthInAllThreeForms) {
    // The sizes sit on both sides of each change of form: 125 still has a 2-byte head, 126 and
    // 65535 have 4, and 65536 has 10.
    for (size_t n : {size_t{0}, size_t{125}, size_t{126}, size_t{65535}, size_t{65536}}) {
        const std::string f = webSocketFrame(WS_BINARY, std::string(n, 'x'));
        const size_t head = n < 126 ? 2 : n < 65536 ? 4 : 10;
        ASSERT_EQ(f.size(), head + n) << n;
        EXPECT_EQ(static_cast<uint8_t>(f[0]), 0x82);
        EXPECT_EQ(static_cast<uint8_t>(f[1]) & 0x80, 0) << "server frames are not masked";
    }
    // The payload is the code itself, high byte first: 1000 is 0x03E8.
    EXPECT_EQ(webSocketClose(1000), std::string("\x88\x02\x03\xe8", 4));
}

TEST(WebSocket, MessagesWholeSplitFragmentedAndBetweenControlFrames) {
    WebSocketReader r(1024);
    std::vector<WebSocketMessage> got;
    // The binary message is split: 0x02 opens it without the final bit and 0x80 ends it, with a
    // ping in between.
    const std::string stream = clientFrame(0x81, "hé") + clientFrame(0x02, "ab") +
                               clientFrame(0x89, "p") + clientFrame(0x80, "cd") +
                               clientFrame(0x82, std::string(300, 'z'));
    // Byte by byte: nothing is lost at any split.
    for (char c : stream)
        ASSERT_TRUE(r.feed(&c, 1, got)) << r.error();
    // Five frames give four messages, and the ping comes out before the message it interrupted.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].opcode, WS_TEXT);
    EXPECT_EQ(got[0].payload, "hé");
    EXPECT_EQ(got[1].opcode, WS_PING);
    EXPECT_EQ(got[1].payload, "p");
    EXPECT_EQ(got[2].opcode, WS_BINARY);
    EXPECT_EQ(got[2].payload, "abcd");
    EXPECT_EQ(got[3].payload, std::string(300, 'z'));
}

TEST(WebSocket, FaultsCloseTheLineWithTheirCode) {
    struct Case {
        const char* name;
        std::string bytes;
        uint16_t code;
    } cases[] = {
        {"unmasked", std::string("\x81\x01x", 3), WS_CLOSE_PROTOCOL},
        {"reserved bit", clientFrame(0xC1, "x"), WS_CLOSE_PROTOCOL},
        {"unknown opcode", clientFrame(0x83, "x"), WS_CLOSE_PROTOCOL},
        {"continuation first", clientFrame(0x80, "x"), WS_CLOSE_PROTOCOL},
        {"message inside a message", clientFrame(0x01, "a") + clientFrame(0x81, "b"),
         WS_CLOSE_PROTOCOL},
        {"fragmented ping", clientFrame(0x09, "x"), WS_CLOSE_PROTOCOL},
        {"long ping", clientFrame(0x89, std::string(126, 'x')), WS_CLOSE_PROTOCOL},
        {"over the limit", clientFrame(0x82, std::string(1025, 'x')), WS_CLOSE_TOO_BIG},
        {"fragments over the limit",
         clientFrame(0x02, std::string(600, 'x')) + clientFrame(0x80, std::string(600, 'x')),
         WS_CLOSE_TOO_BIG},
        // The claimed size alone is refused: nothing waits for 2^62 bytes.
        {"huge claimed size", std::string("\x82\xff\x40\0\0\0\0\0\0\0", 10), WS_CLOSE_TOO_BIG},
    };
    // Each case gets a new reader, so no fault carries over. With its limit of 1024, 1025 bytes is
    // the first size refused, and two fragments of 600 fail only by their sum of 1200.
    for (const Case& c : cases) {
        WebSocketReader r(1024);
        std::vector<WebSocketMessage> got;
        EXPECT_FALSE(r.feed(c.bytes.data(), c.bytes.size(), got)) << c.name;
        EXPECT_EQ(r.closeCode(), c.code) << c.name;
        EXPECT_FALSE(r.error().empty()) << c.name;
    }
}

} // namespace
} // namespace zk
