#pragma once

// The programs the sysop's keys ask for (a hotkey command, the
// configuration editor, the user editor, the designer, a DOS shell), run in
// the request frame of a call or from the waiting screen.

#include <string>

#include "node/activity_log.h"

namespace zk {

class SysopPrograms {
  public:
    explicit SysopPrograms(ActivityLog& log) : log_(log) {}

    void runHotkeyCommand(const std::string& command);
    void runConfigEditor();
    void runUserEditor();
    void runDesigner();
    void runDosShell();

  private:
    ActivityLog& log_;
};

} // namespace zk
