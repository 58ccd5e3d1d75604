// zkboard: runs the whole board (nodes 1..N on one listener), shows a
// node's console (watch) and who is on (who).
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/zkboard/board.h"
#include "tools/zkboard/supervisor.h"
#include "tools/zkboard/watch.h"
#include "tools/zkboard/who.h"

namespace {

// Kept apart from 1, which the failures below return.
constexpr int USAGE_ERROR = 2;

// zelkor beside this program, unless ZKBOARD_NODE_PROGRAM names another.
std::string nodeProgram() {
    // A variable that is set but empty counts as unset.
    if (const char* p = std::getenv("ZKBOARD_NODE_PROGRAM"); p && *p) return p;
    char self[PATH_MAX];
    // readlink does not end the text with a zero byte, so the path is built from the returned
    // length.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "zelkor";
    std::string path(self, static_cast<size_t>(n));
    // "/opt/zk/zkboard" becomes "/opt/zk/zelkor". Without a slash, rfind gives npos, npos + 1 is
    // 0, and the bare name remains.
    return path.substr(0, path.rfind('/') + 1) + "zelkor";
}

// A file that cannot be opened gives an empty text, just as an empty one does.
std::string readText(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Zelkor board supervisor: runs nodes 1..N on one telnet listener", "zkboard"};
    std::string dir = ".";
    app.add_option("-d,--dir", dir, "the board directory (default: the current one)");
    auto* run = app.add_subcommand("run", "run the board (the default)");
    auto* watch = app.add_subcommand("watch", "show node N's console here; Ctrl+] leaves");
    int node = 0;
    watch->add_option("node", node, "node number")->required()->check(CLI::Range(1, 255));
    auto* who = app.add_subcommand("who", "who is on which node, doing what, since when");
    bool json = false;
    who->add_flag("--json", json, "as JSON");
    // At most one subcommand is taken; with none, control falls through to the supervisor at the
    // end.
    app.require_subcommand(0, 1);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help as an exception too, with exit code 0; app.exit prints the help
        // text.
        if (e.get_exit_code() == 0) return app.exit(e);
        std::cerr << "zkboard: " << e.what() << "\n\n" << app.help();
        return USAGE_ERROR;
    }
    // Comes before anything is read, because loadBoard and the state file use names relative to
    // the current directory.
    if (::chdir(dir.c_str()) != 0) {
        std::cerr << "zkboard: " << dir << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    // Handled before loadBoard, so watching a node does not depend on ZELKOR.CFG being usable.
    if (*watch) return zk::watchNode(node);

    zk::Board board;
    std::string error;
    if (!zk::loadBoard(board, error)) {
        std::cerr << "zkboard: " << error << "\n";
        return 1;
    }
    if (*who) {
        auto lines = zk::whoLines(zk::readNodeRecords(board.nodesFile),
                                  readText(zk::BOARD_STATE_FILE), board.settings.board.nodes);
        std::cout << (json ? zk::whoJson(lines) : zk::whoTable(lines, std::time(nullptr)));
        return 0;
    }
    (void)run;
    // The board is moved into the supervisor and must not be used after this.
    zk::Supervisor supervisor(std::move(board), nodeProgram());
    return supervisor.run();
}
