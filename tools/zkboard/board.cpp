/*
 * Loads what the supervisor needs to know of a board and reads its node status file. loadBoard
 * checks the settings, then the configuration record's size, texts and port, and stops at the
 * first failure. The nodesFile path it works out is what readNodeRecords expects.
 */
#include "tools/zkboard/board.h"

#include <array>
#include <fstream>
#include <iterator>

#include "common/config_record.h"

namespace zk {

bool loadBoard(Board& board, std::string& error) {
    SettingsResult s = loadHostSettings(".");
    if (!s.error.empty()) {
        error = s.error;
        return false;
    }
    // Stored before ZELKOR.CFG is checked, so after a false return the board may be partly filled.
    board.settings = std::move(s.settings);
    std::ifstream in("ZELKOR.CFG", std::ios::binary);
    if (!in) {
        error = "ZELKOR.CFG: not found in this directory (run zkboard in the board directory)";
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (bytes.size() != CONFIG_RECORD_SIZE) {
        error = "ZELKOR.CFG: " + std::to_string(bytes.size()) + " bytes instead of " +
                std::to_string(CONFIG_RECORD_SIZE) + ": the file is corrupted";
        return false;
    }
    // The fixed-size span relies on the size check above.
    std::span<const uint8_t, CONFIG_RECORD_SIZE> record(bytes.data(), CONFIG_RECORD_SIZE);
    if (!overlongConfigTexts(record).empty()) {
        error = "ZELKOR.CFG: the file is corrupted";
        return false;
    }
    ConfigRecord cfg = decodeConfigRecord(record);
    if (cfg.comPort < 1 || cfg.comPort > MAX_COM_PORTS) {
        error = "ZELKOR.CFG: COM" + std::to_string(cfg.comPort) + " is not a port (COM1 .. COM" +
                std::to_string(MAX_COM_PORTS) + ")";
        return false;
    }
    board.comPort = cfg.comPort;
    board.eventLevels.clear();
    // Error level 0 is left out, and events sharing a level give one entry in the set.
    for (const EventRecord& ev : cfg.events)
        if (ev.enabled() && ev.errorLevel != 0) board.eventLevels.insert(ev.errorLevel);
    board.systemPath = cfg.systemPath;
    std::string dir = cfg.systemPath;
    // "C:\ZK" needs its separator before the file name is added; an empty path stays empty,
    // leaving the bare name to resolve.
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    board.nodesFile = DosPaths(board.settings.drives).resolve(dir + NODE_FILE_NAME).host;
    return true;
}

std::vector<NodeRecord> readNodeRecords(const std::string& hostPath) {
    std::vector<NodeRecord> out;
    std::ifstream in(hostPath, std::ios::binary);
    if (!in) return out;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // The loop starts after the header and takes whole records only; a file shorter than the
    // header gives none.
    for (size_t at = NODE_FILE_HEADER; at + NODE_RECORD_SIZE <= bytes.size();
         at += NODE_RECORD_SIZE)
        out.push_back(decodeNodeRecord({bytes.data() + at, NODE_RECORD_SIZE}));
    return out;
}

std::string sysopSocketName(int node) {
    return "NODE" + std::to_string(node) + ".SCK";
}

} // namespace zk
