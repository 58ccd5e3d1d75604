/*
 * Carries out the file operations of a script's icons on the Linux file system and reports them
 * with DOS error codes. runFileIcon copies the icon and hands it to runFileOperation, which enters
 * the icons' own working directory, expands the icon's texts, calls the helper for its subtype and
 * stores the outcome in a script variable. That directory is the current directory of the whole
 * process while an operation runs, and helpers that look at "." depend on it. It is remembered
 * between icons, and the node's own directory is restored after each one.
 */
#include "icons/file_icon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "common/block_io.h"
#include "common/strings.h"
#include "engine/flow.h"
#include "icons/file_icon_data.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/exit_chain.h"
#include "script/expansion.h"
#include "script/variables.h"

namespace zk {

namespace {

// The buffer doubles while the path does not fit; any other failure, such as a directory that has
// since been removed, gives an empty string.
std::string hostCurrentDirectory() {
    std::vector<char> buf(4096);
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return {};
        buf.resize(buf.size() * 2);
    }
    return std::string(buf.data());
}

bool isDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// "DD-MM-YYYY", "HH:MM:SS" and the 11 attribute characters.
bool isEntryTail(std::string_view size, std::string_view date, std::string_view time,
                 std::string_view attrs) {
    // In the form a 9 stands for any digit and every other character for itself, so "15-03-2024"
    // fits "99-99-9999" and "15/03/2024" does not. Only the shape is tested: "99-99-9999" fits as
    // well.
    auto shaped = [](std::string_view s, std::string_view form) {
        if (s.size() != form.size()) return false;
        for (size_t i = 0; i < s.size(); ++i) {
            if (form[i] == '9' ? (s[i] < '0' || s[i] > '9') : s[i] != form[i]) return false;
        }
        return true;
    };
    if (!isDigits(size) || !shaped(date, "99-99-9999") || !shaped(time, "99:99:99")) return false;
    if (attrs.size() != 11) return false;
    // Odd places hold colons and even places a minus or plus, which is the pattern
    // directoryEntryLine writes.
    for (size_t i = 0; i < attrs.size(); ++i) {
        bool ok = i % 2 == 1 ? attrs[i] == ':' : (attrs[i] == '-' || attrs[i] == '+');
        if (!ok) return false;
    }
    return true;
}

std::string withoutTrailingBackslash(std::string text) {
    // A lone "\" is kept, since it names the root and would otherwise become an empty text.
    if (text.size() > 1 && (text.back() == '\\' || text.back() == '/')) text.pop_back();
    return text;
}

bool isDirectory(const std::string& host) {
    return hostFileKind(host) == FileKind::Directory;
}

// Compares device and inode, so two spellings of a path or two links to one file count as the
// same. If either cannot be looked up the answer is false, which lets a copy to a new name go
// ahead.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Operation 2. DOS reports a directory it cannot find as "path not found".
int changeDirectory(const DosPaths& paths, std::string text) {
    if (text != "\\") text = withoutTrailingBackslash(std::move(text));
    ResolvedPath dir = paths.resolve(text);
    if (!dir.validDrive) return DOS_INVALID_DRIVE;
    // Moves the whole process. FileIconDirectory's destructor then records the new place, which is
    // how the change lasts until the next icon.
    if (::chdir(dir.host.c_str()) == 0) return DOS_OK;
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return DOS_PATH_NOT_FOUND;
    return dosErrorFromErrno(err);
}

// Operation 3: each missing level in turn, from the top.
int makeDirectoryLevels(const DosPaths& paths, const std::string& text) {
    const std::string path = withoutTrailingBackslash(text);
    size_t start = 0;
    if (path.size() >= 2 && path[1] == ':') start = 2;
    if (start < path.size() && (path[start] == '\\' || path[start] == '/')) ++start;
    int outcome = DOS_OK;
    // Runs one past the last character so that the final level, which has no separator after it,
    // is handled too. "C:\A\B" starts at 3 and tries "C:\A" at 4, then "C:\A\B" at 6.
    for (size_t i = start; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '\\' && path[i] != '/') continue;
        const std::string level = path.substr(0, i);
        if (level.empty() || level.back() == ':') continue;
        ResolvedPath r = paths.resolve(level);
        if (!r.validDrive) return DOS_INVALID_DRIVE;
        // Levels that exist are passed over, so a path that is already there in full gives DOS_OK.
        // When a later level fails, those made before it remain.
        if (isDirectory(r.host)) continue;
        outcome = ::mkdir(r.host.c_str(), 0777) == 0 ? DOS_OK : dosErrorFor(r, errno);
        if (outcome != DOS_OK) return outcome;
    }
    return outcome;
}

// Operation 4. DOS refuses to remove the current directory; Linux would not.
int removeDirectory(const DosPaths& paths, const std::string& text) {
    ResolvedPath r = paths.resolve(withoutTrailingBackslash(text));
    if (!r.validDrive) return DOS_INVALID_DRIVE;
    if (!isDirectory(r.host)) return DOS_PATH_NOT_FOUND;
    // "." is the file icons' working directory here, not the one the node was started in.
    if (sameFile(r.host, ".")) return DOS_CURRENT_DIRECTORY;
    if (::rmdir(r.host.c_str()) == 0) return DOS_OK;
    return dosErrorFor(r, errno);
}

// Operation 6. A read-only file is refused as DOS refuses it.
int deleteFile(const DosPaths& paths, const std::string& text) {
    ResolvedPath r = paths.resolve(text);
    if (!r.validDrive) return DOS_INVALID_DRIVE;
    bool exists = false;
    uint8_t attr = hostAttributes(r.host, exists);
    if (!exists) return r.parentExists ? DOS_FILE_NOT_FOUND : DOS_PATH_NOT_FOUND;
    // Linux's unlink() looks at the permissions of the directory, not of the file, so the
    // read-only attribute has to be tested here.
    if (attr & (ATTR_READ_ONLY | ATTR_DIRECTORY)) return DOS_ACCESS_DENIED;
    if (::unlink(r.host.c_str()) == 0) return DOS_OK;
    return dosErrorFor(r, errno);
}

// Operation 7. DOS never renames over an existing name.
int renameFile(const DosPaths& paths, const std::string& from, const std::string& to) {
    ResolvedPath a = paths.resolve(from);
    ResolvedPath b = paths.resolve(to);
    if (!a.validDrive || !b.validDrive) return DOS_INVALID_DRIVE;
    if (hostFileKind(a.host) == FileKind::Missing)
        return a.parentExists ? DOS_FILE_NOT_FOUND : DOS_PATH_NOT_FOUND;
    if (!b.parentExists) return DOS_PATH_NOT_FOUND;
    // Only the case of the name changes: the resolver found the old file.
    const bool sameName = a.host == b.host;
    // rename() on Linux silently replaces an existing file, hence the test beforehand.
    if (!sameName && hostFileKind(b.host) != FileKind::Missing) return DOS_ACCESS_DENIED;
    std::string target = b.host;
    // When "readme.txt" is asked for and README.TXT exists, both names resolve to README.TXT, and
    // renaming to b.host would change nothing. The typed last part is therefore put behind the
    // resolved directory. Without a separator in the text, find_last_of gives npos, and npos + 1
    // is 0, so the whole text is taken.
    if (sameName) {
        size_t slash = target.find_last_of('/');
        std::string given = to.substr(to.find_last_of("\\/:") + 1);
        target = target.substr(0, slash + 1) + given;
    }
    if (::rename(a.host.c_str(), target.c_str()) == 0) return DOS_OK;
    return dosErrorFor(a, errno);
}

// Operation 8: 4,000-byte blocks through the checked block transfers, so a
// fault in the middle stops the node with the file's name.
int copyFile(const DosPaths& paths, FileUtil& files, const std::string& from,
             const std::string& to) {
    // Both files are opened and locked before the target is emptied, so a failure up to the locks
    // leaves the target's old contents alone. Errors until then come back as DOS codes; once
    // blocks are moving, they are runtime faults.
    ResolvedPath a = paths.resolve(from);
    ResolvedPath b = paths.resolve(to);
    std::unique_ptr<DosFile> source = files.makeFile();
    int rc = openRegular(*source, a, OpenMode::Read);
    if (rc != DOS_OK) return rc;
    // Copying a file onto itself would empty it before reading it.
    if (sameFile(a.host, b.host)) {
        source->closeQuietly();
        return DOS_ACCESS_DENIED;
    }
    std::unique_ptr<DosFile> target = files.makeFile();
    rc = openRegular(*target, b, OpenMode::ReadWriteCreate);
    if (rc != DOS_OK) {
        source->closeQuietly();
        return rc;
    }
    // Another node reading the target waits for the whole copy.
    rc = source->lock(LockKind::Shared);
    if (rc == DOS_OK) rc = target->lock(LockKind::Exclusive);
    // Emptied only under the exclusive lock, so another node that holds a lock on the file does
    // not have it cut short while reading.
    if (rc == DOS_OK) rc = target->truncate(0);
    if (rc != DOS_OK) {
        source->closeQuietly();
        target->closeQuietly();
        return rc;
    }
    std::vector<uint8_t> block(COPY_BLOCK_SIZE);
    uint64_t offset = 0;
    for (;;) {
        size_t got = readBlockChecked(*source, offset, block, from);
        if (got == 0) break;
        writeBlockChecked(*target, offset, std::span<const uint8_t>(block.data(), got), to);
        // Advances by what was read, not by the block size, as the last block is normally short.
        offset += got;
    }
    source->closeQuietly();
    // The target's close is checked, unlike the source's, because a write error may show up only
    // then and the copy would be incomplete.
    rc = target->close();
    if (rc != DOS_OK) runtimeFault(rc, "closing " + to);
    return DOS_OK;
}

// Operations 9 and 10: the file system of the current directory.
int64_t diskBytes(bool freeSpace) {
    struct statvfs fs;
    if (::statvfs(".", &fs) != 0) return -1;
    // f_bavail leaves out the blocks kept back for root, so the free figure is what an ordinary
    // process can use. Both counts are in units of f_frsize: 1000 blocks of 4096 make 4,096,000
    // bytes. A failed query gives -1.
    const uint64_t blocks = freeSpace ? fs.f_bavail : fs.f_blocks;
    const uint64_t bytes = blocks * fs.f_frsize;
    return bytes > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}

} // namespace

// Stores the code as decimal text, the one form in which a script sees how an operation ended.
void setOutcome(ScriptContext& script, int code) {
    assignVariable(script, "^EC0", ' ', intToStr(code));
}

// Unpacks the DOS date and time words. Date 22639 is 44 * 512 + 3 * 32 + 15, written 15-03-2024;
// time 28074 is 13 * 2048 + 45 * 32 + 10, written 13:45:20, since seconds are stored in steps of
// two. listedName reads this line back, so the order of fields and their widths must stay in step
// with isEntryTail.
std::string directoryEntryLine(const FoundFile& f) {
    const int year = (f.date >> 9) + 1980;
    const int month = (f.date >> 5) & 0x0F;
    const int day = f.date & 0x1F;
    const int hours = f.time >> 11;
    const int minutes = (f.time >> 5) & 0x3F;
    const int seconds = (f.time & 0x1F) * 2;
    std::string attrs = "-:-:-:-:-:-";
    const uint8_t bits[] = {ATTR_READ_ONLY, ATTR_HIDDEN,    ATTR_SYSTEM,
                            ATTR_VOLUME,    ATTR_DIRECTORY, ATTR_ARCHIVE};
    // The flags sit at even places with colons between: a directory, fifth in the list, sets place
    // 8 and gives "-:-:-:-:+:-".
    for (size_t i = 0; i < std::size(bits); ++i)
        if (f.attr & bits[i]) attrs[i * 2] = '+';
    return fmt::format("{} {} {:02}-{:02}-{:04} {:02}:{:02}:{:02} {}", f.name, f.size, day, month,
                       year, hours, minutes, seconds, attrs);
}

// Gets the file name back from the value a listing left in its variable, or from a bare name the
// script put there.
std::string listedName(std::string_view value) {
    // An entry line ends in four fields; what stands before them is the name.
    std::vector<size_t> blanks;
    // Counts blanks from the right, because the name itself may contain some: "MY FILE.TXT 120
    // 15-03-2024 13:45:20 -:-:-:-:-:+" gives "MY FILE.TXT". blanks[0] is the last blank and
    // blanks[3] the one that ends the name.
    for (size_t i = value.size(); i-- > 0 && blanks.size() < 4;)
        if (value[i] == ' ') blanks.push_back(i);
    if (blanks.size() == 4 && blanks[3] > 0) {
        std::string_view size = value.substr(blanks[3] + 1, blanks[2] - blanks[3] - 1);
        std::string_view date = value.substr(blanks[2] + 1, blanks[1] - blanks[2] - 1);
        std::string_view time = value.substr(blanks[1] + 1, blanks[0] - blanks[1] - 1);
        std::string_view attrs = value.substr(blanks[0] + 1);
        if (isEntryTail(size, date, time, attrs)) return trimBlanks(value.substr(0, blanks[3]));
    }
    // Anything else is cut at its first blank; without one, find() gives npos and the whole text
    // is kept.
    std::string trimmed = trimBlanks(value);
    return trimmed.substr(0, trimmed.find(' '));
}

// Holds no search open between calls: each call searches again and finds its place by the previous
// name. An empty previous name asks for the first entry.
int listNextEntry(const DosPaths& paths, std::string_view pattern, uint8_t attributes,
                  std::string_view previous, std::string& result) {
    // Set first, so that each return without an entry leaves the end mark in the result.
    result = std::string(LIST_END);
    DosFind find(paths);
    FoundFile entry;
    int rc = find.findFirst(pattern, attributes, entry);
    if (rc != DOS_OK) return rc;
    if (previous.empty()) {
        result = directoryEntryLine(entry);
        return DOS_OK;
    }
    // The entries come in name order; the listing goes on after the entry
    // that has the previous name, the same name in another case only when
    // no entry has it exactly (Linux keeps "a" and "A" apart).
    std::vector<FoundFile> all{entry};
    while (find.findNext(entry) == DOS_OK)
        all.push_back(entry);
    // all.size() means "not found yet"; it stops each loop at its first match and skips the second
    // loop when the first succeeded.
    size_t at = all.size();
    for (size_t i = 0; i < all.size() && at == all.size(); ++i)
        if (all[i].name == previous) at = i;
    for (size_t i = 0; i < all.size() && at == all.size(); ++i)
        if (upperCase(all[i].name) == upperCase(previous)) at = i;
    // Covers two cases: the previous entry was the last one, or its name is no longer there, in
    // which case the listing ends and does not start over.
    if (at + 1 >= all.size()) return DOS_NO_MORE_FILES;
    result = directoryEntryLine(all[at + 1]);
    return DOS_OK;
}

// Holds the node's directory open as a descriptor, which still leads back if the directory is
// renamed meanwhile, and enters the icons' directory. The first use, with no directory recorded
// yet, begins where the node stands.
FileIconDirectory::FileIconDirectory(FileIconState& state) : state_(state) {
    startFd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (startFd_ < 0) runtimeFault(dosErrorFromErrno(errno), "opening the current directory");
    if (state_.workingDirectory.empty()) state_.workingDirectory = hostCurrentDirectory();
    if (::chdir(state_.workingDirectory.c_str()) != 0) {
        // Saved before close(), which may overwrite errno.
        const int err = errno;
        ::close(startFd_);
        startFd_ = -1;
        runtimeFault(err == ENOENT ? DOS_PATH_NOT_FOUND : dosErrorFromErrno(err),
                     "entering the file icons' directory " + state_.workingDirectory);
    }
}

FileIconDirectory::~FileIconDirectory() {
    if (startFd_ < 0) return;
    // Must be read before the process goes back, or a directory change would be lost. If it cannot
    // be read, the last known directory stays recorded.
    std::string now = hostCurrentDirectory();
    if (!now.empty()) state_.workingDirectory = now;
    // The node's directory was held open: it is there to come back to.
    (void)::fchdir(startFd_);
    ::close(startFd_);
}

uint16_t runFileOperation(FileIconParts& parts, const IconRecord& icon, int n) {
    const char sep = icon.separatorChar();
    auto expand = [&](const std::string& text) { return expandText(parts.script, text, sep); };
    // Must live until the function returns: its destructor is what restores the node's directory,
    // on every path out of the switch.
    FileIconDirectory inWorkingDirectory(parts.state);
    switch (icon.subtype) {
    case FILE_LIST: {
        const std::string pattern = expand(icon.text);
        // One variable is both the place in the listing and its output, so the old entry has to be
        // read before the new one is assigned. A script walks a directory by running the same icon
        // repeatedly.
        const std::string previous = listedName(readVariable(parts.script, icon.varName, sep));
        std::string result;
        int rc = listNextEntry(parts.paths, pattern, icon.altNext, previous, result);
        assignVariable(parts.script, icon.varName, sep, result);
        setOutcome(parts.script, rc);
        break;
    }
    case FILE_CHDIR:
        setOutcome(parts.script, changeDirectory(parts.paths, expand(icon.text)));
        break;
    case FILE_MKDIR:
        setOutcome(parts.script, makeDirectoryLevels(parts.paths, expand(icon.text)));
        break;
    case FILE_RMDIR:
        setOutcome(parts.script, removeDirectory(parts.paths, expand(icon.text)));
        break;
    case FILE_CURDIR:
        assignVariable(parts.script, icon.varName, sep,
                       withBackslash(parts.paths.currentDirectory()));
        setOutcome(parts.script, DOS_OK);
        break;
    case FILE_DELETE: setOutcome(parts.script, deleteFile(parts.paths, expand(icon.text))); break;
    case FILE_RENAME:
        setOutcome(parts.script, renameFile(parts.paths, expand(icon.text), expand(icon.body)));
        break;
    case FILE_COPY:
        setOutcome(parts.script,
                   copyFile(parts.paths, parts.files, expand(icon.text), expand(icon.body)));
        break;
    case FILE_DISK_SIZE:
    case FILE_DISK_FREE:
        assignVariable(parts.script, icon.varName, sep,
                       std::to_string(diskBytes(icon.subtype == FILE_DISK_FREE)));
        setOutcome(parts.script, DOS_OK);
        break;
    case FILE_OPEN:
    case FILE_CLOSE:
    case FILE_READ:
    case FILE_WRITE:
    case FILE_SEEK:
    case FILE_TELL: runDataFileOperation(parts, icon, n); break;
    // An unknown subtype changes no variable, the outcome included.
    default: break;
    }
    // The flow goes to the same next icon whether the operation worked or not; a script has to
    // test the outcome itself.
    return icon.next;
}

uint16_t runFileIcon(IconContext& ctx, int n) {
    // A copy: the operations expand texts, and nothing may reload the icons
    // under them.
    const IconRecord icon = iconAt(ctx, n);
    // The values are matched by position, so their order must follow what FileIconParts expects.
    FileIconParts parts{ctx.script, ctx.fileUtil,  ctx.paths,
                        ctx.files,  ctx.fileIcons, ctx.flow.state().currentModuleName};
    return runFileOperation(parts, icon, n);
}

} // namespace zk
