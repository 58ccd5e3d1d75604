/*
 * Turns a directory's host settings into a path resolver, built even when error is set.
 */
#include "tools/shared/board_paths.h"

#include "platform/host_settings.h"

namespace zk {

BoardPaths loadBoardPaths(const std::string& dir) {
    SettingsResult s = loadHostSettings(dir);
    BoardPaths out{DosPaths(s.settings.drives), s.error};
    return out;
}

} // namespace zk
