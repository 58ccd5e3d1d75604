#include "comm/telnet_session.h"

#include <libtelnet.h>

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

namespace zk {

namespace {

// Options we take on (us) and let the client take on (him).
const telnet_telopt_t TELOPTS[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELOPT_CHARSET, TELNET_WONT, TELNET_DO},       {-1, 0, 0},
};

// The CHARSET option (RFC 2066), which libtelnet does not name.
constexpr unsigned char CHARSET_REQUEST = 1, CHARSET_ACCEPTED = 2, CHARSET_REJECTED = 3;

// Whether a CHARSET REQUEST's list (its first byte the separator) names
// UTF-8, in any case.
bool offersUtf8(std::string_view request) {
    if (request.empty()) return false;
    const char sep = request[0];
    size_t at = 1;
    while (at <= request.size()) {
        size_t end = request.find(sep, at);
        if (end == std::string_view::npos) end = request.size();
        std::string_view name = request.substr(at, end - at);
        if (name.size() == 5) {
            std::string lower(name);
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower == "utf-8") return true;
        }
        at = end + 1;
    }
    return false;
}

// libtelnet gives up on a subnegotiation whose buffer cannot grow (its
// limit, or no memory) and goes back to data. Version 0.21 leaves the
// warning's errcode unset, so the function that keeps the buffer tells.
bool abandonsSubnegotiation(const telnet_event_t::error_t& e) {
    return e.func && std::strcmp(e.func, "_buffer_byte") == 0;
}

} // namespace

TelnetSession::TelnetSession(LineStream& line) : line_(line) {
    telnet_ = telnet_init(TELOPTS, &TelnetSession::onEvent, 0, this);
}

TelnetSession::~TelnetSession() {
    if (telnet_) telnet_free(telnet_);
}

void TelnetSession::start() {
    if (!telnet_) return;
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
}

void TelnetSession::receive(const char* bytes, size_t n) {
    if (telnet_) telnet_recv(telnet_, bytes, n);
}

void TelnetSession::onEvent(telnet_t*, telnet_event_t* ev, void* self) {
    static_cast<TelnetSession*>(self)->event(ev);
}

void TelnetSession::event(telnet_event_t* ev) {
    switch (ev->type) {
    case TELNET_EV_DATA:
        if (!discardingSubnegotiation_) line_.deliver(ev->data.buffer, ev->data.size);
        break;
    case TELNET_EV_SEND: line_.queueProtocol(ev->data.buffer, ev->data.size); break;
    case TELNET_EV_WILL:
    case TELNET_EV_WONT: {
        bool on = ev->type == TELNET_EV_WILL;
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) options_.binaryIn = on;
        if (ev->neg.telopt == TELNET_TELOPT_SGA && !on) options_.suppressGoAhead = false;
        break;
    }
    case TELNET_EV_DO:
    case TELNET_EV_DONT: {
        bool on = ev->type == TELNET_EV_DO;
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) options_.binaryOut = on;
        if (ev->neg.telopt == TELNET_TELOPT_ECHO) options_.echo = on;
        if (ev->neg.telopt == TELNET_TELOPT_SGA) options_.suppressGoAhead = on;
        break;
    }
    case TELNET_EV_SUBNEGOTIATION:
        if (ev->sub.telopt == TELNET_TELOPT_NAWS && ev->sub.size == 4) {
            const auto* b = reinterpret_cast<const unsigned char*>(ev->sub.buffer);
            options_.windowSize = true;
            options_.width = static_cast<uint16_t>(b[0] << 8 | b[1]);
            options_.height = static_cast<uint16_t>(b[2] << 8 | b[3]);
        }
        if (ev->sub.telopt == TELOPT_CHARSET && ev->sub.size >= 1 &&
            static_cast<unsigned char>(ev->sub.buffer[0]) == CHARSET_REQUEST) {
            // A program in front of the line (the SSH or web gateway) says
            // its caller's terminal takes UTF-8.
            const std::string_view list(ev->sub.buffer + 1, ev->sub.size - 1);
            if (offersUtf8(list)) {
                options_.utf8 = true;
                const char accepted[] = {
                    static_cast<char>(CHARSET_ACCEPTED), 'U', 'T', 'F', '-', '8'};
                telnet_subnegotiation(telnet_, TELOPT_CHARSET, accepted, sizeof accepted);
            } else {
                const char rejected[] = {static_cast<char>(CHARSET_REJECTED)};
                telnet_subnegotiation(telnet_, TELOPT_CHARSET, rejected, sizeof rejected);
            }
        }
        break;
    case TELNET_EV_COMPRESS:
        // Only a server may start compression; a client that claims it
        // would have every later byte inflated. Treat it as a hang-up.
        if (ev->compress.state) line_.protocolViolation();
        break;
    case TELNET_EV_ERROR: line_.protocolViolation(); break;
    case TELNET_EV_WARNING:
        if (abandonsSubnegotiation(ev->error)) discardingSubnegotiation_ = true;
        break;
    case TELNET_EV_IAC:
        if (ev->iac.cmd == TELNET_SE) discardingSubnegotiation_ = false;
        break;
    case TELNET_EV_ZMP:
    case TELNET_EV_TTYPE:
    case TELNET_EV_ENVIRON:
    case TELNET_EV_MSSP: break;
    }
}

} // namespace zk
