/*
 * Moves a module's records from the ModuleFiles stream into state.icons and keeps the stack of
 * callers. enterModuleByName decides between packed and stand-alone and sets
 * files.currentPackedFile before loadModule runs, because lookups in a packed file depend on it.
 * pushProcFrame saves module, packed file and return icon, and runExitIcon restores them by
 * loading the module afresh.
 */
#include "engine/module_loader.h"

#include <algorithm>

#include "common/stops.h"
#include "common/strings.h"

namespace zk {

void ModuleLoader::loadModule(std::string_view name, bool inPacked) {
    const FileKind kind = files.containerFileKind(name, inPacked, DIR_MODULE);
    if (kind == FileKind::Other)
        fatalStop("Phases file - " + std::string(name) + " is not a regular file");
    if (kind != FileKind::Regular || !files.openStream(name, inPacked, DIR_MODULE))
        fatalStop("Phases file - " + std::string(name) + " does not exist");
    int count = 0;
    bool empty = false;
    std::array<uint8_t, ICON_RECORD_SIZE> record{};
    // Icons are numbered from 1. The first pass stores a record even if nothing was read, so an
    // empty module ends up with one icon decoded from zeros.
    do {
        record.fill(0);
        size_t got = files.streamRead(record);
        if (got == 0 && count > 0) break;
        empty = got == 0;
        // A short last record is taken as far as it was read.
        state.icons[++count] = decodeIconRecord(record);
        if (got == 0) break;
    } while (!files.streamAtEnd() && count < MAX_ICONS);
    bool cut = !files.streamAtEnd() && count == MAX_ICONS;
    files.closeStream();
    state.iconCount = count;
    state.currentModuleName = cutTo(name, MODULE_NAME_CAPACITY);
    if (cut)
        log.writeLog("Error : Module: " + state.currentModuleName + " has more than " +
                     intToStr(MAX_ICONS) + " icons - the rest is ignored");
    // Its one blank icon ends the flow; the log says why the call ended.
    if (empty) log.writeLog("Error : Module: " + state.currentModuleName + " is empty");
}

void ModuleLoader::enterModuleByName(std::string_view name) {
    if (files.isPackedModuleFile(name)) {
        files.currentPackedFile = cutTo(name, MODULE_NAME_CAPACITY);
        // loadModule stores this name as currentModuleName, so an exit or reload looks up the
        // first entry again.
        loadModule(FIRST_ENTRY, true);
        return;
    }
    files.currentPackedFile.clear();
    loadModule(name, false);
}

void ModuleLoader::pushProcFrame(uint16_t returnIcon) {
    if (state.procLevel >= MAX_PROC_LEVEL)
        fatalStop("The limit of " + intToStr(MAX_PROC_LEVEL) + " procedures has been passed");
    ++state.procLevel;
    state.procStack[state.procLevel] =
        ProcFrame{cutTo(state.currentModuleName, FRAME_NAME_CAPACITY),
                  cutTo(files.currentPackedFile, FRAME_NAME_CAPACITY), returnIcon};
}

uint16_t ModuleLoader::runExitIcon(int n) {
    if (state.procLevel <= 0)
        fatalStop("Module - " + state.currentModuleName + ", Icon - " + intToStr(n) +
                  " - Can`t perform exit anymore!");
    ProcFrame f = state.procStack[state.procLevel];
    files.currentPackedFile = f.packedFile;
    // The packed file was put back first, as the search for the module goes by it.
    loadModule(f.moduleName, !files.currentPackedFile.empty());
    --state.procLevel;
    return f.returnIcon;
}

void ModuleLoader::reloadCurrentModule() {
    if (state.currentModuleName.empty()) return;
    // Copied because loadModule assigns currentModuleName while its parameter is a view of the
    // name.
    std::string name = state.currentModuleName;
    loadModule(name, !files.currentPackedFile.empty());
}

} // namespace zk
