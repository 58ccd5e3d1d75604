/*
 * Reads and writes the configuration and limits files through DosFile, taking a shared lock to
 * read and an exclusive one to write. Each public function opens, locks and transfers in that
 * order, and the first step that fails puts a message starting with the path into error. Saving
 * configuration changes is a read, merge and write under one lock, while the other two writers
 * replace the whole content.
 */
#include "tools/zkconfig/board_files.h"

#include "common/files.h"
#include "platform/dos_file.h"
#include "tools/zkconfig/field_values.h"
#include "tools/zkconfig/limits_description.h"

namespace zk {

namespace {

// The buffer is sized from the open file, so the lock should be held already; otherwise the size
// could change before the read. Fewer bytes than that count as a failure, not as a shorter file.
bool readWhole(DosFile& f, const std::string& hostPath, std::vector<uint8_t>& bytes,
               std::string& error) {
    uint64_t size = 0;
    if (f.size(size) != 0) {
        error = hostPath + ": cannot be read";
        return false;
    }
    bytes.assign(size, 0);
    size_t got = 0;
    if (f.readAt(0, bytes, got) != 0 || got != size) {
        error = hostPath + ": cannot be read";
        return false;
    }
    return true;
}

std::optional<ConfigRecord> decodeConfig(const std::vector<uint8_t>& bytes,
                                         const std::string& hostPath, std::string& error) {
    // Only a file that is too short is refused. Bytes after the first CONFIG_RECORD_SIZE are
    // ignored here, and saveConfigChanges() carries them over.
    if (bytes.size() < CONFIG_RECORD_SIZE) {
        error = hostPath + ": not a whole configuration record (" + std::to_string(bytes.size()) +
                " bytes)";
        return std::nullopt;
    }
    return decodeConfigRecord(
        std::span<const uint8_t, CONFIG_RECORD_SIZE>(bytes.data(), CONFIG_RECORD_SIZE));
}

bool writeRecordBytes(DosFile& f, const std::string& hostPath, std::span<const uint8_t> bytes,
                      std::string& error) {
    // The truncate follows the write so that a new content shorter than the old leaves no tail:
    // after a cut from five levels to three, the old end would otherwise still be there. close()
    // is part of the test because a write error may show up only then.
    if (f.writeAt(0, bytes) != 0 || f.truncate(bytes.size()) != 0 || f.close() != 0) {
        error = hostPath + ": write failed";
        return false;
    }
    return true;
}

// Opens and locks the file; on failure error says which step failed.
bool openLocked(DosFile& f, const std::string& hostPath, OpenMode mode, LockKind lock,
                const char* openFailure, std::string& error) {
    if (f.open(hostPath, mode) != 0) {
        error = hostPath + ": cannot be " + openFailure;
        return false;
    }
    if (f.lock(lock) != 0) {
        error = hostPath + ": cannot be locked";
        return false;
    }
    return true;
}

} // namespace

std::optional<ConfigRecord> readConfigFile(const std::string& hostPath, std::string& error) {
    DosFile f;
    if (!openLocked(f, hostPath, OpenMode::Read, LockKind::Shared, "opened", error))
        return std::nullopt;
    std::vector<uint8_t> bytes;
    if (!readWhole(f, hostPath, bytes, error)) return std::nullopt;
    return decodeConfig(bytes, hostPath, error);
}

bool writeConfigFile(const std::string& hostPath, const ConfigRecord& rec, std::string& error) {
    DosFile f;
    if (!openLocked(f, hostPath, OpenMode::ReadWriteCreate, LockKind::Exclusive, "written", error))
        return false;
    return writeRecordBytes(f, hostPath, encodeConfigRecord(rec), error);
}

bool saveConfigChanges(const std::string& hostPath, const ConfigRecord& before,
                       const ConfigRecord& after, ConfigRecord& saved, std::string& error) {
    DosFile f;
    // Opened without the create mode, since the changes need an existing record to be laid over.
    if (!openLocked(f, hostPath, OpenMode::ReadWrite, LockKind::Exclusive, "written", error))
        return false;
    std::vector<uint8_t> bytes;
    if (!readWhole(f, hostPath, bytes, error)) return false;
    std::optional<ConfigRecord> now = decodeConfig(bytes, hostPath, error);
    if (!now) return false;
    // If the editor changed the COM port from 1 to 2 while a node stored an event's last run, only
    // the port differs between before and after. The record in the file gets port 2 and keeps the
    // node's date.
    applyChangedFields(configLayout(), before, after, *now);
    const auto out = encodeConfigRecord(*now);
    // Whatever follows the record stays too.
    std::copy(out.begin(), out.end(), bytes.begin());
    // bytes still has the length that was read, so no truncate is needed.
    if (f.writeAt(0, bytes) != 0 || f.close() != 0) {
        error = hostPath + ": write failed";
        return false;
    }
    // Decoded from the bytes just written, so the caller also gets the fields that others changed.
    saved = decodeConfigRecord(out);
    return true;
}

std::optional<std::vector<LimitRecord>> readLimitsFile(const std::string& hostPath, bool& missing,
                                                       std::string& error) {
    missing = false;
    // Looked at before opening, so that a file not made yet is told apart from one that cannot be
    // opened.
    if (hostFileKind(hostPath) == FileKind::Missing) {
        missing = true;
        return std::vector<LimitRecord>{};
    }
    DosFile f;
    if (!openLocked(f, hostPath, OpenMode::Read, LockKind::Shared, "opened", error))
        return std::nullopt;
    std::vector<uint8_t> bytes;
    if (!readWhole(f, hostPath, bytes, error)) return std::nullopt;
    // An empty file also gives no records, but missing stays false. Callers must tell this empty
    // list from nullopt, which means an error.
    if (bytes.empty()) return std::vector<LimitRecord>{};
    std::string why;
    auto records = decodeLimitsFile(bytes, why);
    if (!records) {
        error = hostPath + ": " + why;
        return std::nullopt;
    }
    return records;
}

bool writeLimitsFile(const std::string& hostPath, const std::vector<LimitRecord>& records,
                     std::string& error) {
    // Under the lock the nodes read it with, so no node sees half a file.
    DosFile f;
    if (!openLocked(f, hostPath, OpenMode::ReadWriteCreate, LockKind::Exclusive, "written", error))
        return false;
    return writeRecordBytes(f, hostPath, encodeLimitsFile(records), error);
}

// The name is joined to the directory in DOS form first and then resolved as a whole to a host
// path.
std::string systemFile(const DosPaths& paths, const ConfigRecord& config, const char* name) {
    return paths.resolve(withBackslash(config.systemPath) + name).host;
}

} // namespace zk
