#pragma once

// What running an external program needs of the node: its environment for
// children, the drop files, the session window, and runProgram itself.
// The node implements it; the tests give a double.

#include <string>

#include "external/drop_files.h"
#include "external/environment.h"

namespace zk {

class ProgramHost {
  public:
    virtual ~ProgramHost() = default;

    // The environment children start with (COMSPEC, DORINFO, ...).
    virtual ChildEnvironment& environment() = 0;
    // The drop files in the start and the system directory.
    virtual DropFiles& dropFiles() = 0;
    // The drop files' values for the session as it is now.
    virtual DropFileValues dropFileValues() = 0;
    // Waits until the caller's output has left (or the carrier is gone).
    virtual void waitOutputDrained() = 0;
    // Runs one program and stores its result in "^EC0". A door runs on a
    // pty that the node relays to the caller and the local screen; the
    // session clock keeps running meanwhile (the limits end the door), and
    // afterwards stands where it would have been had no time passed, for the
    // caller of runProgram to charge the minutes.
    virtual void runProgram(const std::string& program, const std::string& parameters,
                            bool swap) = 0;
    // The last row of the session window (24 with the status bar, else 25).
    virtual int sessionWindowBottom() = 0;
    // Columns 1..80, rows 1..sessionWindowBottom as the local window, the
    // cursor kept where it is.
    virtual void restoreSessionWindow() = 0;
};

} // namespace zk
