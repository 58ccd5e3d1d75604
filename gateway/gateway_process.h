#pragma once

// The gateway as a supervisor runs it: the zkgate program started beside
// it, in front of the supervisor's telnet listener.

#include <sys/types.h>

#include <string>

namespace zk {

// The SSH password reaches the gateway in its environment, never on its
// command line, which every user of the machine can read.
constexpr const char* GATEWAY_PASSWORD_VARIABLE = "ZKGATE_PASSWORD";

struct GatewayLaunch {
    std::string program;     // zkgate
    std::string nodeAddress; // where the nodes' telnet listener is reached
    std::string ssh, web;    // listen addresses; empty: that one is off
    std::string password;    // the SSH password; empty: any
    std::string boardDir = ".";
};

// Starts the program; its lines go to our standard output. -1 with the
// reason when it cannot be started.
pid_t launchGateway(const GatewayLaunch& launch, std::string& reason);
// The password the gateway was given (GATEWAY_PASSWORD_VARIABLE), taken out
// of the environment; empty when none.
std::string takeGatewayPassword();
// The address at which this machine reaches a listening socket: its own,
// or the loopback address where it listens on every interface.
std::string loopbackAddressOf(int listenFd);
// A program in the directory of the running one (build/bin/NAME).
std::string programBesideUs(const std::string& name);
// The web terminal's files beside the running program (build/web).
std::string webRootBesideUs();

} // namespace zk
