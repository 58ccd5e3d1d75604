#pragma once

#include <string>

#include "platform/dos_path.h"

namespace zk {

// The board's paths as the node resolves them: the drive table of the host
// settings beside ZELKOR.CFG in dir (or the file ZELKOR_SETTINGS names),
// with the ZELKOR_DRIVE_X overrides of the environment.
struct BoardPaths {
    DosPaths paths;
    std::string error; // empty when the settings were read; otherwise one clear line

    // The host path of a board file named in DOS or host form.
    std::string host(const std::string& name) const { return paths.resolve(name).host; }
};

BoardPaths loadBoardPaths(const std::string& dir = ".");

} // namespace zk
