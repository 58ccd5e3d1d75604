#pragma once

// The gateway's side of a node's telnet line: a telnet client that connects
// to the node's address (or is given a connected socket), tells the node
// the caller's window size (NAWS) and that the caller's terminal takes
// UTF-8 (CHARSET), passes the caller's keys and hands back what the node
// sends with the telnet protocol taken out.

#include <cstddef>
#include <cstdint>
#include <string>

struct telnet_t;
union telnet_event_t;

namespace zk {

class NodeLine {
  public:
    NodeLine();
    ~NodeLine();
    NodeLine(const NodeLine&) = delete;
    NodeLine& operator=(const NodeLine&) = delete;

    // Connects to "host:port"; false with the reason.
    bool connect(const std::string& address, std::string& reason);
    // Takes a socket already connected to the node.
    void adopt(int fd);
    int fd() const { return fd_; }
    bool open() const { return fd_ >= 0; }

    // Offers the options; utf8 asks the node for UTF-8.
    void start(bool utf8);
    // The caller's window; sent at once when the node takes NAWS, else
    // when it asks for it.
    void setWindow(uint16_t columns, uint16_t rows);
    // The caller's keys, 255 doubled on the wire.
    void sendKeys(const char* bytes, size_t n);
    // Reads what the node has sent (the socket is readable), at most most
    // bytes of it, and appends its data to out; false once the node closed
    // the line.
    bool receive(std::string& out, size_t most = RECEIVE_MOST);
    static constexpr size_t RECEIVE_MOST = 64 * 1024;
    void close();

    bool nawsAgreed() const { return nawsAgreed_; }
    bool utf8Accepted() const { return utf8Accepted_; }

  private:
    static void onEvent(telnet_t* t, telnet_event_t* ev, void* self);
    void event(telnet_event_t* ev);
    void sendWindow();
    void write(const char* bytes, size_t n);
    void follow(const char* bytes, size_t n);

    int fd_ = -1;
    telnet_t* telnet_ = nullptr;
    std::string* sink_ = nullptr;
    bool writeFailed_ = false; // the node hung up; its last words are read still
    bool askUtf8_ = false;
    bool nawsAgreed_ = false;
    bool utf8Accepted_ = false;
    uint16_t columns_ = 80, rows_ = 25;
    // Where libtelnet's parser stands, followed byte by byte over what it
    // is given, so that data outside any command (nearly all of a screen)
    // can be taken up to the next IAC without it. A parser that warned or
    // began decompressing is given everything from then on.
    enum class Parse { Data, Iac, Option, SbOption, Sb, SbIac } parse_ = Parse::Data;
    bool parserOnly_ = false;
};

} // namespace zk
