/*
 * Turns a message into a time-stamped line and adds it to a shared log on disk. The line is
 * finished in memory first, so the file sees a single append. Errors from opening, appending or
 * closing end in runtimeFault, with a full disk reported as RTE_DISK_WRITE.
 */
#include "node/activity_log.h"

#include <fmt/format.h>

#include "common/strings.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/exit_chain.h"

namespace zk {

const char* const MONTH_NAMES[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string formatLogLine(const DateTime& when, std::string_view text) {
    if (text.empty()) return {};
    // A month outside 1..12 is shown as "Jan", which keeps the table index in range.
    int month = when.month >= 1 && when.month <= 12 ? when.month : 1;
    std::string line =
        fmt::format("> {:>2} {} {:04}  {:02}:{:02}:{:02}", when.day, MONTH_NAMES[month - 1],
                    when.year, when.hour, when.minute, when.second);
    // The stamp takes 23 characters, so three blanks follow it before the text.
    line.resize(26, ' ');
    line += text;
    return cutTo(line, MAX_TEXT);
}

void ActivityLog::writeLog(std::string_view text) {
    if (localMode) return;
    const std::string name = withBackslash(startDir) + LOG_FILE_NAME;
    files_.waitAccessible('W', name);
    ResolvedPath path = paths_.resolve(name);
    std::unique_ptr<DosFile> held = files_.makeFile();
    DosFile& file = *held;
    if (int err = openResolved(file, path, OpenMode::Append); err != DOS_OK)
        runtimeFault(err == DOS_DISK_FULL ? RTE_DISK_WRITE : err, "opening " + name);
    // Without the lock the line still goes in whole (one append), so a lock
    // that cannot be had only lets a reader see the log while it grows.
    (void)file.lock(LockKind::Exclusive);
    std::string line = formatLogLine(clock_.now(), text) + "\r\n";
    int err = file.append({reinterpret_cast<const uint8_t*>(line.data()), line.size()});
    // The file is closed even after a failed append, and the append's error is kept over the one
    // from closing.
    if (int closed = file.close(); err == DOS_OK) err = closed;
    if (err == DOS_DISK_FULL) runtimeFault(RTE_DISK_WRITE, "writing " + name);
    if (err != DOS_OK) runtimeFault(err, "writing " + name);
}

} // namespace zk
