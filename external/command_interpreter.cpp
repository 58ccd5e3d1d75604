/*
 * Works out what to run from the interpreter's arguments, but starts nothing itself. The result is
 * a host path with an argument list, or an error text with an exit code. Batch files go to /bin/sh
 * as scripts; other programs are run directly.
 */
#include "external/command_interpreter.h"

#include "common/strings.h"
#include "external/launcher.h"

namespace zk {

namespace {

// The dot is searched for after the last slash or backslash, so in "/a.d/run.bat" the dot of "a.d"
// is passed over and ".bat" is compared.
bool isBatchName(const std::string& name) {
    const size_t slash = name.find_last_of("\\/");
    const size_t dot = name.find('.', slash == std::string::npos ? 0 : slash + 1);
    return dot != std::string::npos && upperCase(name.substr(dot, 4)) == ".BAT";
}

} // namespace

CommandRun commandRun(const std::vector<std::string>& args, const DosPaths& paths,
                      const ChildEnvironment& env) {
    CommandRun run;
    if (args.empty()) {
        std::string shell = env.get("SHELL");
        if (shell.empty()) shell = "/bin/sh";
        run.host = shell;
        run.argv = {shell};
        return run;
    }
    std::vector<std::string> rest(args.begin(), args.end());
    const std::string first = upperCase(rest.front());
    if (!first.starts_with("/C")) {
        run.error = COMMAND_USAGE;
        run.exitCode = 2;
        return run;
    }
    // "/cFILE" as DOS allowed, or "/c FILE".
    if (first.size() > 2)
        rest.front() = rest.front().substr(2);
    else
        rest.erase(rest.begin());
    if (rest.empty()) return run; // "/c" alone runs nothing
    const std::string file = rest.front();
    auto found = findProgram(paths, file, env);
    // As a command interpreter does, a name without extension may also be a
    // batch file.
    if (!found && !nameHasExtension(file)) found = findProgram(paths, file + ".BAT", env);
    if (!found) {
        run.error = BAD_COMMAND_MESSAGE;
        run.exitCode = 1;
        return run;
    }
    if (isBatchName(found->name) || isBatchName(found->host)) {
        run.host = "/bin/sh";
        run.argv = {"sh", found->host};
    } else {
        run.host = found->host;
        // argv[0] is the name as typed, not the path that was found.
        run.argv = {file};
    }
    // rest[0] is the file itself, already dealt with above: "/c run a b" for a batch file gives
    // sh, its path, a, b.
    run.argv.insert(run.argv.end(), rest.begin() + 1, rest.end());
    return run;
}

} // namespace zk
