// zelkor: one node of the board.
#include <csignal>
#include <string>
#include <vector>

#include "node/node.h"
#include "platform/clock.h"
#include "platform/host_settings.h"
#include "platform/host_terminal.h"
#include "platform/termination.h"

int main(int argc, char** argv) {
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

    zk::RealClock clock;
    zk::Node node(clock, std::move(settings), std::move(options));
    return node.run(params);
}
