/*
 * Exchanges session data with doors through files. Before a door runs, dropFileValues gathers one
 * snapshot of the user, configuration and script variables, and DropFiles::write turns it into
 * several binary and text formats through pure formatting functions. Afterwards a door may have
 * left a return file, whose fixed-size records are assigned to script variables. Failures while
 * writing or deleting are reported as runtime faults, whereas a return file that cannot be read is
 * simply passed over. An old return file has to be cleared before the door starts, or its records
 * would be taken for the new door's answer.
 */
#include "external/drop_files.h"

#include <unistd.h>

#include <cerrno>

#include "common/block_io.h"
#include "common/files.h"
#include "common/strings.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/exit_chain.h"
#include "script/script_context.h"
#include "script/variable_store.h"
#include "script/variables.h"

namespace zk {

namespace {

constexpr const char* CRLF = "\r\n";

// Stores the low 16 bits, low byte first: 0x1234 is written as 34 12. The position is not checked,
// so at + 1 must lie inside the record.
void put16(std::array<uint8_t, EXIT_INFO_SIZE>& r, size_t at, uint32_t v) {
    r[at] = static_cast<uint8_t>(v);
    r[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The low word goes first, so 0x12345678 is written as 78 56 34 12.
void put32(std::array<uint8_t, EXIT_INFO_SIZE>& r, size_t at, uint32_t v) {
    put16(r, at, v & 0xFFFF);
    put16(r, at + 2, v >> 16);
}

// Two digits of the remainder by 100: 5 gives "05", and a year of 1996 gives "96".
std::string two(int v) {
    return padLeft(intToStr(v % 100), 2, '0');
}

// MM/DD/YY; a date that is not set is all zeros.
std::string usDate(uint16_t day, uint16_t month, uint16_t year) {
    return two(month) + "/" + two(day) + "/" + two(year);
}

std::string hhmm(const DateTime& t) {
    return two(t.hour) + ":" + two(t.minute);
}

// Each entry gets its own line end, the last one included. An empty string still makes a line,
// which keeps the entries after it at their places in formats read by line number.
std::string lines(std::initializer_list<std::string> ls) {
    std::string out;
    for (const std::string& l : ls)
        out += l + CRLF;
    return out;
}

int32_t minutesOf(const DropFileValues& v) {
    return v.user.timeLeft;
}

} // namespace

// Copies the values, so that all the files written from one snapshot agree, the time of day
// included. Level and time left are kept twice: as text from the variable slots for DORINFO, and
// as numbers in the user record for the other formats.
DropFileValues dropFileValues(const ScriptContext& ctx, int32_t currentUserRecord, bool remote,
                              uint8_t nodeNumber, uint8_t emulation) {
    DropFileValues v;
    const VariableStore& s = ctx.store;
    v.user = ctx.currentUser;
    v.currentUserRecord = currentUserRecord;
    v.portSpeed = ctx.config.portSpeed;
    v.comPort = ctx.config.comPort;
    v.remote = remote;
    v.nodeNumber = nodeNumber;
    v.emulation = emulation;
    v.boardName = slotText(s, BuiltIn::BB);
    v.sysopName = ctx.config.sysopName;
    v.callerName = slotText(s, BuiltIn::NA);
    v.address = slotText(s, BuiltIn::AD);
    v.phone = slotText(s, BuiltIn::PH);
    v.level = slotText(s, BuiltIn::SE);
    v.timeLeft = slotText(s, BuiltIn::TL);
    v.systemPath = ctx.config.systemPath;
    v.now = ctx.clock.now();
    return v;
}

SplitName splitName(std::string_view name) {
    // The added space guarantees a match for a one-word name, whose second part is then empty.
    // Only the first space splits: "ONE TWO THREE" gives "ONE" and "TWO THREE".
    const std::string n = std::string(name) + " ";
    const size_t space = n.find(' ');
    return {trimBlanks(std::string_view(n).substr(0, space)),
            trimBlanks(std::string_view(n).substr(space + 1))};
}

// The record starts as all zeros and only four fields are filled in; a door reading any other
// field finds zero. The offsets are byte positions from 0, and the fields at 1293 (two bytes) and
// 1295 (four bytes) adjoin. A speed of 38400, 0x9600, is stored as 00 96.
std::array<uint8_t, EXIT_INFO_SIZE> exitInfoRecord(const DropFileValues& v) {
    std::array<uint8_t, EXIT_INFO_SIZE> r{};
    put16(r, 0, static_cast<uint32_t>(v.portSpeed) & 0xFFFF);
    put16(r, 1293, static_cast<uint32_t>(v.user.timeLeft) & 0xFFFF);
    put32(r, 1295, static_cast<uint32_t>(v.user.level));
    r[2263] = v.nodeNumber;
    return r;
}

// The order of the entries is the format. A local session is shown by "COM0", while the speed line
// carries the configured port speed either way.
std::string dorInfoText(const DropFileValues& v) {
    const SplitName sysop = splitName(v.sysopName);
    const SplitName caller = splitName(v.callerName);
    return lines({v.boardName, sysop.first, sysop.last,
                  v.remote ? "COM" + intToStr(v.comPort) : std::string("COM0"),
                  intToStr(v.portSpeed) + " BAUD,N,8,1", "0", caller.first, caller.last, v.address,
                  intToStr(v.emulation), v.level, v.timeLeft});
}

// Doors find the values by line number, so an entry may be changed but not added, dropped or
// moved: there must be 52 lines. Values the board does not keep are filled with constants.
std::string doorSysText(const DropFileValues& v) {
    const UserRecord& u = v.user;
    const std::string speed = intToStr(v.remote ? v.portSpeed : 0);
    // Written twice, first as seconds and then as minutes: 45 minutes give 2700 and 45.
    const int32_t minutes = minutesOf(v);
    // Some entries are derived: a page length of 0 is written as 24, and the download limit is
    // what was used plus what is left, so 300 KB used and 700 KB left give 1000.
    return lines({
        v.remote ? "COM" + intToStr(v.comPort) + ":" : std::string("COM0:"), // 1
        speed,                                                               // 2 line speed
        "8",                                                                 // 3 data bits
        intToStr(v.nodeNumber),                                              // 4
        speed,                                                               // 5 DTE rate
        "Y",
        "N",
        "Y",
        "Y",          // 6-9 screen, printer, bell, alarm
        v.callerName, // 10
        v.address,    // 11 calling from
        v.phone,
        v.phone,                                                // 12-13
        "",                                                     // 14 password: never handed out
        intToStr(u.level),                                      // 15
        "0",                                                    // 16 times on: not kept
        usDate(u.lastCallDay, u.lastCallMonth, u.lastCallYear), // 17
        intToStr(minutes * 60),
        intToStr(minutes),                          // 18-19
        v.emulation >= 1 ? "GR" : "NG",             // 20
        intToStr(u.pageLength ? u.pageLength : 24), // 21
        "N",                                        // 22 expert
        "",
        "0",                                              // 23-24 conferences
        usDate(u.expiryDay, u.expiryMonth, u.expiryYear), // 25
        intToStr(v.currentUserRecord),                    // 26
        "Z",                                              // 27 protocol
        intToStr(u.filesUp),
        intToStr(u.filesDown), // 28-29
        intToStr(u.kbDown),
        intToStr(u.kbDown + u.kbLeft),                 // 30-31
        usDate(u.birthDay, u.birthMonth, u.birthYear), // 32
        withBackslash(v.systemPath),
        withBackslash(v.systemPath), // 33-34
        v.sysopName,                 // 35
        u.handle,                    // 36
        "00:00",                     // 37 event time
        "N",
        "N",
        "Y",                                                    // 38-40
        "7",                                                    // 41 colour
        "0",                                                    // 42 time credits
        usDate(u.lastCallDay, u.lastCallMonth, u.lastCallYear), // 43
        hhmm(v.now),
        "00:00", // 44-45
        "0",
        "0", // 46-47 files today
        intToStr(u.kbUp),
        intToStr(u.kbDown), // 48-49
        u.other,            // 50 comment
        "0",
        "0", // 51-52
    });
}

// Eleven lines, again found by position. A user without a handle appears under the caller's name,
// and an emulation of 2 is passed on while any other value becomes 1.
std::string door32SysText(const DropFileValues& v) {
    const UserRecord& u = v.user;
    return lines({
        "0", // the door talks to its standard input and output, a pty
        "0",
        intToStr(v.remote ? v.portSpeed : 0),
        "Zelkor 2.05",
        intToStr(v.currentUserRecord),
        v.callerName,
        u.handle.empty() ? v.callerName : u.handle,
        intToStr(u.level),
        intToStr(minutesOf(v)),
        intToStr(v.emulation == 2 ? 2 : 1),
        intToStr(v.nodeNumber),
    });
}

// Both directories are stored with their closing backslash, so the methods can append a file name
// directly.
DropFiles::DropFiles(FileUtil& files, std::string_view startDir, std::string_view systemDir)
    : files_(files), startDir_(withBackslash(startDir)), systemDir_(withBackslash(systemDir)) {}

// Creates the file anew and writes it in one block at offset 0. A full disk is reported as
// RTE_DISK_WRITE, other errors under their own code, with the file's name in the message.
void DropFiles::writeFile(const std::string& name, std::string_view bytes) {
    files_.waitAccessible('W', name);
    DosFile file;
    int err = openResolved(file, files_.paths().resolve(name), OpenMode::Create);
    if (err != DOS_OK)
        runtimeFault(err == DOS_DISK_FULL ? RTE_DISK_WRITE : err, "creating " + name);
    writeBlockChecked(
        file, 0, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), name);
    // The close is checked too, since a write error may show only then, and a door would otherwise
    // start with an incomplete file.
    err = file.close();
    if (err != DOS_OK) runtimeFault(err == DOS_DISK_FULL ? RTE_DISK_WRITE : err, "closing " + name);
}

void DropFiles::write(const DropFileValues& v) {
    // The array must stay alive during the call below, because writeFile gets only a view of its
    // bytes.
    const auto user = encodeUserRecord(v.user);
    writeFile(startDir_ + USERON_FILE,
              std::string_view(reinterpret_cast<const char*>(user.data()), user.size()));
    const auto info = exitInfoRecord(v);
    writeFile(startDir_ + EXIT_INFO_FILE,
              std::string_view(reinterpret_cast<const char*>(info.data()), info.size()));
    // Built once, so that the copies in the start and system directories are identical.
    const std::string dorInfo = dorInfoText(v);
    writeFile(startDir_ + DORINFO_FILE, dorInfo);
    writeFile(systemDir_ + DORINFO_FILE, dorInfo);
    writeFile(startDir_ + DOOR_SYS_FILE, doorSysText(v));
    writeFile(startDir_ + DOOR32_SYS_FILE, door32SysText(v));
}

bool DropFiles::doorReturnExists() const {
    return files_.fileExists(startDir_ + DOOR_RETURN_FILE);
}

void DropFiles::clearDoorReturn() {
    const std::string name = startDir_ + DOOR_RETURN_FILE;
    if (!files_.fileExists(name)) return;
    files_.waitAccessible('W', name);
    const ResolvedPath path = files_.paths().resolve(name);
    // The file may vanish between the check and the unlink; ENOENT is therefore no error, as the
    // goal is reached.
    if (::unlink(path.host.c_str()) != 0 && errno != ENOENT)
        runtimeFault(dosErrorFor(path, errno), "deleting " + name);
}

// Applies the records in file order, so a later record for the same code is assigned after an
// earlier one. The return value counts the assignments made; 0 also stands for a file that is
// absent or cannot be opened.
size_t DropFiles::readDoorReturn(ScriptContext& ctx, char separator) {
    const std::string name = startDir_ + DOOR_RETURN_FILE;
    if (!files_.fileExists(name)) return 0;
    files_.waitAccessible('R', name);
    DosFile file;
    // A door's faulty return file must not stop the node: what cannot be
    // opened as a plain file is not read.
    if (openRegular(file, files_.paths().resolve(name), OpenMode::Read) != DOS_OK) return 0;
    size_t applied = 0;
    std::array<uint8_t, DOOR_RETURN_RECORD_SIZE> rec;
    for (uint64_t at = 0; applied < DOOR_RETURN_MAX_RECORDS; at += DOOR_RETURN_RECORD_SIZE) {
        size_t got = 0;
        // The end of the file, a read error and an incomplete last record all end the loop; what
        // was assigned before stays.
        if (file.readAt(at, rec, got) != DOS_OK || got < rec.size()) break;
        // Both texts are stored behind a length byte: the code's at 0 with its text from 1, the
        // value's at 5 with its text from 6. The lengths are capped at 4 and 40, so a length byte
        // of 200 yields 40 characters instead of running past the field.
        const size_t codeLen = std::min<size_t>(rec[0], 4);
        const size_t valueLen = std::min<size_t>(rec[5], 40);
        const std::string code(reinterpret_cast<const char*>(&rec[1]), codeLen);
        const std::string value(reinterpret_cast<const char*>(&rec[6]), valueLen);
        assignVariable(ctx, code, separator, value);
        ++applied;
    }
    file.closeQuietly();
    return applied;
}

} // namespace zk
