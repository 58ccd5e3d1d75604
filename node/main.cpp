// zelkor: one node of the board.
#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

#include "node/node.h"
#include "platform/clock.h"
#include "platform/host_settings.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> params(argv + 1, argv + argc);

    zk::SettingsResult settings = zk::loadHostSettings(".");
    bool headless = settings.settings.console == zk::ConsoleMode::Headless ||
                    (settings.settings.console == zk::ConsoleMode::Auto &&
                     (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)));
    // Without a display drawing the screen on the terminal, the lines the
    // node writes outside a session also go to standard output.
    const bool displayAttached = false;
    const bool echo = headless || !displayAttached;

    zk::RealClock clock;
    zk::Node node(clock, std::move(settings), echo);
    return node.run(params);
}
