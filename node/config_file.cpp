/*
 * Keeps the node's configuration in step with its fixed-size record on disk. Loading checks the
 * raw bytes before it decodes them and then derives the two script values from the result; saving
 * encodes the record and overwrites the file in place. Both lock the file, shared for reading and
 * exclusive for writing, so a load does not meet a save half done. A bad or missing file ends in a
 * fatal stop with a text for the sysop, while lock and write errors become runtime faults.
 */
#include "node/config_file.h"

#include "common/stops.h"
#include "common/strings.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/exit_chain.h"

namespace zk {

namespace {

std::string configName(const std::string& startDir) {
    return withBackslash(startDir) + CONFIG_FILE_NAME;
}

} // namespace

void loadConfig(ConfigState& state, const std::string& startDir, int nodeNumber, FileUtil& files) {
    const std::string name = configName(startDir);
    if (!files.fileExists(name)) fatalStop("No ZELKOR.CFG, run ZKConfig.EXE first !");
    files.waitAccessible('R', name);

    std::array<uint8_t, CONFIG_RECORD_SIZE> bytes{};
    {
        std::unique_ptr<DosFile> held = files.makeFile();
        DosFile& file = *held;
        ResolvedPath path = files.paths().resolve(name);
        if (openResolved(file, path, OpenMode::Read) != DOS_OK)
            fatalStop("ZELKOR.CFG is corrupted !");
        // Unlocked, the read could meet a save half done.
        if (int err = file.lock(LockKind::Shared); err != DOS_OK)
            runtimeFault(err, "locking " + name);
        size_t got = 0;
        int err = file.readAt(0, bytes, got);
        // The close stands first in the condition, so the file is closed whatever the read gave. A
        // file shorter than the record counts as corrupted; a longer one passes and its tail is
        // ignored.
        if (file.close() != DOS_OK || err != DOS_OK || got < CONFIG_RECORD_SIZE)
            fatalStop("ZELKOR.CFG is corrupted !");
    }
    // A length byte larger than its field would be cut silently, and the
    // node would go on with a path or module name nobody wrote.
    if (!overlongConfigTexts(bytes).empty()) fatalStop("ZELKOR.CFG is corrupted !");
    state.config = decodeConfigRecord(bytes);
    state.modemNameValue = cutTo(state.config.modemName, 80);
    // Port 2, speed 19200 and node 3 give "2 19200 3".
    state.modemSettingsValue = cutTo(intToStr(state.config.comPort), 80) + " " +
                               cutTo(intToStr(state.config.portSpeed), 80) + " " +
                               cutTo(intToStr(nodeNumber), 80);
    if (!files.directoryExists(state.config.systemPath))
        fatalStop(state.config.systemPath + " doesn`t exist !");
}

void saveConfig(const ConfigState& state, const std::string& startDir, FileUtil& files) {
    const std::string name = configName(startDir);
    files.waitAccessible('W', name);
    ResolvedPath path = files.paths().resolve(name);
    std::unique_ptr<DosFile> held = files.makeFile();
    DosFile& file = *held;
    int err = openResolved(file, path, OpenMode::ReadWriteCreate);
    if (err != DOS_OK) runtimeFault(err, "opening " + name);
    if ((err = file.lock(LockKind::Exclusive)) != DOS_OK) runtimeFault(err, "locking " + name);
    auto bytes = encodeConfigRecord(state.config);
    err = file.writeAt(0, bytes);
    // Cuts off whatever a longer file held beyond the record.
    if (err == DOS_OK) err = file.truncate(CONFIG_RECORD_SIZE);
    // The close runs even after a failed write, but its error counts only when there was none
    // before it.
    if (int closed = file.close(); err == DOS_OK) err = closed;
    if (err == DOS_DISK_FULL) runtimeFault(RTE_DISK_WRITE, "writing " + name);
    if (err != DOS_OK) runtimeFault(err, "writing " + name);
}

} // namespace zk
