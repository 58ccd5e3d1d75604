#pragma once

// The drop files a door reads before it starts ("USERON.ZK",
// "EXITINFO.BBS", "DORINFO1.DEF", and the common "DOOR.SYS" and
// "DOOR32.SYS") and the one it may leave behind ("DOORRET.ZK"), whose
// records are assignments handed back to the flow.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/user_record.h"
#include "platform/clock.h"

namespace zk {

class FileUtil;
struct ScriptContext;

constexpr size_t EXIT_INFO_SIZE = 2363;
constexpr size_t DOOR_RETURN_RECORD_SIZE = 46;
// More records than the variables that exist can only be a runaway door.
constexpr size_t DOOR_RETURN_MAX_RECORDS = 10000;

constexpr const char* USERON_FILE = "USERON.ZK";
constexpr const char* EXIT_INFO_FILE = "EXITINFO.BBS";
constexpr const char* DORINFO_FILE = "DORINFO1.DEF";
constexpr const char* DOOR_SYS_FILE = "DOOR.SYS";
constexpr const char* DOOR32_SYS_FILE = "DOOR32.SYS";
constexpr const char* DOOR_RETURN_FILE = "DOORRET.ZK";

// Everything the drop files say, gathered at the moment a door starts.
struct DropFileValues {
    UserRecord user;               // the caller's record as the node holds it
    int32_t currentUserRecord = 0; // its number in the user file, from 1 (0: none)
    int32_t portSpeed = 0;         // the connect rate during a call
    uint16_t comPort = 1;
    bool remote = false; // a caller on line (not a local session)
    uint8_t nodeNumber = 1;
    uint8_t emulation = 1;  // 1 ANSI, 2 Avatar
    std::string boardName;  // '^BB0'
    std::string sysopName;  // the configuration's
    std::string callerName; // '^NA0'
    std::string address;    // '^AD0'
    std::string phone;      // '^PH0'
    std::string level;      // '^SE0'
    std::string timeLeft;   // '^TL0'
    std::string systemPath; // the configuration's
    DateTime now;
};

// The values of the session in ctx (the caller, the script slots, the
// configuration).
DropFileValues dropFileValues(const ScriptContext& ctx, int32_t currentUserRecord, bool remote,
                              uint8_t nodeNumber, uint8_t emulation);

// A name split at its first space (one space appended first), both parts
// trimmed: "Anna Maria Kolb" gives "Anna" and "Maria Kolb".
struct SplitName {
    std::string first;
    std::string last;
};
SplitName splitName(std::string_view name);

std::array<uint8_t, EXIT_INFO_SIZE> exitInfoRecord(const DropFileValues& v);
std::string dorInfoText(const DropFileValues& v);
std::string doorSysText(const DropFileValues& v);
std::string door32SysText(const DropFileValues& v);

// The files themselves. Each is written after the sharing wait; an error
// writing one is a run-time error of the node.
class DropFiles {
  public:
    // startDir and systemDir are DOS directories (a "\" is added).
    DropFiles(FileUtil& files, std::string_view startDir, std::string_view systemDir);

    // USERON.ZK, EXITINFO.BBS, DORINFO1.DEF in the start directory and then
    // the system directory, DOOR.SYS and DOOR32.SYS in the start directory.
    void write(const DropFileValues& v);
    // Deletes a DOORRET.ZK left by an earlier door.
    void clearDoorReturn();
    bool doorReturnExists() const;
    // Applies DOORRET.ZK's records in file order as assignments; an
    // incomplete last record is left out. The file stays. The number of
    // records applied.
    size_t readDoorReturn(ScriptContext& ctx, char separator);

  private:
    void writeFile(const std::string& name, std::string_view bytes);

    FileUtil& files_;
    std::string startDir_;
    std::string systemDir_;
};

} // namespace zk
