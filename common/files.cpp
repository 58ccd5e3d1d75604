#include "common/files.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "common/strings.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_find.h"
#include "platform/exit_chain.h"

namespace zk {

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
    if (p.empty() || (p.back() != '\\' && p.back() != '/')) p += '\\';
    DosFind find(paths_);
    FoundFile f;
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
    while (i < p.size()) {
        size_t next = p.find_first_of("\\/", i);
        if (next == std::string::npos) next = p.size();
        std::string part = p.substr(i, next - i);
        if (!built.empty() && built.back() != '\\' && built.back() != '/' && built.back() != ':')
            built += '\\';
        built += part;
        if (!part.empty() && !directoryExists(built)) {
            ResolvedPath r = paths_.resolve(built);
            if (::mkdir(r.host.c_str(), 0777) != 0 && errno != EEXIST)
                runtimeFault(dosErrorFor(r, errno), "makeDirectoryPath " + built);
        }
        i = next + 1;
    }
}

bool FileUtil::fileAccessible(char mode, std::string_view name) {
    if (mode == 'R' || mode == 'r') sharingForWrite = false;
    if (mode == 'W' || mode == 'w') sharingForWrite = true;
    ResolvedPath r = paths_.resolve(name);
    return hostFileAccessible(r.host, sharingForWrite);
}

void FileUtil::waitAccessible(char mode, std::string_view name) {
    while (!fileAccessible(mode, name))
        clock_.pauseMs(50);
}

} // namespace zk
