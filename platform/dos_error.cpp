/*
 * Translates host errors into the DOS numbers callers test; several host errors share one number,
 * so the way back is lost.
 */
#include "platform/dos_error.h"

namespace zk {

int dosErrorFromErrno(int hostErrno) {
    switch (hostErrno) {
    case 0: return DOS_OK;
    case ENOENT: return DOS_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return DOS_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return DOS_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case EBUSY: return DOS_ACCESS_DENIED;
    case EBADF: return DOS_INVALID_HANDLE;
    case ENOMEM: return DOS_INSUFFICIENT_MEMORY;
    case EXDEV: return DOS_NOT_SAME_DEVICE;
    case EROFS: return DOS_WRITE_PROTECTED;
    case EAGAIN: return DOS_LOCK_VIOLATION;
    case ENOSPC:
    case EDQUOT: return DOS_DISK_FULL;
    // An errno not listed still comes out as an error, never as DOS_OK.
    default: return DOS_ACCESS_DENIED;
    }
}

} // namespace zk
