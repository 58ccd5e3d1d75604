#pragma once

// The file icon: sixteen operations on directories, whole files and data
// files, chosen by the icon's subtype. Names come from the icon's texts
// after expansion and are relative to the file icons' own working
// directory; results go into the icon's variable and the outcome (0 or a
// DOS error number, or 1, 100, 103 of the data files) into "^EC0".

#include <cstdint>
#include <string>
#include <string_view>

#include "common/files.h"
#include "engine/icon_record.h"
#include "engine/module_files.h"
#include "icons/file_icon_state.h"
#include "icons/icon_context.h"
#include "platform/dos_find.h"
#include "platform/dos_path.h"
#include "script/script_context.h"

namespace zk {

enum FileOperation : uint8_t {
    FILE_LIST = 1,
    FILE_CHDIR = 2,
    FILE_MKDIR = 3,
    FILE_RMDIR = 4,
    FILE_CURDIR = 5,
    FILE_DELETE = 6,
    FILE_RENAME = 7,
    FILE_COPY = 8,
    FILE_DISK_SIZE = 9,
    FILE_DISK_FREE = 10,
    FILE_OPEN = 11,
    FILE_CLOSE = 12,
    FILE_READ = 13,
    FILE_WRITE = 14,
    FILE_SEEK = 15,
    FILE_TELL = 16,
};

// What a listing gives when it has no further entry.
constexpr std::string_view LIST_END = "/END";
// The copy operation moves the file in blocks of this many bytes.
constexpr size_t COPY_BLOCK_SIZE = 4000;

// What the file icon's operations reach.
struct FileIconParts {
    ScriptContext& script;
    FileUtil& files;
    const DosPaths& paths;
    ModuleFiles& moduleFiles;
    FileIconState& state;
    // The running module's name, for the fatal stop of a missing format file.
    const std::string& moduleName;
};

// The line a listing gives for an entry: name, size, date (DD-MM-YYYY),
// time (HH:MM:SS) and "-:-:-:-:-:-" with "+" for read-only, hidden,
// system, volume, directory and archive.
std::string directoryEntryLine(const FoundFile& entry);

// The name a listing goes on after, from the listing variable's value:
// the name of an entry line (which on Linux may hold blanks), else the
// first word. Empty when the listing starts over.
std::string listedName(std::string_view value);

// The listing step after `previous` (empty: the first match). result is the
// entry line or LIST_END; the return value is the DOS error of the last
// search step (0, or 18 at the end, or 2/3 when the pattern names nothing).
int listNextEntry(const DosPaths& paths, std::string_view pattern, uint8_t attributes,
                  std::string_view previous, std::string& result);

// The working directory of the file icons made current for one icon; the
// directory the node was in is current again when this ends, and the
// working directory is whatever the icon left current. A working directory
// that cannot be entered is a run-time error.
class FileIconDirectory {
  public:
    explicit FileIconDirectory(FileIconState& state);
    ~FileIconDirectory();
    FileIconDirectory(const FileIconDirectory&) = delete;
    FileIconDirectory& operator=(const FileIconDirectory&) = delete;

  private:
    FileIconState& state_;
    int startFd_ = -1; // the node's own directory, held open to come back to
};

// Does what the icon asks inside the working directory; returns `next`.
// n is the icon's number, for the messages that name it.
uint16_t runFileOperation(FileIconParts& parts, const IconRecord& icon, int n);

// The handler of icon type 10.
uint16_t runFileIcon(IconContext& ctx, int n);

// The outcome code into "^EC0".
void setOutcome(ScriptContext& script, int code);

} // namespace zk
