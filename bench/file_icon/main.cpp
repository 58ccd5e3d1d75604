// The file icon's data files: appending a line to a text data file of
// 10,000 lines, against `cp` of the same file in the same run (the write
// copies the file into its work file and renames it over, so the two should
// cost about the same), and against copying it in this process; and reading
// one binary record through its format file.
//
//   bench_file_icon [RUNS]     (default 51; the median of each is shown)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "common/files.h"
#include "common/format_record.h"
#include "engine/module_files.h"
#include "icons/file_icon.h"
#include "icons/file_icon_data.h"
#include "script/script_context.h"
#include "script/variables.h"
#include "tests/support/fake_clock.h"

extern char** environ;

namespace {

using zk::bench::medianMicros;

using namespace zk;
namespace fs = std::filesystem;

constexpr int LINES = 10'000;
constexpr int RECORDS = 10'000;

class BenchHost final : public ScriptHost {
  public:
    bool inputWaiting() override { return false; }
    CursorPosition localCursor() override { return {}; }
    std::string programDirectory() override { return "C:\\"; }
};

void writeBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) std::exit(2);
}

std::string formatBytes(std::string_view code, uint8_t size, uint8_t type) {
    FormatRecord f;
    f.varCode = std::string(code);
    f.size = size;
    f.type = type;
    auto b = encodeFormatRecord(f);
    return std::string(b.begin(), b.end());
}

void runCp(const std::string& from, const std::string& to) {
    const char* argv[] = {"cp", from.c_str(), to.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        std::exit(3);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::exit(3);
}

// What cp does, without starting a process: read the file, write it anew.
void copyInProcess(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    std::vector<char> buf(128 * 1024);
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
        out.write(buf.data(), in.gcount());
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 51;
    char tmpl[] = "/tmp/zk-file-icon-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 2;
    const fs::path dir = tmpl;
    fs::create_directories(dir / "DEF");

    VariableStore store;
    UserRecord user;
    LimitRecord limits;
    ConfigRecord config;
    config.definitionPath = (dir / "DEF").string();
    FakeClock clock;
    BenchHost host;
    ScriptContext script{store, user, limits, config, clock, host};
    DosPaths paths;
    FileUtil files(paths, clock);
    ModuleFiles moduleFiles(config, paths);
    const uint8_t node = 1;
    FileIconState state(node);
    state.workingDirectory = dir.string();
    const std::string moduleName = "BENCH.ZKM";
    FileIconParts parts{script, files, paths, moduleFiles, state, moduleName};

    auto icon = [](uint8_t op, std::string text, uint8_t altNext = 0) {
        IconRecord i;
        i.type = ICON_FILE;
        i.subtype = op;
        i.text = std::move(text);
        i.varName = "^FH0";
        i.separator = ' ';
        i.altNext = altNext;
        i.next = 1;
        return i;
    };
    auto outcome = [&] { return readVariable(script, "^EC0", ' '); };

    // The text file: 10,000 guest-book lines.
    std::string book;
    for (int i = 0; i < LINES; ++i)
        book += "24-12-26 Caller number " + std::to_string(i) + ": a line of the guest book\r\n";
    const std::string bookPath = (dir / "BOOK.TXT").string();
    writeBytes(bookPath, book);

    runFileOperation(parts, icon(FILE_OPEN, "BOOK.TXT"), 1);
    IconRecord seekEnd = icon(FILE_SEEK, "");
    seekEnd.posX = "^GE0";
    assignVariable(script, "^GE0", ' ', "2147483647");
    const IconRecord write = icon(FILE_WRITE, "24-12-26 A new caller: hello", 1);

    // Interleaved, so all meet the same state of the page cache and disk.
    std::vector<double> a, c, p, r2;
    const std::string twin = (dir / "TWIN.TXT").string();
    for (int r = 0; r < runs; ++r) {
        writeBytes(bookPath, book);
        a.push_back(medianMicros(1, [&] {
            runFileOperation(parts, seekEnd, 1);
            runFileOperation(parts, write, 1);
        }));
        if (outcome() != "0") return 4;
        // Both copies make a new file, as the write makes its work file.
        fs::remove(dir / "CP.TXT");
        fs::remove(dir / "COPY.TXT");
        c.push_back(medianMicros(1, [&] { runCp(bookPath, (dir / "CP.TXT").string()); }));
        p.push_back(medianMicros(1, [&] { copyInProcess(bookPath, (dir / "COPY.TXT").string()); }));
        // What the write does besides finding the end: a copy renamed over
        // the file it replaces, whose pages the kernel then lets go.
        writeBytes(twin, book);
        r2.push_back(medianMicros(1, [&] {
            copyInProcess(twin, (dir / "NEW.TXT").string());
            fs::rename(dir / "NEW.TXT", twin);
        }));
    }
    std::sort(a.begin(), a.end());
    std::sort(c.begin(), c.end());
    std::sort(p.begin(), p.end());
    std::sort(r2.begin(), r2.end());
    const double append = a[a.size() / 2];
    const double cp = c[c.size() / 2];
    const double copy = p[p.size() / 2];
    const double replace = r2[r2.size() / 2];
    if (fs::file_size(bookPath) != book.size() + 30) return 5;

    std::printf("text data file of %d lines (%zu bytes), median of %d runs:\n", LINES, book.size(),
                runs);
    std::printf("  append a line (seek to the end, write)  %9.1f us\n", append);
    std::printf("  cp of the same file (a process)         %9.1f us   ratio %.2f\n", cp,
                append / cp);
    std::printf("  copy of the same file in this process   %9.1f us   ratio %.2f\n", copy,
                append / copy);
    std::printf("  the copy renamed over the file          %9.1f us   ratio %.2f\n", replace,
                append / replace);

    // The binary file: records of a name, a level and a real.
    writeBytes(dir / "DEF" / "REC.FMT", formatBytes("^NA0", 30, FIELD_STRING) +
                                            formatBytes("^SE0", 4, FIELD_SIGNED) +
                                            formatBytes("^SC0", 0, FIELD_REAL));
    std::string records;
    for (int i = 0; i < RECORDS; ++i) {
        std::string rec(31 + 4 + 6, '\0');
        std::string name = "Player " + std::to_string(i);
        rec[0] = static_cast<char>(name.size());
        std::copy(name.begin(), name.end(), rec.begin() + 1);
        rec[31] = static_cast<char>(i & 0xFF);
        records += rec;
    }
    writeBytes(dir / "SCORES.DAT", records);
    runFileOperation(parts, icon(FILE_CLOSE, ""), 1);
    runFileOperation(parts, icon(FILE_OPEN, "SCORES.DAT"), 1);
    IconRecord seekMiddle = icon(FILE_SEEK, "");
    seekMiddle.posX = "^GP0";
    assignVariable(script, "^GP0", ' ', std::to_string(RECORDS / 2 * 41));
    const IconRecord read = icon(FILE_READ, "REC.FMT");
    const double readUs = medianMicros(runs, [&] {
        runFileOperation(parts, seekMiddle, 1);
        runFileOperation(parts, read, 1);
    });
    if (outcome() != "0" || readVariable(script, "^NA0", ' ') != "Player 5000") return 6;
    std::printf("binary file of %d records of 41 bytes, 3 fields:\n", RECORDS);
    std::printf("  read one record (seek, read)            %9.1f us\n", readUs);

    fs::remove_all(dir);
    return 0;
}
