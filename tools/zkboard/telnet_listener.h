#pragma once

// The board's telnet listener: one listening socket, opened once and handed
// to every node (which accepts its calls itself), and the turning away of a
// caller when every line is busy. Other kinds of listeners sit beside it.

#include <cstdint>
#include <string>

namespace zk {

class TelnetListener {
  public:
    TelnetListener() = default;
    ~TelnetListener();
    TelnetListener(const TelnetListener&) = delete;
    TelnetListener& operator=(const TelnetListener&) = delete;

    // address "host:port" ("*" or an empty host: every interface; port 0:
    // a free one). False with the reason.
    bool open(const std::string& address, std::string& error);
    int fd() const { return fd_; }
    // "127.0.0.1:2323" as actually bound.
    const std::string& boundAddress() const { return bound_; }

    // Takes one waiting caller, sends text and hangs up at once. Returns the
    // caller's address ("127.0.0.1:40312"), or "" when nobody was waiting.
    std::string turnAway(const std::string& text);

  private:
    int fd_ = -1;
    std::string bound_;
};

} // namespace zk
