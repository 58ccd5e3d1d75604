#include "platform/dos_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/termination.h"

namespace zk {

namespace {

int setLock(int fd, short type, int cmd, uint64_t start = 0, uint64_t length = 0) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;
    int rc;
    do {
        rc = ::fcntl(fd, cmd, &fl);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

// steady_clock is CLOCK_MONOTONIC, the time line of terminationRequestedAtMs.
int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool heldByOther(int err) {
    return err == EAGAIN || err == EACCES;
}

// Rests between tries: until the next try, or at once when termination is
// asked for (then for one try's time only, as the pipe stays readable).
void restBetweenTries(bool ending) {
    pollfd p{terminationFd(), POLLIN, 0};
    if (ending || p.fd < 0)
        ::poll(nullptr, 0, LOCK_RETRY_MS);
    else
        ::poll(&p, 1, LOCK_RETRY_MS);
}

} // namespace

DosFile::~DosFile() {
    // A destructor has no one to tell; a file whose close matters is closed
    // by its owner, who looks at the result.
    closeQuietly();
}

DosFile::DosFile(DosFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), regular_(other.regular_) {
    other.fd_ = -1;
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
    if (this != &other) {
        closeQuietly(); // as the destructor would, for the file given up
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        regular_ = other.regular_;
        other.fd_ = -1;
    }
    return *this;
}

int DosFile::open(const std::string& hostPath, OpenMode mode) {
    closeQuietly(); // as the destructor would, for the file given up
    int flags = O_CLOEXEC;
    switch (mode) {
    case OpenMode::Read: flags |= O_RDONLY; break;
    case OpenMode::ReadWrite: flags |= O_RDWR; break;
    case OpenMode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case OpenMode::Append: flags |= O_RDWR | O_CREAT | O_APPEND; break;
    case OpenMode::ReadWriteCreate: flags |= O_RDWR | O_CREAT; break;
    }
    // O_NONBLOCK: an open of a FIFO without a writer would wait for one.
    int fd;
    do {
        fd = ::open(hostPath.c_str(), flags | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return dosErrorFromErrno(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int err = dosErrorFromErrno(errno);
        ::close(fd);
        return err;
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return DOS_ACCESS_DENIED;
    }
    // Only a plain file goes back to blocking transfers; a FIFO or device
    // stays non-blocking, so no later read can hang on it either.
    regular_ = S_ISREG(st.st_mode);
    if (regular_) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    path_ = hostPath;
    return DOS_OK;
}

int DosFile::close() {
    if (fd_ < 0) return DOS_OK;
    int rc = ::close(fd_);
    fd_ = -1;
    regular_ = false;
    return rc == 0 ? DOS_OK : dosErrorFromErrno(errno);
}

int DosFile::readAt(uint64_t offset, std::span<uint8_t> buffer, size_t& got) {
    got = 0;
    if (fd_ < 0) return DOS_INVALID_HANDLE;
    while (got < buffer.size()) {
        ssize_t n = ::pread(fd_, buffer.data() + got, buffer.size() - got,
                            static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return dosErrorFromErrno(errno);
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return DOS_OK;
}

int DosFile::writeAt(uint64_t offset, std::span<const uint8_t> buffer) {
    if (fd_ < 0) return DOS_INVALID_HANDLE;
    size_t done = 0;
    while (done < buffer.size()) {
        ssize_t n = ::pwrite(fd_, buffer.data() + done, buffer.size() - done,
                             static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return dosErrorFromErrno(errno);
        }
        done += static_cast<size_t>(n);
    }
    return DOS_OK;
}

int DosFile::append(std::span<const uint8_t> buffer) {
    if (fd_ < 0) return DOS_INVALID_HANDLE;
    size_t done = 0;
    while (done < buffer.size()) {
        ssize_t n = ::write(fd_, buffer.data() + done, buffer.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return dosErrorFromErrno(errno);
        }
        done += static_cast<size_t>(n);
    }
    return DOS_OK;
}

int DosFile::size(uint64_t& out) const {
    out = 0;
    if (fd_ < 0) return DOS_INVALID_HANDLE;
    struct stat st;
    if (::fstat(fd_, &st) != 0) return dosErrorFromErrno(errno);
    out = static_cast<uint64_t>(st.st_size);
    return DOS_OK;
}

int DosFile::truncate(uint64_t length) {
    if (fd_ < 0) return DOS_INVALID_HANDLE;
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return dosErrorFromErrno(errno);
    return DOS_OK;
}

int DosFile::sync() {
    if (fd_ < 0) return DOS_INVALID_HANDLE;
    if (::fdatasync(fd_) != 0) return dosErrorFromErrno(errno);
    return DOS_OK;
}

int DosFile::lock(LockKind kind) {
    return lockRange(kind, 0, 0);
}

int DosFile::lockRange(LockKind kind, uint64_t offset, uint64_t length) {
    if (fd_ < 0) return DOS_INVALID_HANDLE;
    const short type = kind == LockKind::Shared ? F_RDLCK : F_WRLCK;
    // Tries rather than one blocking F_OFD_SETLKW: a termination signal
    // that came just before the call would not wake a kernel wait.
    for (;;) {
        if (setLock(fd_, type, F_OFD_SETLK, offset, length) == 0) return DOS_OK;
        if (!heldByOther(errno)) return dosErrorFromErrno(errno);
        const int64_t askedAt = terminationRequestedAtMs();
        if (askedAt >= 0 && steadyMs() >= askedAt + LOCK_GRACE_MS) return DOS_LOCK_VIOLATION;
        restBetweenTries(askedAt >= 0);
    }
}

bool DosFile::tryLock(LockKind kind) {
    if (fd_ < 0) return false;
    short type = kind == LockKind::Shared ? F_RDLCK : F_WRLCK;
    return setLock(fd_, type, F_OFD_SETLK) == 0;
}

int DosFile::unlock() {
    if (fd_ < 0) return DOS_INVALID_HANDLE;
    if (setLock(fd_, F_UNLCK, F_OFD_SETLK) != 0) return dosErrorFromErrno(errno);
    return DOS_OK;
}

int openResolved(DosFile& file, const ResolvedPath& path, OpenMode mode) {
    if (!path.validDrive) return DOS_INVALID_DRIVE;
    int err = file.open(path.host, mode);
    if (err == DOS_FILE_NOT_FOUND && !path.parentExists) return DOS_PATH_NOT_FOUND;
    return err;
}

int openRegular(DosFile& file, const ResolvedPath& path, OpenMode mode) {
    int err = openResolved(file, path, mode);
    if (err != DOS_OK) return err;
    if (file.isRegular()) return DOS_OK;
    file.closeQuietly();
    return DOS_ACCESS_DENIED;
}

FileKind hostFileKind(const std::string& hostPath) {
    struct stat st;
    if (::stat(hostPath.c_str(), &st) != 0) return FileKind::Missing;
    if (S_ISREG(st.st_mode)) return FileKind::Regular;
    if (S_ISDIR(st.st_mode)) return FileKind::Directory;
    return FileKind::Other;
}

bool hostFileAccessible(const std::string& hostPath, bool forWrite) {
    // Only another node's lock makes a node wait: a file it may not open at
    // all is reported by the open that follows, not waited for for ever.
    // A FIFO would block the open until a writer came.
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return true;
    struct flock fl {};
    fl.l_type = forWrite ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    fl.l_pid = 0;
    bool ok = true;
    if (::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) ok = false;
    ::close(fd);
    return ok;
}

} // namespace zk
