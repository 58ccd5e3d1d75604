// command: the command interpreter COMSPEC names for doors, hotkey programs
// and the sysop's DOS shell.
//
//   command                 the sysop's $SHELL (or /bin/sh) in this directory
//   command /c FILE ARGS    FILE.BAT as a POSIX shell script, or a program

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "external/command_interpreter.h"
#include "tools/shared/board_paths.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const zk::BoardPaths board = zk::loadBoardPaths(".");
    const zk::ChildEnvironment env = zk::ChildEnvironment::ofProcess();
    const zk::CommandRun run = zk::commandRun(args, board.paths, env);
    if (!run.error.empty()) {
        std::fprintf(stderr, "%s\n", run.error.c_str());
        return run.exitCode;
    }
    if (run.host.empty()) return 0;
    std::vector<char*> av;
    for (const std::string& a : run.argv)
        av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    ::execv(run.host.c_str(), av.data());
    std::fprintf(stderr, "%s: %s\n", run.argv.front().c_str(), std::strerror(errno));
    return errno == ENOENT ? 127 : 126;
}
