#pragma once

// The command interpreter that COMSPEC names ("command"): "/c FILE ARGS"
// runs a batch file (a POSIX shell script named *.BAT, found with or
// without its extension) or a program found by
// the launcher's search; with no arguments it starts the sysop's shell.

#include <string>
#include <vector>

#include "external/environment.h"
#include "platform/dos_path.h"

namespace zk {

constexpr const char* BAD_COMMAND_MESSAGE = "Bad command or file name";
constexpr const char* COMMAND_USAGE = "Usage: command [/c FILE [ARGS...]]";

struct CommandRun {
    std::string host;              // the program to exec; empty: nothing to run
    std::vector<std::string> argv; // argv[0] first
    std::string error;             // set when the arguments name nothing to run
    int exitCode = 0;              // for an error, or for nothing to run
};

// What "command ARGS" runs (args without the program's own name).
CommandRun commandRun(const std::vector<std::string>& args, const DosPaths& paths,
                      const ChildEnvironment& env);

} // namespace zk
