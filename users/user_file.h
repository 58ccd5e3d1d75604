#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/log_sink.h"
#include "common/user_record.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"

namespace zk {

constexpr const char* USER_FILE_NAME = "USERS.ZK";
constexpr int64_t NO_RECORD = -1;

// A session's hold on its record: the place (counted from 0) and the bytes
// the file held there when the session last read or wrote it. The bytes are
// the record's identity: a save goes through only while the file still
// holds them, so a session that read a copy another node has changed since
// never writes its stale copy back.
struct UserClaim {
    int64_t index = NO_RECORD;
    std::array<uint8_t, USER_RECORD_SIZE> image{};
    bool held() const { return index != NO_RECORD; }
};

// A record found or added by name, with the claim on it, and whether it was
// added just now.
struct UserLookup {
    UserRecord record;
    UserClaim claim;
    int64_t index = NO_RECORD;
    bool added = false;
};

enum class SaveOutcome {
    Saved,
    NotClaimed,       // no record to write: the caller was never looked up
    ChangedElsewhere, // another node changed or took the record since
};

// "USERS.ZK" in the system directory: whole 325-byte records at 325 x i.
// Every operation opens the file, takes an advisory lock, transfers whole
// records with single positioned reads and writes, and closes it. A search
// holds a shared lock on the whole file, so nodes identifying callers at
// once never wait for each other. A write locks no more than it writes: a
// record rewritten in place (a save, a record marked deleted) holds an
// exclusive lock on that record alone, checked and written in one hold;
// what changes which names the file holds (adding a record, bringing a
// deleted one back) holds the whole file exclusively, from its search to
// its write. So two nodes adding the same name at once make one record, a
// rewrite never mixes with another node's, and a node killed at any moment
// leaves every record entirely old or entirely new. A cut record at the end
// (a size that is not a multiple of 325) is never read as a record; the
// first append completes it as a deleted record and logs it, so no byte of
// it is lost and nothing after it is misplaced.
//
// A save writes only over the record its session claimed, and only while
// that record still holds the bytes the session last read or wrote there,
// compared under the exclusive lock in the same hold as the write. Of two
// sessions holding one record (one name identified on two nodes), the first
// to save wins and the other is refused, so a stale copy never overwrites a
// newer one. The `deleted` byte is left out of the comparison: a record that
// another node marked deleted while its caller was on line (a new user
// without a password yet) is written back, unless its name has been
// registered anew meanwhile, which would make two. A new user takes the
// place of a deleted record that the same session (or node) added itself and
// nobody has used since, a name its caller did not register; so a caller
// answering "no" in a loop does not grow the file.
class UserFile {
  public:
    UserFile(const DosPaths& paths, std::string systemPath, LogSink& log)
        : paths_(paths), systemPath_(std::move(systemPath)), log_(log) {}

    // The DOS name: system directory + "USERS.ZK".
    std::string name() const;
    bool exists() const;

    // Writes `first` as the only record when the file is missing or empty;
    // false when it already held records.
    [[nodiscard]] bool createIfMissing(const UserRecord& first);

    // The first record that is not deleted and carries exactly this name
    // (case-sensitive), or else `fresh` added as a new record. The search is
    // one pass under the shared lock; only a name not found takes the
    // exclusive lock, searching again under it up to the write (another
    // node may have added the name meanwhile). The new record goes into
    // `spare`'s place when that record is marked deleted and still holds
    // exactly the spare's bytes (so nobody has used it since), else at the
    // end. A spare that was used or turned out unusable is released.
    UserLookup findOrAdd(const std::string& name, const UserRecord& fresh,
                         UserClaim* spare = nullptr);

    // The first record not deleted with this name, without changing
    // anything: one pass under the shared lock.
    UserLookup find(const std::string& name);

    // Writes rec over the claimed record when the file still holds the
    // claim's bytes there (its `deleted` byte aside); the claim then holds
    // the bytes written.
    [[nodiscard]] SaveOutcome save(const UserRecord& rec, UserClaim& claim);

    // Reads the record with this name, lets `change` alter it and writes it
    // back, all under one exclusive lock, so no other node's update between
    // the read and the write is lost. False when the name is not there.
    [[nodiscard]] bool update(const std::string& name,
                              const std::function<void(UserRecord&)>& change);

    // The same for the record at index (counted from 0), deleted or not: the
    // user editor's one locked read-modify-write. False when the file holds
    // no whole record there.
    [[nodiscard]] bool updateAt(int64_t index, const std::function<void(UserRecord&)>& change);

    // Sets `deleted` on every record with an empty password; the count. One
    // pass under the shared lock, then each record found under its own lock.
    [[nodiscard]] int markPasswordless();

    // The file each operation opens; a test hands in one whose calls fail.
    std::function<std::unique_ptr<DosFile>()> makeFile = [] { return std::make_unique<DosFile>(); };

    // Every whole record, in file order.
    std::vector<UserRecord> readAll();
    // The number of whole records.
    int64_t recordCount();

  private:
    enum class Access { Read, Change };
    std::unique_ptr<DosFile> openLocked(Access access);
    std::unique_ptr<DosFile> openFile(OpenMode mode);
    void lockWhole(DosFile& file, LockKind kind);
    void lockRecord(DosFile& file, int64_t index);
    void unlock(DosFile& file);
    // Marks the records deleted that still have no password; the count.
    // Holds no lock when called.
    int markDeleted(DosFile& file, const std::vector<int64_t>& indices);
    uint64_t fileSize(DosFile& file);
    // Scans whole records from the start; stops when `visit` returns true,
    // giving that record's index, else NO_RECORD.
    template <typename Visit> int64_t scan(DosFile& file, Visit&& visit);
    UserRecord readRecord(DosFile& file, int64_t index);
    void writeRecord(DosFile& file, int64_t index, const UserRecord& rec);
    // Closes a file written to: its close may be the first to report a
    // write that did not reach the disk.
    void closeWritten(DosFile& file);
    // The place for a new record; completes a cut record at the end first.
    int64_t appendIndex(DosFile& file);
    // Whether the file still holds the claim's bytes; `deleted` tells
    // whether it is marked deleted there.
    [[nodiscard]] bool stillHolds(DosFile& file, const UserClaim& claim, bool& deleted);

    const DosPaths& paths_;
    std::string systemPath_;
    LogSink& log_;
};

} // namespace zk
