/*
 * Fixed texts that carry the program's name and version, and two file names, as compile-time
 * constants.
 */
#pragma once

namespace zk {

constexpr const char* ACTIVATING_LINE = "Zelkor 2.05 is being activated";
constexpr const char* IDENTIFICATION_TEXT = "Zelkor Version 2.05"; // "^ID"
constexpr const char* WAITING_TITLE = "Zelkor V2.05";
constexpr const char* CRASH_FILE_NAME = "\\ZELKOR.ERR";
constexpr const char* LIMITS_FILE_NAME = "LIMITS.ZK";

} // namespace zk
