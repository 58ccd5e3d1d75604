/*
 * Translates DOS path text to host paths and back, and matches file names against DOS patterns. A
 * path to resolve gets a base directory from its drive, its leading separator or the current
 * directory. Its components are then looked up on disk one after another, and the result carries
 * flags that dosErrorFor turns into an error number. The way back picks the drive with the deepest
 * matching root and swaps the separators.
 */
#include "platform/dos_path.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/dos_error.h"

namespace zk {

namespace {

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// Runs of separators count as one: "\BBS\\GFX\" gives BBS and GFX. The leading separator is lost
// too, so resolve must pick its base before splitting.
std::vector<std::string> splitComponents(std::string_view path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (isSeparator(c)) {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

// lstat looks at the link itself, so a link whose target is gone still counts as present;
// isDirectory follows links, so a linked directory can be walked.
bool exists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

bool isDirectory(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string joinHost(const std::string& base, const std::string& name) {
    if (base.empty()) return name;
    if (base.back() == '/') return base + name;
    return base + "/" + name;
}

// The on-disk name in dir that matches name case-insensitively, preferring
// an exact match; empty when there is none.
std::string matchInDirectory(const std::string& dir, const std::string& name) {
    if (name == "." || name == "..") return name;
    if (exists(joinHost(dir, name))) return name;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::vector<std::string> candidates;
    while (dirent* e = ::readdir(d)) {
        if (equalNoCase(e->d_name, name)) candidates.emplace_back(e->d_name);
    }
    ::closedir(d);
    if (candidates.empty()) return {};
    // readdir gives no fixed order. Sorting makes the choice repeatable: with "Bbs" and "bbs" on
    // disk, "BBS" finds "Bbs", as capitals sort first.
    std::sort(candidates.begin(), candidates.end());
    return candidates.front();
}

std::string hostCwd() {
    std::string buf(4096, '\0');
    if (!::getcwd(buf.data(), buf.size())) return "/";
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return buf;
}

std::string stripTrailingSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

} // namespace

std::optional<std::string> DriveTable::hostRoot(char letter) const {
    // The letter is looked up in upper case, so a root stored under a small letter is not found.
    auto it = drives.find(upper(letter));
    if (it == drives.end()) return std::nullopt;
    return it->second;
}

char DriveTable::driveOf(std::string_view hostPath) const {
    char best = 'C';
    size_t bestLen = 0;
    bool found = false;
    // With C at "/" and D at "/srv/bbs", "/srv/bbs/GFX" lies under both and D wins by length 8
    // against 1. "/srv/bbs2" belongs to C, since the character after the root must be "/". Of two
    // equal roots the lower letter wins, as the map is sorted.
    for (const auto& [letter, rootRaw] : drives) {
        std::string root = stripTrailingSlash(rootRaw);
        bool under = root == "/" || hostPath == root ||
                     (hostPath.substr(0, root.size()) == root && hostPath.size() > root.size() &&
                      hostPath[root.size()] == '/');
        if (under && (!found || root.size() > bestLen)) {
            best = letter;
            bestLen = root.size();
            found = true;
        }
    }
    return best;
}

ResolvedPath DosPaths::resolve(std::string_view path) const {
    ResolvedPath out;
    std::string base;
    std::string_view rest = path;
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        auto root = table_.hostRoot(rest[0]);
        if (!root) {
            out.validDrive = false;
            out.parentExists = false;
            out.host = std::string(path);
            return out;
        }
        // "C:FILE" and "C:\FILE" come out the same: a drive has no current directory of its own
        // here.
        base = *root;
        rest.remove_prefix(2);
    } else if (!rest.empty() && rest[0] == '/') {
        base = "/";
    } else if (!rest.empty() && rest[0] == '\\') {
        auto root = table_.hostRoot(table_.driveOf(hostCwd()));
        base = root ? *root : "/";
    } else {
        base = hostCwd();
    }
    if (base.empty()) base = "/";

    std::vector<std::string> parts = splitComponents(rest);
    std::string cur = base;
    bool dirExists = isDirectory(cur);
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        std::string name = parts[i];
        // Below a missing directory nothing can be looked up, so the remaining names are joined as
        // given.
        if (dirExists) {
            std::string match = matchInDirectory(cur, name);
            if (!match.empty()) name = match;
        }
        cur = joinHost(cur, name);
        // The last component may be missing without clearing the flag; this is what separates a
        // missing file from a missing directory.
        if (!last) {
            if (dirExists && !isDirectory(cur)) dirExists = false;
        }
    }
    out.host = cur;
    out.parentExists = dirExists;
    return out;
}

std::string DosPaths::toDos(std::string_view hostPath) const {
    char drive = table_.driveOf(hostPath);
    std::string root = stripTrailingSlash(table_.hostRoot(drive).value_or("/"));
    std::string_view rel = hostPath;
    // With D at "/srv/bbs", "/srv/bbs/GFX" loses 8 characters and becomes "D:\GFX". A root of "/"
    // stays in place, as its slash is the one that turns into "\".
    if (root != "/") rel.remove_prefix(std::min(root.size(), rel.size()));
    std::string out;
    out += drive;
    out += ':';
    for (char c : rel)
        out += (c == '/') ? '\\' : c;
    if (out.size() == 2) out += '\\';
    return out;
}

std::string DosPaths::currentDirectory() const {
    std::string dos = toDos(hostCwd());
    if (dos.size() > 3 && dos.back() == '\\') dos.pop_back();
    return dos;
}

int dosErrorFor(const ResolvedPath& path, int hostErrno) {
    if (!path.validDrive) return DOS_INVALID_DRIVE;
    if (hostErrno == ENOENT && !path.parentExists) return DOS_PATH_NOT_FOUND;
    return dosErrorFromErrno(hostErrno);
}

std::optional<std::string> joinConfined(std::string_view dir, std::string_view name) {
    if (name.empty()) return std::nullopt;
    if (name.size() >= 2 && name[1] == ':') return std::nullopt;
    if (isSeparator(name[0])) return std::nullopt;
    // Whole components are compared, so "A..B" passes while "GFX/../A" is refused.
    for (const std::string& part : splitComponents(name))
        if (part == "..") return std::nullopt;
    std::string out(dir);
    if (!out.empty() && !isSeparator(out.back())) out += '\\';
    out += name;
    return out;
}

bool dosWildcardMatch(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*" || pattern == "*") return true;
    // A pattern ending in ".*" also matches a name without an extension.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos)
        return dosWildcardMatch(pattern.substr(0, pattern.size() - 2), name);
    // The latest star is remembered for going back. "*.ZKM" against "A.B.ZKM": the first "." fits,
    // "Z" fails on "B", and the star swallows one more character at a time until it holds "A.B".
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || upper(pattern[p]) == upper(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Leftover stars match the empty rest; a leftover "?" still needs a character and fails.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace zk
