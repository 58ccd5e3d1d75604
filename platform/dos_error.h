#pragma once

#include <cerrno>

namespace zk {

// DOS error numbers, kept exactly: modules test them through "^EC0".
enum DosError : int {
    DOS_OK = 0,
    DOS_INVALID_FUNCTION = 1,
    DOS_FILE_NOT_FOUND = 2,
    DOS_PATH_NOT_FOUND = 3,
    DOS_TOO_MANY_OPEN_FILES = 4,
    DOS_ACCESS_DENIED = 5,
    DOS_INVALID_HANDLE = 6,
    DOS_INSUFFICIENT_MEMORY = 8,
    DOS_INVALID_DRIVE = 15,
    DOS_CURRENT_DIRECTORY = 16,
    DOS_NOT_SAME_DEVICE = 17,
    DOS_NO_MORE_FILES = 18,
    DOS_WRITE_PROTECTED = 19,
    DOS_SHARING_VIOLATION = 32,
    DOS_LOCK_VIOLATION = 33,
    DOS_DISK_FULL = 39,
    DOS_FILE_EXISTS = 80,
};

// Maps a host errno to the DOS error a DOS program would have seen.
int dosErrorFromErrno(int hostErrno);

} // namespace zk
