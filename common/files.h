#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"

namespace zk {

// Trimmed, with "\" appended unless empty or already ending in one.
std::string withBackslash(std::string_view path);
// Trimmed, without a trailing "\".
std::string withoutBackslash(std::string_view path);
// The directory of the running program's file, DOS form, ending in "\".
std::string programDirectory(const DosPaths& paths);
// The same as a host path ending in "/".
std::string programHostDirectory();

// Path and file tests on DOS names, and the sharing wait.
class FileUtil {
  public:
    FileUtil(const DosPaths& paths, Clock& clock) : paths_(paths), clock_(clock) {}

    // Any attribute is searched, so a directory name counts as a file.
    bool fileExists(std::string_view name) const;
    // True unless a search for path + "*.*" reports "path not found".
    bool directoryExists(std::string_view path) const;
    // Creates every missing directory from the root down; a failure is a
    // run-time error of the program.
    void makeDirectoryPath(std::string_view path) const;
    // "R" or "W" (any case) sets the sharing mode of later opens; false only
    // while another node holds the file in a way that refuses the access.
    [[nodiscard]] bool fileAccessible(char mode, std::string_view name);
    // Repeats fileAccessible until it is true, resting between tries in the
    // wait primitive (no time-out, no CPU). Once termination is asked for it
    // returns at once: the lock taken after it waits a bounded time instead.
    void waitAccessible(char mode, std::string_view name);

    // The sharing mode set by the last fileAccessible: true for read-write.
    bool sharingForWrite = false;
    // The file object behind each open made with these services; a test
    // hands in one whose calls fail.
    std::function<std::unique_ptr<DosFile>()> makeFile = [] { return std::make_unique<DosFile>(); };
    const DosPaths& paths() const { return paths_; }
    Clock& clock() { return clock_; }

  private:
    const DosPaths& paths_;
    Clock& clock_;
};

// Text lists (the refused and preferred name lists and the like) are read
// with a bound: a list linked to /dev/zero or grown without end cannot hold
// a node. Lines end at CR or LF; a line keeps its first 255 characters;
// Ctrl-Z ends the text.
constexpr uint64_t TEXT_LIST_MAX_BYTES = 8 * 1024 * 1024;

// Opens a board file the node cannot do without (the user file, the
// limits) as openResolved does; a FIFO, a device or a directory in its place
// is a fatal stop, "NAME is not a regular file", instead of a file read as
// empty (or an open that waits for a writer).
[[nodiscard]] int openBoardFile(DosFile& file, const ResolvedPath& path, OpenMode mode,
                                std::string_view name);

enum class TextListRead {
    Done,       // read to its end, or onLine asked to stop
    Missing,    // no such file (or it could not be opened)
    NotRegular, // a directory, FIFO or device: not read
    Cut,        // longer than TEXT_LIST_MAX_BYTES: the rest was not read
};

// Calls onLine for each line of the list until it returns true. The list
// is read under a shared lock.
[[nodiscard]] TextListRead readTextList(const DosPaths& paths, std::string_view name,
                                        const std::function<bool(std::string_view line)>& onLine,
                                        uint64_t maxBytes = TEXT_LIST_MAX_BYTES);

} // namespace zk
