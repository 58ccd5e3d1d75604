/*
 * Splits a door's command text at its first space and, when the program is a batch file, rewrites
 * the pair so that COMSPEC runs it.
 */
#include "external/door_command.h"

#include "common/files.h"
#include "common/stops.h"
#include "common/strings.h"
#include "platform/dos_find.h"

namespace zk {

ProgramCommand splitCommand(std::string_view command) {
    // The added space makes the search succeed for a single word too: "EDIT" gives "EDIT" and
    // empty parameters.
    const std::string c = std::string(command) + " ";
    const size_t space = c.find(' ');
    return {trimBlanks(std::string_view(c).substr(0, space + 1)),
            trimBlanks(std::string_view(c).substr(space))};
}

bool isBatchFile(const DosPaths& paths, std::string_view name) {
    std::string pattern(name);
    if (pattern.find('.') == std::string::npos) pattern += ".*";
    DosFind find(paths);
    FoundFile f;
    for (int r = find.findFirst(pattern, ATTR_ANY, f); r == 0; r = find.findNext(f)) {
        const size_t dot = f.name.find('.');
        if (dot == std::string::npos) continue;
        if (upperCase(std::string_view(f.name).substr(dot, 4)) == ".BAT") return true;
    }
    return false;
}

void applyBatchRule(ProgramCommand& cmd, const DosPaths& paths, const FileUtil& files,
                    const ChildEnvironment& env) {
    if (!isBatchFile(paths, cmd.program)) return;
    const std::string comspec = env.get("COMSPEC");
    if (comspec.empty() || !files.fileExists(comspec)) fatalStop(NO_COMSPEC_MESSAGE);
    // The parameters must be built while cmd.program still names the batch file: "RUN.BAT" with "1
    // 2" becomes "/c RUN.BAT 1 2".
    cmd.parameters = "/c " + cmd.program + " " + cmd.parameters;
    cmd.program = comspec;
}

} // namespace zk
