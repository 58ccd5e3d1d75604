/*
 * Path helpers, existence tests and guarded reading for files known by DOS names. Names are
 * resolved through DosPaths to host paths before the host is asked about them, and host errors are
 * turned back into DOS codes. FileUtil keeps one piece of changing state here, the sharing mode
 * that fileAccessible sets. openBoardFile and readTextList both refuse anything but a regular
 * file, the first by stopping the program, the second by a result the caller must check.
 */
#include "common/files.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <span>
#include <vector>

#include "common/stops.h"
#include "common/strings.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_find.h"
#include "platform/exit_chain.h"
#include "platform/termination.h"

namespace zk {

namespace {

constexpr uint8_t CTRL_Z = 26;
constexpr size_t TEXT_LIST_CHUNK = 64 * 1024;

} // namespace

std::string withBackslash(std::string_view path) {
    std::string t = trimBlanks(path);
    if (!t.empty() && t.back() != '\\') t += '\\';
    return t;
}

std::string withoutBackslash(std::string_view path) {
    std::string t = trimBlanks(path);
    if (!t.empty() && t.back() == '\\') t.pop_back();
    return t;
}

std::string programHostDirectory() {
    std::string buf(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return "./";
    // readlink writes no terminating zero, so its count alone sets the length.
    buf.resize(static_cast<size_t>(n));
    size_t slash = buf.find_last_of('/');
    return buf.substr(0, slash + 1);
}

std::string programDirectory(const DosPaths& paths) {
    return withBackslash(paths.toDos(programHostDirectory()));
}

bool FileUtil::fileExists(std::string_view name) const {
    DosFind find(paths_);
    FoundFile f;
    return find.findFirst(name, ATTR_ANY, f) == DOS_OK;
}

bool FileUtil::directoryExists(std::string_view path) const {
    std::string p(path);
    // An empty path becomes "\" and so tests the root.
    if (p.empty() || (p.back() != '\\' && p.back() != '/')) p += '\\';
    DosFind find(paths_);
    FoundFile f;
    // A directory where nothing matches still counts as existing, since only "path not found"
    // means it is absent.
    return find.findFirst(p + "*.*", ATTR_ANY, f) != DOS_PATH_NOT_FOUND;
}

void FileUtil::makeDirectoryPath(std::string_view path) const {
    std::string p = withBackslash(path);
    std::string built;
    size_t i = 0;
    // Keep a drive ("C:") or a root ("\", "/") as the first piece.
    if (p.size() >= 2 && p[1] == ':') {
        built = p.substr(0, 2);
        i = 2;
    }
    while (i < p.size() && (p[i] == '\\' || p[i] == '/')) {
        built += p[i];
        ++i;
    }
    // Grows the path one piece at a time, so each parent exists before its child: "C:\A\B" tests
    // "C:\A", then "C:\A\B". A doubled separator yields an empty part, which creates nothing.
    while (i < p.size()) {
        size_t next = p.find_first_of("\\/", i);
        if (next == std::string::npos) next = p.size();
        std::string part = p.substr(i, next - i);
        // No separator is put after a colon, so "C:A" stays relative to the drive's current
        // directory.
        if (!built.empty() && built.back() != '\\' && built.back() != '/' && built.back() != ':')
            built += '\\';
        built += part;
        if (!part.empty() && !directoryExists(built)) {
            ResolvedPath r = paths_.resolve(built);
            // Another process may create the directory between the test and this call, so EEXIST
            // is no failure.
            if (::mkdir(r.host.c_str(), 0777) != 0 && errno != EEXIST)
                runtimeFault(dosErrorFor(r, errno), "makeDirectoryPath " + built);
        }
        i = next + 1;
    }
}

// Any other mode letter leaves the sharing mode as it was. The mode is set even when the answer is
// false.
bool FileUtil::fileAccessible(char mode, std::string_view name) {
    if (mode == 'R' || mode == 'r') sharingForWrite = false;
    if (mode == 'W' || mode == 'w') sharingForWrite = true;
    ResolvedPath r = paths_.resolve(name);
    return hostFileAccessible(r.host, sharingForWrite);
}

void FileUtil::waitAccessible(char mode, std::string_view name) {
    // Asked to end, the pause no longer waits: this would spin for as long
    // as another process holds the file.
    while (!fileAccessible(mode, name) && !terminationRequested())
        clock_.pauseMs(50);
}

int openBoardFile(DosFile& file, const ResolvedPath& path, OpenMode mode, std::string_view name) {
    const int err = openResolved(file, path, mode);
    // A directory can fail to open with "access denied" rather than open as something irregular,
    // so both cases lead to the same stop. Other errors go back to the caller.
    const bool refused =
        err == DOS_OK ? !file.isRegular()
                      : err == DOS_ACCESS_DENIED && hostFileKind(path.host) == FileKind::Directory;
    if (!refused) return err;
    file.closeQuietly();
    fatalStop(std::string(name) + " is not a regular file");
}

TextListRead readTextList(const DosPaths& paths, std::string_view name,
                          const std::function<bool(std::string_view line)>& onLine,
                          uint64_t maxBytes) {
    const ResolvedPath path = paths.resolve(name);
    switch (hostFileKind(path.host)) {
    case FileKind::Missing: return TextListRead::Missing;
    case FileKind::Directory:
    case FileKind::Other: return TextListRead::NotRegular;
    case FileKind::Regular: break;
    }
    DosFile file;
    int err = openRegular(file, path, OpenMode::Read);
    // Replaced by something else since the look: refused all the same.
    if (err == DOS_ACCESS_DENIED) return TextListRead::NotRegular;
    if (err != DOS_OK) return TextListRead::Missing;
    err = file.lock(LockKind::Shared);
    if (err != DOS_OK) runtimeFault(err, "locking " + std::string(name));

    std::vector<uint8_t> buffer(TEXT_LIST_CHUNK);
    // The line and its flag live outside the read loop, so a line that spans two chunks is joined.
    std::string line;
    bool lineTooLong = false;
    for (uint64_t offset = 0;;) {
        if (offset >= maxBytes) {
            // Whatever the last line held still counts.
            if (!line.empty()) onLine(line);
            return TextListRead::Cut;
        }
        // The last read is shortened so that offset never passes maxBytes.
        size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), maxBytes - offset));
        size_t got = 0;
        err = file.readAt(offset, std::span<uint8_t>(buffer.data(), want), got);
        if (err != DOS_OK) runtimeFault(err, "reading " + std::string(name));
        if (got == 0) break;
        offset += got;
        for (size_t i = 0; i < got; ++i) {
            const uint8_t c = buffer[i];
            if (c == CTRL_Z) {
                // Handed over even when empty, unlike the last line at a plain end of file. The
                // answer is ignored because reading ends here anyway.
                onLine(line);
                return TextListRead::Done;
            }
            // CR and LF each end a line, so "AB", CR, LF, "CD" gives "AB", an empty line and "CD";
            // onLine must accept empty lines.
            if (c == '\r' || c == '\n') {
                if (onLine(line)) return TextListRead::Done;
                line.clear();
                lineTooLong = false;
            } else if (!lineTooLong) {
                line += static_cast<char>(c);
                // Once the line is full, further characters are dropped until the next line end
                // clears the flag.
                lineTooLong = line.size() >= MAX_TEXT;
            }
        }
    }
    if (!line.empty()) onLine(line);
    return TextListRead::Done;
}

} // namespace zk
