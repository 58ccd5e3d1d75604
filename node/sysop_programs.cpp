#include "node/sysop_programs.h"

namespace zk {

// The programs come with their own part of the node; until then a request
// is refused plainly in the log.
void SysopPrograms::runHotkeyCommand(const std::string& command) {
    log_.writeLog("Hotkey programs are not available yet: " + command);
}
void SysopPrograms::runConfigEditor() {
    log_.writeLog("The configuration editor is not available yet");
}
void SysopPrograms::runUserEditor() {
    log_.writeLog("The user editor is not available yet");
}
void SysopPrograms::runDesigner() {
    log_.writeLog("The module designer is not available yet");
}
void SysopPrograms::runDosShell() {
    log_.writeLog("The DOS shell is not available yet");
}

} // namespace zk
