/*
 * Keeps a module and its text source in step while a sysop edits the source. runEditSession finds
 * both paths, has prepareSource bring the source up to date, then runs the editor and compiles
 * once it ends, until a compile succeeds or the sysop gives up. While the editor is open, editOnce
 * watches the source's directory and hands saves to compileInto. The module is replaced only with
 * the result of a source that compiled, so a half-finished source does not disturb it.
 */
#include "tools/zkdesign/edit_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "common/config_record.h"
#include "common/files.h"
#include "platform/clock.h"
#include "platform/dos_path.h"
#include "tools/zkdesign/module_source.h"
#include "tools/zkdesign/packing.h"

namespace zk {

namespace {

namespace fs = std::filesystem;

// Falls back to the current directory when the config file is missing, is shorter than one record,
// or holds an empty module path.
std::string moduleDirectory(const DosPaths& paths) {
    ResolvedPath cfg = paths.resolve("ZELKOR.CFG");
    std::error_code ec;
    if (!fs::is_regular_file(cfg.host, ec)) return ".";
    std::vector<uint8_t> bytes = readWholeFile(cfg.host);
    if (bytes.size() < CONFIG_RECORD_SIZE) return ".";
    ConfigRecord rec = decodeConfigRecord(
        std::span<const uint8_t, CONFIG_RECORD_SIZE>(bytes.data(), CONFIG_RECORD_SIZE));
    std::string dir = withoutBackslash(rec.modulePath);
    return dir.empty() ? "." : dir;
}

// A missing file counts as different, so compileInto also writes a module that does not exist yet.
bool sameBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    return readWholeFile(path) == bytes;
}

// The doubled backslashes put \r\n into the source as written escapes, not as a real line break
// inside the quoted text.
const char* TEMPLATE = "# A new module. Every icon starts with \"icon N TYPE [SUBTYPE]\";\n"
                       "# docs/module-source.md lists the fields.\n"
                       "\n"
                       "icon 1 display text\n"
                       "  body = \"{white}A new module.{lightgray}\\r\\n\"\n"
                       "  next = 2\n"
                       "\n"
                       "icon 2 stop\n"
                       "  next = 0\n";

// The editor command: $VISUAL, $EDITOR, or vi.
std::string editorCommand() {
    // A variable that is set but empty is passed over like one that is unset.
    for (const char* var : {"VISUAL", "EDITOR"})
        if (const char* v = std::getenv(var); v && *v) return v;
    return "vi";
}

// Gives a descriptor that turns readable when the process ends, so one wait can cover both the
// editor and its saves. On -1 editOnce skips the watch loop and just waits for the editor; the
// compile in runEditSession then picks up the result.
int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Runs the editor on the source; each save that compiles goes into the
// module at once.
int editOnce(const EditPaths& paths) {
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("cannot start the editor");
    if (pid == 0) {
        // The command may carry options ("code -w"); the file is passed as
        // an argument, never pasted into the command text.
        std::string cmd = editorCommand() + " \"$1\"";
        ::execl("/bin/sh", "sh", "-c", cmd.c_str(), "sh", paths.source.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int pidFd = openPidFd(pid);
    int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    std::string dir = fs::path(paths.source).parent_path().string();
    if (dir.empty()) dir = ".";
    std::string base = fs::path(paths.source).filename().string();
    // The directory is watched, not the file, because many editors save by renaming a new file
    // over the old one, and a watch on the file would stay with the old inode. IN_CLOSE_WRITE
    // reports a save in place, IN_MOVED_TO one by rename.
    if (watch >= 0) ::inotify_add_watch(watch, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    RealClock clock;
    if (pidFd >= 0) {
        for (;;) {
            // When there is no watch only the first entry is polled; the second keeps the revents
            // of 0 set here, so testing it below is still valid.
            std::array<pollfd, 2> fds{pollfd{pidFd, POLLIN, 0}, pollfd{watch, POLLIN, 0}};
            clock.wait(std::span<pollfd>(fds.data(), watch >= 0 ? 2 : 1), WAIT_FOREVER);
            if (fds[1].revents & POLLIN) {
                alignas(inotify_event) char buf[4096];
                bool saved = false;
                ssize_t n;
                // The descriptor is non-blocking, so this empties the queue and ends when read
                // returns -1. Several events for one save then lead to a single compile.
                while ((n = ::read(watch, buf, sizeof buf)) > 0)
                    for (char* p = buf; p < buf + n;) {
                        auto* ev = reinterpret_cast<inotify_event*>(p);
                        if (ev->len && base == ev->name) saved = true;
                        // Events vary in length: a fixed head, then len bytes of padded name.
                        // Stepping by the head alone would land inside the name.
                        p += sizeof(inotify_event) + ev->len;
                    }
                if (saved) {
                    // Errors are for the end: the editor owns the screen now.
                    std::ostringstream quiet;
                    compileInto(paths, quiet);
                }
            }
            // Tested after the saves, so a save that arrives together with the editor's end is
            // still handled.
            if (fds[0].revents & POLLIN) break;
        }
        ::close(pidFd);
    }
    if (watch >= 0) ::close(watch);
    int status = 0;
    // Collects the ended child, which would otherwise stay a zombie; a signal that interrupts the
    // wait only restarts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

EditPaths editPathsFor(const DosPaths& paths, const std::string& moduleName) {
    if (moduleName == "/F" || moduleName == "/f")
        throw std::runtime_error("the running module is the first entry of a packed module file; "
                                 "unpack the packed file and edit its modules by name");
    // Without a separator find_last_of gives npos, and npos + 1 is 0, so the whole name is kept.
    // "C:\ZK\MAIN.ZKM" becomes "MAIN.ZKM".
    std::string name = moduleName.substr(moduleName.find_last_of("/\\") + 1);
    if (name.empty()) throw std::runtime_error("no module name given");
    std::optional<std::string> dos = joinConfined(moduleDirectory(paths), name);
    if (!dos) throw std::runtime_error("\"" + name + "\" is not a module name");
    EditPaths out;
    out.module = paths.resolve(*dos).host;
    // "MAIN.ZKM" gives the stem "MAIN" and the source "MAIN.ZKS"; a name without a dot is its own
    // stem.
    std::string stem = name.substr(0, name.find_last_of('.'));
    out.source = paths.resolve(*joinConfined(moduleDirectory(paths), stem + ".ZKS")).host;
    return out;
}

std::string prepareSource(const EditPaths& paths) {
    std::error_code ec;
    // An empty module file holds no icons: it starts like a new module.
    bool haveModule = fs::is_regular_file(paths.module, ec) && fs::file_size(paths.module, ec) > 0;
    bool haveSource = fs::is_regular_file(paths.source, ec);
    if (!haveModule && !haveSource) {
        std::string t = TEMPLATE;
        writeWholeFile(paths.source, std::vector<uint8_t>(t.begin(), t.end()));
        return "new module: " + paths.source + " started from a template";
    }
    // A source without a module is kept as it is; the first compile that succeeds creates the
    // module.
    if (!haveModule) return "";
    std::vector<uint8_t> module = readWholeFile(paths.module);
    // A module the node runs may end in a short record; the source keeps it.
    if (std::string problem = moduleSizeProblem(module.size(), true); !problem.empty())
        throw std::runtime_error(paths.module + ": " + problem);
    if (haveSource) {
        std::vector<uint8_t> src = readWholeFile(paths.source);
        try {
            // Compares what the source compiles to, not file times. A source that does not compile
            // lands in the empty handler and is treated as stale too, so it is saved as .BAK
            // before being replaced.
            if (compileModuleSource(std::string(src.begin(), src.end()), paths.source).bytes ==
                module)
                return "";
        } catch (const ModuleSourceError&) {
        }
        writeWholeFile(paths.source + ".BAK", src);
    }
    std::string text = decompileModule(module);
    writeWholeFile(paths.source, std::vector<uint8_t>(text.begin(), text.end()));
    return haveSource ? "the source did not match " + paths.module +
                            "; it was written anew from the module (the old one is " +
                            paths.source + ".BAK)"
                      : "source written from " + paths.module;
}

// Only ModuleSourceError turns into false; a failure to read or write a file passes through to the
// caller.
bool compileInto(const EditPaths& paths, std::ostream& err) {
    std::vector<uint8_t> src = readWholeFile(paths.source);
    try {
        CompiledModule m = compileModuleSource(std::string(src.begin(), src.end()), paths.source);
        for (const std::string& w : m.warnings)
            err << "warning: " << w << "\n";
        // An unchanged module is not rewritten, so the compile after the editor ends leaves alone
        // what the last save already produced.
        if (!sameBytes(paths.module, m.bytes)) writeWholeFile(paths.module, m.bytes);
        return true;
    } catch (const ModuleSourceError& e) {
        err << e.what() << "\n";
        return false;
    }
}

int runEditSession(const DosPaths& dosPaths, const std::string& moduleName, std::ostream& out,
                   std::ostream& err) {
    EditPaths paths = editPathsFor(dosPaths, moduleName);
    std::string note = prepareSource(paths);
    if (!note.empty()) out << note << "\n";
    for (;;) {
        // The editor's exit status is ignored; whether the source compiles decides if the session
        // is done.
        editOnce(paths);
        if (compileInto(paths, err)) {
            out << paths.module << " compiled\n";
            return 0;
        }
        out << "The module was left as it was. Edit again? (Y/n) " << std::flush;
        std::string answer;
        // End of input counts as a no, since asking again could never get an answer. An empty line
        // means yes.
        if (!std::getline(std::cin, answer)) return 1;
        if (!answer.empty() && (answer[0] == 'n' || answer[0] == 'N')) return 1;
    }
}

} // namespace zk
