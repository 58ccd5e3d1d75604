#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zk {

enum class OpenMode {
    Read,            // existing file, read only
    ReadWrite,       // existing file
    Create,          // create or truncate, read-write
    Append,          // open for appending, create when missing
    ReadWriteCreate, // read-write, created when missing, never truncated
};

enum class LockKind { Shared, Exclusive };

// The lock wait's rhythm, and how long after the request to end it goes on.
constexpr int LOCK_RETRY_MS = 20;
constexpr int LOCK_GRACE_MS = 500;

// What a host path names, by stat (which never blocks, unlike an open of a
// FIFO).
enum class FileKind { Missing, Regular, Directory, Other };
FileKind hostFileKind(const std::string& hostPath);

// An open host file with positioned whole-record transfers and advisory
// locks (open file description locks, so two opens in one process conflict
// as two nodes would). Move-only; closes on destruction. The transfers,
// locks and the close are virtual so a test can make one of them fail.
class DosFile {
  public:
    DosFile() = default;
    virtual ~DosFile();
    DosFile(DosFile&& other) noexcept;
    DosFile& operator=(DosFile&& other) noexcept;
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;

    // 0 or a DOS error number. Never blocks: a FIFO or a device is opened
    // without waiting and stays non-blocking; a directory is refused (5).
    [[nodiscard]] int open(const std::string& hostPath, OpenMode mode);
    // Closes; 0 or a DOS error number.
    [[nodiscard]] virtual int close();
    // Closes where a failure of the close changes nothing: a file that was
    // only read, or one on a path that is already failing with its own error.
    void closeQuietly() { (void)close(); }
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // A plain file, not a FIFO or a device (as fstat saw it at the open).
    bool isRegular() const { return regular_; }

    // One positioned read of up to buffer.size() bytes (repeated only when
    // the kernel returns less before the end of the file). got is the count.
    [[nodiscard]] virtual int readAt(uint64_t offset, std::span<uint8_t> buffer, size_t& got);
    // One positioned write of the whole buffer.
    [[nodiscard]] virtual int writeAt(uint64_t offset, std::span<const uint8_t> buffer);
    // Appends at the end of the file.
    [[nodiscard]] virtual int append(std::span<const uint8_t> buffer);
    [[nodiscard]] virtual int size(uint64_t& out) const;
    [[nodiscard]] virtual int truncate(uint64_t length);
    [[nodiscard]] virtual int sync();

    // Waits until the lock is granted, trying every LOCK_RETRY_MS (a
    // termination signal wakes it). Up to LOCK_GRACE_MS after termination
    // was asked for, another holder may still let go; from then on a held
    // lock is DOS_LOCK_VIOLATION at once, so that a lock held for ever
    // cannot keep the node from ending.
    [[nodiscard]] virtual int lock(LockKind kind);
    // The same for length bytes from offset only (a record), so that
    // writers of different records do not wait for each other. unlock()
    // releases it with the rest.
    [[nodiscard]] virtual int lockRange(LockKind kind, uint64_t offset, uint64_t length);
    // Takes the lock only when no one else holds a conflicting one.
    [[nodiscard]] virtual bool tryLock(LockKind kind);
    [[nodiscard]] virtual int unlock();

  private:
    int fd_ = -1;
    std::string path_;
    bool regular_ = false;
};

struct ResolvedPath;
// Opens a resolved DOS name; a missing directory on the way gives error 3.
[[nodiscard]] int openResolved(DosFile& file, const ResolvedPath& path, OpenMode mode);
// The same for a board file (module, screen, table, list): anything but a
// regular file is refused with "access denied" (5) and left closed.
[[nodiscard]] int openRegular(DosFile& file, const ResolvedPath& path, OpenMode mode);

// True unless another open file description holds a lock that conflicts
// with the access: a write lock for "R", any lock for "W". A missing file,
// or one this process may not open, is accessible: the open reports it.
[[nodiscard]] bool hostFileAccessible(const std::string& hostPath, bool forWrite);

} // namespace zk
