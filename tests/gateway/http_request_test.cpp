/*
 * Feeds request heads to the parser and checks the verdict, the number of bytes used and the
 * header lookups.
 */
#include "gateway/http_request.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

TEST(HttpRequest, AWebSocketUpgradeIsReadWithItsHeaders) {
    const std::string text = "GET /ws?x HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: WebSocket\r\n"
                             "Connection: keep-alive, Upgrade\r\nSec-WebSocket-Key:  abc== \r\n"
                             "Sec-WebSocket-Version: 13\r\n\r\nrest";
    HttpRequest r;
    size_t used = 0;
    ASSERT_EQ(parseHttpRequest(text, r, used), HttpParse::Done);
    // The head ends with the blank line; the four bytes of "rest" are left to the caller.
    EXPECT_EQ(used, text.size() - 4);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/ws?x");
    // Names are found whatever their case, and the blanks around the value are gone.
    EXPECT_EQ(r.header("sec-websocket-key"), "abc==");
    EXPECT_TRUE(r.headerHasToken("upgrade", "websocket"));
    // The token is looked for in the comma-separated list, here as its second entry.
    EXPECT_TRUE(r.headerHasToken("connection", "upgrade"));
    EXPECT_FALSE(r.headerHasToken("connection", "close"));
}

TEST(HttpRequest, IncompleteAndBadHeads) {
    struct Case {
        std::string text;
        HttpParse result;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\n", HttpParse::Incomplete},
        {"", HttpParse::Incomplete},
        {"GET / HTTP/1.1\r\n\r\n", HttpParse::Done},
        {"GET /\r\n\r\n", HttpParse::Bad},
        {"GET / HTTP/1.1 extra\r\n\r\n", HttpParse::Bad},
        {"GET / SPDY/3\r\n\r\n", HttpParse::Bad},
        {"GET / HTTP/1.1\r\nNo colon here\r\n\r\n", HttpParse::Bad},
        {"GET / HTTP/1.1\r\nBad name: x\r\n\r\n", HttpParse::Bad},
        {"GET / HTTP/1.1\r\n: empty name\r\n\r\n", HttpParse::Bad},
        {"GET / HTTP/1.1\r\nX: " + std::string(MAX_HTTP_HEAD, 'a'), HttpParse::Bad},
        {"GET / HTTP/1.1\r\nX: " + std::string(MAX_HTTP_HEAD, 'a') + "\r\n\r\n", HttpParse::Bad},
    };
    // An unfinished head is normally Incomplete, but once it is longer than MAX_HTTP_HEAD it is
    // Bad, with or without its closing blank line, so a reader need not collect input without end.
    for (const Case& c : cases) {
        HttpRequest r;
        size_t used = 0;
        EXPECT_EQ(parseHttpRequest(c.text, r, used), c.result) << c.text.substr(0, 40);
    }
}

} // namespace
} // namespace zk
