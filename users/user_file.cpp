#include "users/user_file.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/codec.h"
#include "common/files.h"
#include "common/strings.h"
#include "platform/dos_error.h"
#include "platform/exit_chain.h"

namespace zk {

namespace {

// The search reads this many records per positioned read.
constexpr size_t SCAN_RECORDS = 512;

// The three fields the search looks at, read straight from the record's
// bytes so that a search through a large file neither decodes nor
// allocates; where they are comes from the record's field table.
constexpr size_t PEEK_NAME = user_layout::field("name").offset;
constexpr size_t PEEK_TEXT = user_layout::field("name").capacity;
constexpr size_t PEEK_PASSWORD = user_layout::field("password").offset;
constexpr size_t PEEK_DELETED = user_layout::field("deleted").offset;

using RecordBytes = std::span<const uint8_t, USER_RECORD_SIZE>;

bool isDeleted(RecordBytes b) {
    return b[PEEK_DELETED] != 0;
}

bool nameIs(RecordBytes b, const std::string& name) {
    size_t len = std::min<size_t>(b[PEEK_NAME], PEEK_TEXT);
    return len == name.size() && std::memcmp(b.data() + PEEK_NAME + 1, name.data(), len) == 0;
}

bool hasPassword(RecordBytes b) {
    return b[PEEK_PASSWORD] != 0;
}

// More records than this to mark at once are marked under one lock of the
// whole file rather than one lock each.
constexpr size_t MARKS_RECORD_BY_RECORD = 64;

} // namespace

std::string UserFile::name() const {
    return withBackslash(systemPath_) + USER_FILE_NAME;
}

bool UserFile::exists() const {
    ResolvedPath path = paths_.resolve(name());
    DosFile file;
    return openResolved(file, path, OpenMode::Read) == DOS_OK;
}

std::unique_ptr<DosFile> UserFile::openFile(OpenMode mode) {
    ResolvedPath path = paths_.resolve(name());
    std::unique_ptr<DosFile> held = makeFile();
    int err = openBoardFile(*held, path, mode, name());
    if (err != DOS_OK) runtimeFault(err, "opening " + name());
    return held;
}

void UserFile::lockWhole(DosFile& file, LockKind kind) {
    // The lock is the wait for other nodes: it blocks in the kernel until
    // no other node holds a conflicting one.
    int err = file.lock(kind);
    if (err != DOS_OK) runtimeFault(err, "locking " + name());
}

void UserFile::lockRecord(DosFile& file, int64_t index) {
    int err = file.lockRange(LockKind::Exclusive, static_cast<uint64_t>(index) * USER_RECORD_SIZE,
                             USER_RECORD_SIZE);
    if (err != DOS_OK) runtimeFault(err, "locking " + name());
}

void UserFile::unlock(DosFile& file) {
    int err = file.unlock();
    if (err != DOS_OK) runtimeFault(err, "unlocking " + name());
}

std::unique_ptr<DosFile> UserFile::openLocked(Access access) {
    std::unique_ptr<DosFile> held =
        openFile(access == Access::Read ? OpenMode::Read : OpenMode::ReadWrite);
    lockWhole(*held, access == Access::Read ? LockKind::Shared : LockKind::Exclusive);
    return held;
}

uint64_t UserFile::fileSize(DosFile& file) {
    uint64_t size = 0;
    int err = file.size(size);
    if (err != DOS_OK) runtimeFault(err, "reading the size of " + name());
    return size;
}

template <typename Visit> int64_t UserFile::scan(DosFile& file, Visit&& visit) {
    const uint64_t count = fileSize(file) / USER_RECORD_SIZE;
    // No bigger than the file: a small board's scan takes a few hundred
    // bytes, not the whole 166 KB block (which would stay in the heap).
    std::vector<uint8_t> buffer(std::min<uint64_t>(SCAN_RECORDS, count) * USER_RECORD_SIZE);
    for (uint64_t first = 0; first < count; first += SCAN_RECORDS) {
        const uint64_t want = std::min<uint64_t>(SCAN_RECORDS, count - first);
        size_t got = 0;
        int err = file.readAt(first * USER_RECORD_SIZE,
                              std::span(buffer.data(), want * USER_RECORD_SIZE), got);
        if (err != DOS_OK) runtimeFault(err, "reading " + name());
        // Another program may have cut the file meanwhile: stop at what is there.
        const uint64_t whole = got / USER_RECORD_SIZE;
        for (uint64_t i = 0; i < whole; ++i) {
            RecordBytes b(buffer.data() + i * USER_RECORD_SIZE, USER_RECORD_SIZE);
            if (visit(b, static_cast<int64_t>(first + i))) return static_cast<int64_t>(first + i);
        }
        if (whole < want) break;
    }
    return NO_RECORD;
}

UserRecord UserFile::readRecord(DosFile& file, int64_t index) {
    std::array<uint8_t, USER_RECORD_SIZE> bytes{};
    size_t got = 0;
    int err = file.readAt(static_cast<uint64_t>(index) * USER_RECORD_SIZE, bytes, got);
    if (err != DOS_OK) runtimeFault(err, "reading " + name());
    if (got != USER_RECORD_SIZE) runtimeFault(RTE_DISK_READ, "reading " + name());
    return decodeUserRecord(bytes);
}

void UserFile::writeRecord(DosFile& file, int64_t index, const UserRecord& rec) {
    const auto bytes = encodeUserRecord(rec);
    // One positioned write of the whole record.
    int err = file.writeAt(static_cast<uint64_t>(index) * USER_RECORD_SIZE, bytes);
    if (err != DOS_OK)
        runtimeFault(err == DOS_DISK_FULL ? RTE_DISK_WRITE : err, "writing " + name());
}

void UserFile::closeWritten(DosFile& file) {
    int err = file.close();
    if (err != DOS_OK)
        runtimeFault(err == DOS_DISK_FULL ? RTE_DISK_WRITE : err, "writing " + name());
}

int64_t UserFile::appendIndex(DosFile& file) {
    const uint64_t size = fileSize(file);
    const int64_t whole = static_cast<int64_t>(size / USER_RECORD_SIZE);
    const size_t cut = size % USER_RECORD_SIZE;
    if (cut == 0) return whole;
    // A record cut short (by a program that died while appending, or a
    // copy that lost its tail): keep its bytes, fill it up with zeros and
    // mark it deleted, so that it never matches and the new record lands
    // on its proper place.
    std::array<uint8_t, USER_RECORD_SIZE> bytes{};
    size_t got = 0;
    int err = file.readAt(static_cast<uint64_t>(whole) * USER_RECORD_SIZE,
                          std::span(bytes.data(), cut), got);
    if (err != DOS_OK) runtimeFault(err, "reading " + name());
    UserRecord damaged = decodeUserRecord(bytes);
    damaged.deleted = 1;
    writeRecord(file, whole, damaged);
    log_.writeLog(name() + ": record " + intToStr(static_cast<int32_t>(whole + 1)) +
                  " was cut short (" + intToStr(static_cast<int32_t>(cut)) +
                  " bytes); completed and marked deleted");
    return whole + 1;
}

bool UserFile::createIfMissing(const UserRecord& first) {
    ResolvedPath path = paths_.resolve(name());
    std::unique_ptr<DosFile> held = makeFile();
    DosFile& file = *held;
    int err = openBoardFile(file, path, OpenMode::ReadWriteCreate, name());
    if (err != DOS_OK) runtimeFault(err, "creating " + name());
    err = file.lock(LockKind::Exclusive);
    if (err != DOS_OK) runtimeFault(err, "locking " + name());
    // Another node may have created it between our open and our lock.
    if (fileSize(file) != 0) return false;
    writeRecord(file, 0, first);
    closeWritten(file);
    return true;
}

bool UserFile::stillHolds(DosFile& file, const UserClaim& claim, bool& deleted) {
    deleted = false;
    const int64_t count = static_cast<int64_t>(fileSize(file) / USER_RECORD_SIZE);
    if (claim.index < 0 || claim.index >= count) return false;
    std::array<uint8_t, USER_RECORD_SIZE> now{};
    size_t got = 0;
    int err = file.readAt(static_cast<uint64_t>(claim.index) * USER_RECORD_SIZE, now, got);
    if (err != DOS_OK) runtimeFault(err, "reading " + name());
    if (got != USER_RECORD_SIZE) return false;
    deleted = now[PEEK_DELETED] != 0;
    for (size_t i = 0; i < USER_RECORD_SIZE; ++i)
        if (i != PEEK_DELETED && now[i] != claim.image[i]) return false;
    return true;
}

int UserFile::markDeleted(DosFile& file, const std::vector<int64_t>& indices) {
    if (indices.empty()) return 0;
    const bool wholeFile = indices.size() > MARKS_RECORD_BY_RECORD;
    if (wholeFile) lockWhole(file, LockKind::Exclusive);
    int marked = 0;
    for (int64_t index : indices) {
        if (!wholeFile) lockRecord(file, index);
        std::array<uint8_t, USER_RECORD_SIZE> bytes{};
        size_t got = 0;
        const uint64_t at = static_cast<uint64_t>(index) * USER_RECORD_SIZE;
        int err = file.readAt(at, bytes, got);
        if (err != DOS_OK) runtimeFault(err, "reading " + name());
        // Another node may have given it a password (or marked it) since the
        // pass; only the deleted byte changes, in one write of the record.
        const RecordBytes b(bytes.data(), USER_RECORD_SIZE);
        if (got == USER_RECORD_SIZE && !isDeleted(b) && !hasPassword(b)) {
            bytes[PEEK_DELETED] = 1;
            err = file.writeAt(at, bytes);
            if (err != DOS_OK)
                runtimeFault(err == DOS_DISK_FULL ? RTE_DISK_WRITE : err, "writing " + name());
            ++marked;
        }
        if (!wholeFile) unlock(file);
    }
    if (wholeFile) unlock(file);
    return marked;
}

UserLookup UserFile::findOrAdd(const std::string& wanted, const UserRecord& fresh,
                               UserClaim* spare) {
    UserLookup out = find(wanted);
    if (out.index != NO_RECORD) return out;

    // Not there: adding holds the whole file from a second search to the
    // write, since another node may have added the name meanwhile.
    std::unique_ptr<DosFile> held = openLocked(Access::Change);
    DosFile& file = *held;
    out.index =
        scan(file, [&](RecordBytes b, int64_t) { return !isDeleted(b) && nameIs(b, wanted); });
    if (out.index != NO_RECORD) {
        out.record = readRecord(file, out.index);
        out.claim.index = out.index;
        out.claim.image = out.record.image;
        file.closeQuietly();
        return out;
    }
    bool deleted = false;
    if (spare && spare->held() && stillHolds(file, *spare, deleted) && deleted)
        out.index = spare->index;
    else
        out.index = appendIndex(file);
    if (spare) *spare = UserClaim{};
    out.record = fresh;
    out.added = true;
    writeRecord(file, out.index, out.record);
    closeWritten(file);
    out.claim.index = out.index;
    out.claim.image = encodeUserRecord(out.record);
    return out;
}

UserLookup UserFile::find(const std::string& wanted) {
    std::unique_ptr<DosFile> held = openLocked(Access::Read);
    DosFile& file = *held;
    UserLookup out;
    scan(file, [&](RecordBytes b, int64_t index) {
        if (isDeleted(b) || !nameIs(b, wanted)) return false;
        out.index = index;
        out.record = decodeUserRecord(b);
        return true;
    });
    if (out.index != NO_RECORD) {
        out.claim.index = out.index;
        out.claim.image = out.record.image;
    }
    return out;
}

SaveOutcome UserFile::save(const UserRecord& rec, UserClaim& claim) {
    if (!claim.held()) return SaveOutcome::NotClaimed;
    std::unique_ptr<DosFile> held = openFile(OpenMode::ReadWrite);
    DosFile& file = *held;
    // A rewrite in place holds its own record only.
    lockRecord(file, claim.index);
    bool deleted = false;
    if (!stillHolds(file, claim, deleted)) return SaveOutcome::ChangedElsewhere;
    if (deleted) {
        // Written back, a deleted record comes alive again: not when somebody
        // has registered its name anew meanwhile, which would make two. That
        // is a question about the whole file.
        unlock(file);
        lockWhole(file, LockKind::Exclusive);
        if (!stillHolds(file, claim, deleted)) return SaveOutcome::ChangedElsewhere;
        if (deleted && scan(file, [&](RecordBytes b, int64_t) {
                           return !isDeleted(b) && nameIs(b, rec.name);
                       }) != NO_RECORD)
            return SaveOutcome::ChangedElsewhere;
    }
    const auto bytes = encodeUserRecord(rec);
    writeRecord(file, claim.index, rec);
    closeWritten(file);
    claim.image = bytes;
    return SaveOutcome::Saved;
}

bool UserFile::update(const std::string& wanted, const std::function<void(UserRecord&)>& change) {
    std::unique_ptr<DosFile> held = openLocked(Access::Change);
    DosFile& file = *held;
    int64_t at =
        scan(file, [&](RecordBytes b, int64_t) { return !isDeleted(b) && nameIs(b, wanted); });
    if (at == NO_RECORD) return false;
    UserRecord rec = readRecord(file, at);
    change(rec);
    writeRecord(file, at, rec);
    closeWritten(file);
    return true;
}

bool UserFile::updateAt(int64_t index, const std::function<void(UserRecord&)>& change) {
    std::unique_ptr<DosFile> held = openLocked(Access::Change);
    DosFile& file = *held;
    const int64_t count = static_cast<int64_t>(fileSize(file) / USER_RECORD_SIZE);
    if (index < 0 || index >= count) return false;
    UserRecord rec = readRecord(file, index);
    change(rec);
    writeRecord(file, index, rec);
    closeWritten(file);
    return true;
}

int UserFile::markPasswordless() {
    std::unique_ptr<DosFile> held = openFile(OpenMode::ReadWrite);
    DosFile& file = *held;
    lockWhole(file, LockKind::Shared);
    std::vector<int64_t> passwordless;
    scan(file, [&](RecordBytes b, int64_t index) {
        if (!isDeleted(b) && !hasPassword(b)) passwordless.push_back(index);
        return false;
    });
    unlock(file);
    const int marked = markDeleted(file, passwordless);
    if (marked > 0)
        closeWritten(file);
    else
        file.closeQuietly();
    return marked;
}

std::vector<UserRecord> UserFile::readAll() {
    std::unique_ptr<DosFile> held = openLocked(Access::Read);
    DosFile& file = *held;
    std::vector<UserRecord> out;
    scan(file, [&](RecordBytes b, int64_t) {
        out.push_back(decodeUserRecord(b));
        return false;
    });
    return out;
}

int64_t UserFile::recordCount() {
    std::unique_ptr<DosFile> held = openLocked(Access::Read);
    DosFile& file = *held;
    return static_cast<int64_t>(fileSize(file) / USER_RECORD_SIZE);
}

} // namespace zk
