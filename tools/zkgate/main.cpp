// zkgate: the SSH and web gateway in front of a board's telnet line. Each
// SSH or web caller becomes a telnet caller of the nodes at --node.
//
//   zkgate --node 127.0.0.1:2323 --ssh 0.0.0.0:2222 --web 127.0.0.1:8080
//   ZKGATE_PASSWORD=... zkgate ...   (one password for every SSH caller)

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <string>

#include "gateway/gateway.h"
#include "gateway/gateway_process.h"

int main(int argc, char** argv) {
    zk::GatewayOptions o;
    o.webRoot = zk::webRootBesideUs();
    CLI::App app{"Zelkor gateway: SSH and web callers to a board's telnet line"};
    app.add_option("--node", o.nodeAddress, "the nodes' telnet address, host:port")->required();
    app.add_option("--ssh", o.sshAddress, "listen for SSH callers on host:port");
    app.add_option("--web", o.webAddress, "listen for web callers on host:port");
    app.add_option("--board", o.boardDir, "the board directory (keeps the SSH host key)")
        ->check(CLI::ExistingDirectory);
    app.add_option("--web-root", o.webRoot, "the terminal page's directory");
    app.add_option("--max-callers", o.maxCallers, "SSH and web callers at once")
        ->check(CLI::Range(1, 1000));
    app.add_option("--login-seconds", o.loginSeconds, "time for an SSH login")
        ->check(CLI::Range(1, 3600));
    app.footer("The one SSH password, if any, comes in the environment as " +
               std::string(zk::GATEWAY_PASSWORD_VARIABLE) +
               " (default: any user, any or no password).");
    CLI11_PARSE(app, argc, argv);
    o.password = zk::takeGatewayPassword();
    if (o.sshAddress.empty() && o.webAddress.empty()) {
        std::cerr << "zkgate: give --ssh ADDRESS, --web ADDRESS or both\n";
        return 2;
    }
    o.log = [](const std::string& line) { std::cout << line << std::endl; };
    zk::Gateway gateway(o);
    std::string reason;
    if (!gateway.open(reason)) {
        std::cerr << "zkgate: " << reason << "\n";
        return 1;
    }
    return gateway.run();
}
