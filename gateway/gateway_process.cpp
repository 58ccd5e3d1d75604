/*
 * Starts the gateway as a child process and works out the addresses and paths it needs.
 * launchGateway puts the settings on the command line but the password in the environment, where
 * takeGatewayPassword picks it up and removes it on the other side. The path helpers start from
 * the running executable, so the current directory matters only if that cannot be found.
 */
#include "gateway/gateway_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace zk {

// A returned pid means that the fork worked, not that the program runs: if execve fails, the child
// ends with status 127, which the parent learns by waiting for it.
pid_t launchGateway(const GatewayLaunch& l, std::string& reason) {
    if (::access(l.program.c_str(), X_OK) != 0) {
        reason = "cannot run the gateway " + l.program + ": " + std::strerror(errno);
        return -1;
    }
    std::vector<std::string> args = {l.program, "--node", l.nodeAddress, "--board", l.boardDir};
    if (!l.ssh.empty()) args.insert(args.end(), {"--ssh", l.ssh});
    if (!l.web.empty()) args.insert(args.end(), {"--web", l.web, "--web-root", webRootBesideUs()});
    // argv points into the strings of args, so args must be complete before this and stay
    // unchanged until execve. Everything is built before the fork, leaving the child nothing to
    // allocate.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Our environment, with the password (or none) as this launch has it.
    const std::string variable = std::string(GATEWAY_PASSWORD_VARIABLE) + "=";
    std::string passwordEntry = variable + l.password;
    std::vector<char*> envp;
    // The comparison includes the "=", so a variable whose name merely starts the same is passed
    // on. An inherited password is dropped even when this launch has none.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, variable.c_str(), variable.size()) != 0) envp.push_back(*e);
    if (!l.password.empty()) envp.push_back(passwordEntry.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        reason = std::string("cannot start the gateway: ") + std::strerror(errno);
        return -1;
    }
    if (pid == 0) {
        // Blocked and ignored signals survive execve, so the supervisor's settings are undone
        // here.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        // The gateway goes with the supervisor, as the nodes do.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

std::string takeGatewayPassword() {
    // getenv points into the environment, so the value is copied before the variable is removed. A
    // second call returns an empty string.
    const char* p = std::getenv(GATEWAY_PASSWORD_VARIABLE);
    std::string password = p ? p : "";
    ::unsetenv(GATEWAY_PASSWORD_VARIABLE);
    return password;
}

std::string loopbackAddressOf(int fd) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return {};
    char host[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET6) {
        auto* s = reinterpret_cast<sockaddr_in6*>(&a);
        if (IN6_IS_ADDR_UNSPECIFIED(&s->sin6_addr)) s->sin6_addr = in6addr_loopback;
        inet_ntop(AF_INET6, &s->sin6_addr, host, sizeof host);
        return "[" + std::string(host) + "]:" + std::to_string(ntohs(s->sin6_port));
    }
    auto* s = reinterpret_cast<sockaddr_in*>(&a);
    if (s->sin_addr.s_addr == htonl(INADDR_ANY)) s->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    inet_ntop(AF_INET, &s->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(s->sin_port));
}

namespace {

std::filesystem::path ourDirectory() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path(".") : self.parent_path();
}

} // namespace

std::string programBesideUs(const std::string& name) {
    return (ourDirectory() / name).string();
}

// For a program in /x/build/bin this gives /x/build/web: one directory up from the executable's
// own.
std::string webRootBesideUs() {
    return (ourDirectory().parent_path() / "web").string();
}

} // namespace zk
