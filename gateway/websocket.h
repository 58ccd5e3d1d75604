#pragma once

// The WebSocket protocol (RFC 6455) as the web gateway's server side needs
// it: the handshake's accept key, frames to the browser, and a reader of
// the browser's masked frames that holds at most one message of a bounded
// size.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

constexpr uint8_t WS_CONTINUATION = 0, WS_TEXT = 1, WS_BINARY = 2, WS_CLOSE = 8, WS_PING = 9,
                  WS_PONG = 10;
constexpr uint16_t WS_CLOSE_NORMAL = 1000, WS_CLOSE_PROTOCOL = 1002, WS_CLOSE_TOO_BIG = 1009;

// Sec-WebSocket-Accept for a client's Sec-WebSocket-Key.
std::string webSocketAccept(std::string_view key);
// One unmasked, final frame from the server.
std::string webSocketFrame(uint8_t opcode, std::string_view payload);
// A close frame with its status code.
std::string webSocketClose(uint16_t code);

struct WebSocketMessage {
    uint8_t opcode = 0; // text, binary, close, ping or pong
    std::string payload;
};

class WebSocketReader {
  public:
    explicit WebSocketReader(size_t maxMessage) : max_(maxMessage) {}
    // Takes bytes from the browser and appends every message they complete;
    // false on a fault, after which closeCode() and error() say what.
    bool feed(const char* bytes, size_t n, std::vector<WebSocketMessage>& out);
    uint16_t closeCode() const { return closeCode_; }
    const std::string& error() const { return error_; }

  private:
    bool fail(uint16_t code, std::string why);

    size_t max_;
    std::string buffer_;
    std::string message_;
    uint8_t messageOpcode_ = 0;
    bool inMessage_ = false;
    uint16_t closeCode_ = 0;
    std::string error_;
};

} // namespace zk
