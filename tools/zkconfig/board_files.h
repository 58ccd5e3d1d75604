#pragma once

// The board's files as the editor reads and writes them: each whole file
// or record under the lock the nodes use, in single positioned transfers.

#include <optional>
#include <string>
#include <vector>

#include "common/config_record.h"
#include "common/limit_record.h"
#include "common/user_record.h"
#include "platform/dos_path.h"

namespace zk {

// The configuration record of the file at hostPath; error says why not.
std::optional<ConfigRecord> readConfigFile(const std::string& hostPath, std::string& error);
// Writes rec as the whole file (only its changed fields differ from its image).
bool writeConfigFile(const std::string& hostPath, const ConfigRecord& rec, std::string& error);
// Lays the fields that differ between before and after over the record as
// the file holds it now and writes that, all under one exclusive lock: a
// node that wrote the file meanwhile (an event's last run) keeps its
// change. saved is what the file holds afterwards.
bool saveConfigChanges(const std::string& hostPath, const ConfigRecord& before,
                       const ConfigRecord& after, ConfigRecord& saved, std::string& error);

// "LIMITS.ZK": the records, or the reason it cannot be edited. A missing
// file reads as no records with missing set.
std::optional<std::vector<LimitRecord>> readLimitsFile(const std::string& hostPath, bool& missing,
                                                       std::string& error);
bool writeLimitsFile(const std::string& hostPath, const std::vector<LimitRecord>& records,
                     std::string& error);

// The host path of a file in the configuration's system directory.
std::string systemFile(const DosPaths& paths, const ConfigRecord& config, const char* name);

} // namespace zk
