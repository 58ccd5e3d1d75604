#pragma once

// The designer as the node starts it for the sysop: given a module name,
// open that module's source in the sysop's editor and compile it into the
// module whenever it is saved.

#include <iosfwd>
#include <string>

#include "platform/dos_path.h"

namespace zk {

struct EditPaths {
    std::string module; // host path of the module file
    std::string source; // host path of its source beside it
};

// Finds the module directory from "ZELKOR.CFG" in the current directory
// (the current directory itself when there is none), resolved through the
// board's drive table, and the two files for a module name; everything up
// to the name's last "\" or "/" is dropped. Throws std::runtime_error for a
// name that names no module file.
EditPaths editPathsFor(const DosPaths& paths, const std::string& moduleName);

// Makes sure the source exists and matches the module: a missing or stale
// source is written from the module (a stale one kept as ".BAK"), a new
// module starts from a one-icon template. Returns what it did, for the sysop.
// Throws std::runtime_error for a module file that is no module.
std::string prepareSource(const EditPaths& paths);

// Compiles the source into the module when it compiles; false (and the
// errors on err) otherwise. Warnings go to err as well.
bool compileInto(const EditPaths& paths, std::ostream& err);

// The whole session: prepare, edit, compile on every save, and after the
// editor ends offer to edit again while the source does not compile.
int runEditSession(const DosPaths& paths, const std::string& moduleName, std::ostream& out,
                   std::ostream& err);

} // namespace zk
