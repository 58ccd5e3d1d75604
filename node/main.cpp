// zelkor: one node of the board.
#include <malloc.h>

#include <csignal>
#include <string>
#include <vector>

#include "node/node.h"
#include "node/sysop_link.h"
#include "platform/clock.h"
#include "platform/host_settings.h"
#include "platform/host_terminal.h"
#include "platform/termination.h"

int main(int argc, char** argv) {
    // Blocks of 128 KiB and more come from mmap and go back when freed.
    // glibc would raise that bound to the biggest block freed so far, and
    // such a block (a user file scan) would then stay in the heap, beside
    // the password hash's memory at a login.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    std::signal(SIGPIPE, SIG_IGN);
    zk::installTerminationHandlers();
    std::vector<std::string> params(argv + 1, argv + argc);

    zk::SettingsResult settings = zk::loadHostSettings(".");
    const zk::ConsoleMode mode = settings.settings.console;
    // Headless: no drawing and no local keys; the lines written outside a
    // session go to standard output instead.
    const bool terminal = mode == zk::ConsoleMode::Terminal ||
                          (mode == zk::ConsoleMode::Auto && zk::hostTerminalAvailable());
    zk::NodeOptions options;
    options.useTerminal = terminal && settings.error.empty();
    options.echoScreenLines = !options.useTerminal;
    // Under the board supervisor: the console goes to the sysop's watchers.
    zk::SysopLinkSetting link = zk::sysopLinkFromEnvironment();
    if (!link.error.empty() && settings.error.empty()) settings.error = link.error;
    if (!options.useTerminal) options.sysopLinkFd = link.fd;

    zk::RealClock clock;
    zk::Node node(clock, std::move(settings), std::move(options));
    return node.run(params);
}
