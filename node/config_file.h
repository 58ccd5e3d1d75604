#pragma once

#include <string>

#include "common/config_record.h"
#include "common/files.h"
#include "platform/dos_path.h"

namespace zk {

constexpr const char* CONFIG_FILE_NAME = "ZELKOR.CFG";

// The configuration as the node holds it for the whole run, with the two
// script values derived from it at each load.
struct ConfigState {
    ConfigRecord config;
    std::string modemNameValue;     // "^MN"
    std::string modemSettingsValue; // "^MS": port, speed, node number
};

// Reads "ZELKOR.CFG" from startDir, replacing the whole record. Fatal stops:
// "No ZELKOR.CFG, run ZKConfig.EXE first !", "ZELKOR.CFG is corrupted !"
// (also for a text whose length byte is more than its field holds),
// systemPath + " doesn`t exist !".
void loadConfig(ConfigState& state, const std::string& startDir, int nodeNumber, FileUtil& files);

// Writes the record back in place: exactly 4277 bytes, written in one
// positioned write, so a node stopped at any moment leaves the old or the new
// record whole.
void saveConfig(const ConfigState& state, const std::string& startDir, FileUtil& files);

} // namespace zk
