/*
 * Builds the server's half of the WebSocket handshake and its outgoing frames, and takes the
 * browser's incoming frames apart. The reader keeps undecoded bytes in one buffer and the joined
 * fragments of the current message in another, so feed() may be given the stream cut at any point.
 * The first fault is final: it records a close code, drops both buffers and makes later calls fail
 * at once.
 */
#include "gateway/websocket.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace zk {

std::string webSocketAccept(std::string_view key) {
    // The key is hashed as the text it arrived as, not decoded from base64 first; the GUID is the
    // one RFC 6455 fixes for this purpose.
    const std::string text = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    // 20 digest bytes become 4 * 7 = 28 characters, and the one extra byte takes the NUL that
    // EVP_EncodeBlock writes but does not count in its result.
    unsigned char b64[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    const int n = EVP_EncodeBlock(b64, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(b64), static_cast<size_t>(n));
}

std::string webSocketFrame(uint8_t opcode, std::string_view payload) {
    std::string f;
    // The longest header is 10 bytes: two fixed ones and an eight-byte length.
    f.reserve(payload.size() + 10);
    f += static_cast<char>(0x80 | opcode);
    const uint64_t n = payload.size();
    // The length takes the shortest of three forms, high byte first. A payload of 300 bytes gives
    // 126, then 1 and 44, since 1 * 256 + 44 = 300.
    if (n < 126) {
        f += static_cast<char>(n);
    } else if (n < 65536) {
        f += static_cast<char>(126);
        f += static_cast<char>(n >> 8);
        f += static_cast<char>(n & 0xFF);
    } else {
        f += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            f += static_cast<char>((n >> shift) & 0xFF);
    }
    f.append(payload);
    return f;
}

std::string webSocketClose(uint16_t code) {
    // The code goes out high byte first: 1000 becomes 0x03 0xE8.
    const char body[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    return webSocketFrame(WS_CLOSE, std::string_view(body, 2));
}

bool WebSocketReader::fail(uint16_t code, std::string why) {
    closeCode_ = code;
    error_ = std::move(why);
    buffer_.clear();
    message_.clear();
    return false;
}

bool WebSocketReader::feed(const char* bytes, size_t n, std::vector<WebSocketMessage>& out) {
    // A nonzero closeCode_ is the mark of a failed reader, so fail() must never be given 0.
    if (closeCode_) return false;
    buffer_.append(bytes, n);
    // Counts the bytes of whole frames already taken; a break below leaves the rest of the buffer
    // for the next call.
    size_t at = 0;
    auto byte = [&](size_t i) { return static_cast<uint8_t>(buffer_[i]); };
    for (;;) {
        const size_t avail = buffer_.size() - at;
        if (avail < 2) break;
        const uint8_t b0 = byte(at), b1 = byte(at + 1);
        const bool fin = b0 & 0x80;
        const uint8_t opcode = b0 & 0x0F;
        if (b0 & 0x70) return fail(WS_CLOSE_PROTOCOL, "reserved bits set");
        if (!(b1 & 0x80)) return fail(WS_CLOSE_PROTOCOL, "an unmasked frame from the browser");
        const bool control = opcode >= 8;
        if (opcode > 10 || (opcode > 2 && opcode < 8))
            return fail(WS_CLOSE_PROTOCOL, "an unknown opcode");
        uint64_t len = b1 & 0x7F;
        size_t head = 2;
        if (len == 126) {
            if (avail < 4) break;
            len = static_cast<uint64_t>(byte(at + 2)) << 8 | byte(at + 3);
            head = 4;
        } else if (len == 127) {
            if (avail < 10) break;
            len = 0;
            for (size_t i = 0; i < 8; ++i)
                len = len << 8 | byte(at + 2 + i);
            head = 10;
        }
        // With this test and the size test below, len is small by the time it is added to head or
        // cast to size_t.
        if (control && (!fin || len > 125))
            return fail(WS_CLOSE_PROTOCOL, "a fragmented or long control frame");
        if (!control) {
            if (opcode == WS_CONTINUATION && !inMessage_)
                return fail(WS_CLOSE_PROTOCOL, "a continuation without a message");
            if (opcode != WS_CONTINUATION && inMessage_)
                return fail(WS_CLOSE_PROTOCOL, "a new message inside a message");
            // Checked before the payload is waited for, so a claimed size
            // never makes the buffer grow past one message.
            if (len > max_ || message_.size() + len > max_)
                return fail(WS_CLOSE_TOO_BIG, "a message over the size limit");
        }
        if (avail < head + 4 + len) break;
        const size_t maskAt = at + head, dataAt = maskAt + 4;
        std::string payload = buffer_.substr(dataAt, static_cast<size_t>(len));
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<char>(payload[i] ^ buffer_[maskAt + (i & 3)]);
        at = dataAt + static_cast<size_t>(len);
        // Control frames bypass message_ and inMessage_, so a ping between two fragments comes out
        // at once and leaves the unfinished message intact.
        if (control) {
            out.push_back({opcode, std::move(payload)});
            continue;
        }
        // Continuations carry opcode 0, so the joined message takes its type from its first frame.
        if (opcode != WS_CONTINUATION) messageOpcode_ = opcode;
        message_ += payload;
        inMessage_ = !fin;
        if (fin) {
            out.push_back({messageOpcode_, std::move(message_)});
            message_.clear();
        }
    }
    // Done once, after all whole frames, instead of shifting the buffer for each.
    buffer_.erase(0, at);
    return true;
}

} // namespace zk
