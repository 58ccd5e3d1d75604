#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zk {

// Maps DOS drive letters to host directories ("C" -> "/").
struct DriveTable {
    std::map<char, std::string> drives{{'C', "/"}};

    // Host directory of a drive letter (any case), or nullopt when unmapped.
    std::optional<std::string> hostRoot(char letter) const;
    // The drive whose host directory holds hostPath (longest match); 'C' when none does.
    char driveOf(std::string_view hostPath) const;
};

// A DOS (or host) path resolved to a host path.
struct ResolvedPath {
    std::string host;         // host path; components that exist carry their on-disk case
    bool parentExists = true; // false when a directory on the way is missing
    bool validDrive = true;   // false for a drive letter the table does not map
};

// One place that turns DOS names into host names: "\" and "/" both separate,
// "X:" picks a drive of the table, a leading "/" is a host absolute path, a
// leading "\" is the root of the current drive, anything else is relative to
// the current directory. Each component is matched case-insensitively; an
// exact match wins, and a missing component keeps the case it was given in.
class DosPaths {
  public:
    explicit DosPaths(DriveTable table = {}) : table_(std::move(table)) {}

    ResolvedPath resolve(std::string_view path) const;
    const DriveTable& drives() const { return table_; }

    // The DOS form of a host path: drive letter, "\" separators ("C:\BBS").
    std::string toDos(std::string_view hostPath) const;
    // The current directory as DOS reports it ("C:\BBS", no trailing "\").
    std::string currentDirectory() const;

  private:
    DriveTable table_;
};

// The DOS error for a failed host operation on a resolved path: a missing
// file in an existing directory is 2, a missing directory on the way is 3.
int dosErrorFor(const ResolvedPath& path, int hostErrno);

// Joins a file name from a module or a caller to a configured directory and
// keeps the result inside it: no drive, no root, no "..". nullopt otherwise.
std::optional<std::string> joinConfined(std::string_view dir, std::string_view name);

// Case-insensitive DOS wildcard match ("*" and "?"; "*.*" matches every name).
bool dosWildcardMatch(std::string_view pattern, std::string_view name);

} // namespace zk
