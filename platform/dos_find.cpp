/*
 * Answers DOS directory searches from the host's file system. findFirst() resolves the directory,
 * gathers and filters the complete list, then hands out the first entry through findNext(). Later
 * calls walk that stored list, so files made or deleted meanwhile do not change it. Each
 * findFirst() drops the search before it, even when it fails.
 */
#include "platform/dos_find.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "platform/dos_error.h"

namespace zk {

namespace {

void fillStat(FoundFile& f, const struct stat& st) {
    // DOS sizes have 32 bits; a larger file shows the highest value instead of a wrapped one.
    f.size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
    struct tm tm;
    time_t t = st.st_mtime;
    localtime_r(&t, &tm);
    int year = std::max(0, tm.tm_year + 1900 - 1980);
    // Years count from 1980, and earlier ones become 1980. 15 March 2024 gives 44 << 9 | 3 << 5 |
    // 15 = 22639.
    f.date = static_cast<uint16_t>((year << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    // Seconds are stored in steps of two: 13:45:30 gives 13 << 11 | 45 << 5 | 15 = 28079.
    f.time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

uint8_t attributesOf(const std::string& name, const struct stat& st) {
    uint8_t a = 0;
    if (S_ISDIR(st.st_mode))
        a |= ATTR_DIRECTORY;
    else
        a |= ATTR_ARCHIVE;
    if (!(st.st_mode & S_IWUSR)) a |= ATTR_READ_ONLY;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= ATTR_HIDDEN;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) a |= ATTR_SYSTEM;
    return a;
}

// Hidden, system and directory entries appear only if the search asks for each such bit they
// carry; read-only and archive never exclude a file.
bool wanted(uint8_t fileAttr, uint8_t searchAttr) {
    const uint8_t special = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY;
    return (fileAttr & special & ~searchAttr) == 0;
}

bool hasWildcards(std::string_view s) {
    return s.find_first_of("*?") != std::string_view::npos;
}

} // namespace

uint8_t hostAttributes(const std::string& hostPath, bool& exists) {
    struct stat st;
    exists = ::stat(hostPath.c_str(), &st) == 0;
    if (!exists) return 0;
    size_t slash = hostPath.find_last_of('/');
    return attributesOf(slash == std::string::npos ? hostPath : hostPath.substr(slash + 1), st);
}

int DosFind::findFirst(std::string_view pattern, uint8_t attr, FoundFile& out) {
    results_.clear();
    next_ = 0;
    size_t cut = pattern.find_last_of("\\/");
    std::string dirPart;
    std::string namePart;
    if (cut == std::string_view::npos) {
        if (pattern.size() >= 2 && pattern[1] == ':') {
            dirPart = std::string(pattern.substr(0, 2)) + "\\";
            namePart = std::string(pattern.substr(2));
        } else {
            dirPart = "";
            namePart = std::string(pattern);
        }
    } else {
        dirPart = std::string(pattern.substr(0, cut + 1));
        namePart = std::string(pattern.substr(cut + 1));
    }
    if (namePart.empty()) namePart = "*.*";

    ResolvedPath dir = paths_.resolve(dirPart.empty() ? "." : dirPart);
    if (!dir.validDrive) return DOS_PATH_NOT_FOUND;
    struct stat dst;
    if (::stat(dir.host.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode)) return DOS_PATH_NOT_FOUND;

    auto add = [&](const std::string& name) {
        std::string host = dir.host + (dir.host.back() == '/' ? "" : "/") + name;
        struct stat st;
        // An entry that stat() cannot reach, such as a dangling link or a file just deleted, is
        // left out. A missing exact name thus ends as an empty list.
        if (::stat(host.c_str(), &st) != 0) return;
        FoundFile f;
        f.name = name;
        f.host = host;
        f.attr = attributesOf(name, st);
        fillStat(f, st);
        if (wanted(f.attr, attr)) results_.push_back(std::move(f));
    };

    if (!hasWildcards(namePart)) {
        // An exact name: one case-insensitive lookup, as the resolver does it.
        ResolvedPath file = paths_.resolve(dirPart + namePart);
        // The name is taken from the resolved host path, so the result carries the host's
        // spelling, not the caller's.
        size_t slash = file.host.find_last_of('/');
        add(file.host.substr(slash + 1));
    } else {
        DIR* d = ::opendir(dir.host.c_str());
        if (!d) return DOS_PATH_NOT_FOUND;
        bool isRoot = dir.host == "/";
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (isRoot && (name == "." || name == "..")) continue;
            if (dosWildcardMatch(namePart, name)) add(name);
        }
        ::closedir(d);
        // readdir() promises no order; sorting by bytes makes the results repeatable.
        std::sort(results_.begin(), results_.end(),
                  [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
    }
    // An empty wildcard search and a missing exact name report different errors.
    if (results_.empty()) return hasWildcards(namePart) ? DOS_NO_MORE_FILES : DOS_FILE_NOT_FOUND;
    return findNext(out);
}

int DosFind::findNext(FoundFile& out) {
    if (next_ >= results_.size()) return DOS_NO_MORE_FILES;
    out = results_[next_++];
    return DOS_OK;
}

} // namespace zk
