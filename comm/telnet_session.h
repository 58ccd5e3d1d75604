#pragma once

// The telnet protocol of one connection, through libtelnet: the options we
// offer (binary both ways, our echo, suppress go-ahead, the client's window
// size), the decoding of the client's bytes, and the replies the
// negotiation needs. Offers are sent once and never waited for: a client
// that answers nothing, or answers late, is served all the same.

#include <cstddef>

#include "comm/port_stream.h"

struct telnet_t;
union telnet_event_t;

namespace zk {

// The telnet option a gateway uses to say its caller's character set.
constexpr unsigned char TELOPT_CHARSET = 42;

class TelnetSession {
  public:
    explicit TelnetSession(LineStream& line);
    ~TelnetSession();
    TelnetSession(const TelnetSession&) = delete;
    TelnetSession& operator=(const TelnetSession&) = delete;

    // Queues our offers.
    void start();
    // Decodes bytes from the client: data goes to the line's receive
    // buffer, negotiation replies to its output.
    void receive(const char* bytes, size_t n);

    const TelnetOptions& options() const { return options_; }

  private:
    static void onEvent(telnet_t* t, telnet_event_t* ev, void* self);
    void event(telnet_event_t* ev);

    LineStream& line_;
    telnet_t* telnet_ = nullptr;
    TelnetOptions options_;
    // A subnegotiation outgrew libtelnet's buffer: libtelnet gives up on it
    // and decodes the rest as data. That rest is the client's payload, not
    // typing, so it is thrown away up to the IAC SE that ends it.
    bool discardingSubnegotiation_ = false;
};

} // namespace zk
