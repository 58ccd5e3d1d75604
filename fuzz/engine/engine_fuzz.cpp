// Loads arbitrary bytes as a module file and as a packed module file, reads
// every entry the directory names, and round-trips the bytes through the
// module source form. Nothing may crash, hang or read outside a buffer;
// refusals are fatal stops with a text; the source round trip is exact.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/config_record.h"
#include "common/log_sink.h"
#include "common/stops.h"
#include "engine/module_files.h"
#include "engine/module_loader.h"
#include "platform/exit_chain.h"
#include "tools/zkdesign/module_source.h"

namespace {

using namespace zk;
namespace fs = std::filesystem;

// The loader reads a real file; in memory (/dev/shm) where there is one,
// since a disk's journal would otherwise cost more than the loading.
const fs::path& workDir() {
    static const fs::path dir = [] {
        std::string tmpl = (fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") +
                           std::string("/zk-engine-fuzz-XXXXXX");
        if (!::mkdtemp(tmpl.data())) std::abort();
        // Kept apart from dir, which is destroyed before atexit handlers
        // registered during its construction run.
        static const std::string* const made = new std::string(tmpl);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(*made, ignored);
        });
        return fs::path(tmpl);
    }();
    return dir;
}

// The same file for every input, written in place: no new inode each time.
void writeModule(const uint8_t* data, size_t size) {
    static const int fd =
        ::open((workDir() / "FUZZ.ZKM").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) std::abort();
    if (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
}

template <typename F> void expectOnlyFatal(F&& f) {
    try {
        f();
    } catch (const FatalStop& stop) {
        if (stop.text.empty()) std::abort();
    } catch (const RuntimeFault&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    writeModule(data, size);
    ConfigRecord config;
    // Drive C: is the work directory, so each look-up resolves one name.
    static const DosPaths paths(DriveTable{{{'C', workDir().string()}}});
    config.modulePath = "C:\\";
    RecordingLog log;
    EngineState state;
    ModuleFiles files(config, paths);
    ModuleLoader loader{state, files, log};

    expectOnlyFatal([&] { loader.enterModuleByName("FUZZ.ZKM"); });
    if (state.iconCount < 0 || state.iconCount > MAX_ICONS) std::abort();

    // Every name the directory holds, as the icons would ask for it.
    files.currentPackedFile = "FUZZ.ZKM";
    for (size_t at = PACKED_HEADER_SIZE; at + PACKED_ENTRY_SIZE <= size && at < 125 + 41 * 8;
         at += PACKED_ENTRY_SIZE) {
        PackedEntry e = decodePackedEntry(
            std::span<const uint8_t, PACKED_ENTRY_SIZE>(data + at, PACKED_ENTRY_SIZE));
        expectOnlyFatal([&] {
            if (!files.containerFileExists(e.name, true, DIR_DEFINITION)) return;
            if (!files.openStream(e.name, true, DIR_DEFINITION)) return;
            std::array<uint8_t, 291> buf{};
            int32_t total = 0;
            while (!files.streamAtEnd()) {
                size_t got = files.streamRead(buf);
                if (got == 0) break;
                total += static_cast<int32_t>(got);
            }
            if (total > files.streamSize()) std::abort();
            files.closeStream();
        });
    }

    std::span<const uint8_t> bytes(data, size);
    std::string source = decompileModule(bytes);
    // The compiler takes what a module may hold: one to a hundred icons.
    if (size > 0 && size <= ICON_RECORD_SIZE * MAX_ICONS) {
        std::vector<uint8_t> back = compileModuleSource(source, "fuzz").bytes;
        if (!std::equal(back.begin(), back.end(), bytes.begin(), bytes.end())) std::abort();
    }

    // The same bytes as a source text.
    try {
        compileModuleSource(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
    } catch (const ModuleSourceError&) {
    }
    return 0;
}
