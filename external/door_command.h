#pragma once

// What a door's command text turns into: the program and its parameters,
// and the rule that a batch file runs through the command interpreter.

#include <string>
#include <string_view>

#include "external/environment.h"
#include "platform/dos_path.h"

namespace zk {

class FileUtil;

struct ProgramCommand {
    std::string program;
    std::string parameters;
};

// The program is the text up to its first space, the parameters the rest;
// both trimmed. A text that begins with a space has an empty program.
ProgramCommand splitCommand(std::string_view command);

// True when a directory entry matching name (name + ".*" for a name
// without ".") has the extension ".BAT". Names are compared upper-cased,
// as DOS returns them.
bool isBatchFile(const DosPaths& paths, std::string_view name);

// The fatal stop of a batch file (or the DOS shell) without a command
// interpreter.
constexpr const char* NO_COMSPEC_MESSAGE =
    "Can`t find COMMAND.COM\n\r              Normally I look in COMSPEC";

// A batch file becomes COMSPEC "/c FILE PARAMETERS"; a COMSPEC that names
// no file stops the node with NO_COMSPEC_MESSAGE.
void applyBatchRule(ProgramCommand& cmd, const DosPaths& paths, const FileUtil& files,
                    const ChildEnvironment& env);

} // namespace zk
