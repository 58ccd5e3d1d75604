#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_path.h"

namespace zk {

// DOS file attribute bits.
enum : uint8_t {
    ATTR_READ_ONLY = 0x01,
    ATTR_HIDDEN = 0x02,
    ATTR_SYSTEM = 0x04,
    ATTR_VOLUME = 0x08,
    ATTR_DIRECTORY = 0x10,
    ATTR_ARCHIVE = 0x20,
    ATTR_ANY = 0x3F,
};

struct FoundFile {
    std::string name; // as on disk
    std::string host; // full host path
    uint8_t attr = 0;
    uint32_t size = 0; // clamped to 32 bits as DOS reports it
    uint16_t time = 0; // DOS packed time: hours << 11 | minutes << 5 | seconds / 2
    uint16_t date = 0; // DOS packed date: (year - 1980) << 9 | month << 5 | day
};

// Find-first/find-next over a DOS pattern ("C:\BBS\*.ZKM"). Normal files,
// read-only and archive files always match; hidden, system and directory
// entries only when the search attribute asks for them. Results come in name
// order so that listings are the same on every run.
class DosFind {
  public:
    DosFind(const DosPaths& paths) : paths_(paths) {}

    // 0 and the first entry, or DOS_FILE_NOT_FOUND / DOS_PATH_NOT_FOUND /
    // DOS_NO_MORE_FILES.
    [[nodiscard]] int findFirst(std::string_view pattern, uint8_t attr, FoundFile& out);
    [[nodiscard]] int findNext(FoundFile& out);

  private:
    const DosPaths& paths_;
    std::vector<FoundFile> results_;
    size_t next_ = 0;
};

// The DOS attribute byte of a host file.
uint8_t hostAttributes(const std::string& hostPath, bool& exists);

} // namespace zk
