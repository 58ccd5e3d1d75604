#pragma once

// The launcher: finds a program as the DOS launcher did and runs it as a
// child process (fork and exec, then wait). Its 16-bit result keeps the
// launcher's codes: the low byte is the child's exit code and the high byte
// how it ended (0 normal, 1 ended by SIGINT, 2 by any other signal, whose
// number is then the low byte); 0200h the program was not found; 03nnh
// exec refused it with DOS error nn (5 access denied, 11 bad format, 8 not
// enough memory).
//
// No descriptor of the node reaches a child (every one is closed on exec),
// and each child leads a process group of its own.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "external/environment.h"
#include "platform/dos_path.h"

namespace zk {

constexpr uint16_t LAUNCH_NOT_FOUND = 0x0200;
constexpr uint16_t LAUNCH_REFUSED = 0x0300; // | the DOS error number
// Names and command tails are cut as the launcher's request held them.
constexpr size_t PROGRAM_NAME_MAX = 79;
constexpr size_t COMMAND_TAIL_MAX = 128;

// Whether a program name has an extension: the first "." counts, unless it
// lies before the first "\" (then the first "." after it); a name that ends
// in "." has none.
bool nameHasExtension(std::string_view name);

struct FoundProgram {
    std::string name; // as found: the name tried, extension included
    std::string host; // its host path
};

// The program a name stands for. An empty name is COMSPEC; a name without
// extension is tried with ".COM", then ".EXE", then as it stands (programs
// here have none); a name without "\" is then looked for in each directory
// of PATH (split at ";"; an entry that is a host path is also split at
// ":"). Only files count, never directories.
std::optional<FoundProgram> findProgram(const DosPaths& paths, std::string_view name,
                                        const ChildEnvironment& env);

// The result for a child's wait status.
uint16_t launchResultOfStatus(int waitStatus);
// The DOS error an exec failure stands for.
uint8_t dosErrorOfExec(int err);

// The command tail as the child's arguments: words split at blanks, and a
// double-quoted stretch kept as one word.
std::vector<std::string> splitCommandTail(std::string_view tail);

// How a child's standard input, output and error are set up.
enum class ChildTerminal {
    Inherit, // the node's own (the sysop's terminal); the child is made its foreground group
    Pty,     // the slave of a pty, which becomes the child's controlling terminal
    Null,    // /dev/null
};

struct ChildSpec {
    std::string host;              // the program file
    std::string argv0;             // the name it was asked by
    std::vector<std::string> args; // argv[1..]
    std::vector<std::string> env;  // "NAME=value"
    std::string workingDir;        // host directory; empty: the node's
    ChildTerminal terminal = ChildTerminal::Null;
    int ptySlave = -1; // for ChildTerminal::Pty
};

struct Child {
    pid_t pid = -1;
    int pidFd = -1; // readable once the child has ended
};

// Starts the child. 0 when it runs; LAUNCH_REFUSED | error when exec (or
// fork) failed, in which case nothing is left running.
uint16_t spawnChild(const ChildSpec& spec, Child& out);
// Reaps a child that has ended (or waits for it); its launch result.
uint16_t reapChild(Child& child);
// True once the child has ended (without reaping it).
bool childEnded(const Child& child);
// Sends sig to the child's process group.
void signalChildGroup(const Child& child, int sig);
void closeChild(Child& child);

} // namespace zk
