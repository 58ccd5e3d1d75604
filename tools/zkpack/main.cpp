// zkpack: builds the installation archive "ZKPRO205.ZK_" from a
// distribution tree, lists one, unpacks one for checking, and writes the
// installer's table of checksums for a tree.
//
//   zkpack build DIR -o ARCHIVE
//   zkpack list ARCHIVE
//   zkpack extract ARCHIVE DIR
//   zkpack checksums DIR -o FILE     (C++ initialisers: {"NAME", SUM},)

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "common/files.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/exit_chain.h"
#include "tools/install/archive.h"
#include "tools/install/checksum.h"

namespace {

constexpr const char* USAGE = "usage: zkpack build DIR -o ARCHIVE\n"
                              "       zkpack list ARCHIVE\n"
                              "       zkpack extract ARCHIVE DIR\n"
                              "       zkpack checksums DIR -o FILE\n";

int usage() {
    std::cerr << USAGE;
    return 2;
}

bool isDirectory(const std::string& path) {
    return zk::hostFileKind(path) == zk::FileKind::Directory;
}

int build(const std::string& dir, const std::string& out) {
    if (!isDirectory(dir)) {
        std::cerr << "zkpack: " << dir << " is not a directory\n";
        return 1;
    }
    const std::vector<zk::PackFile> files = zk::distributionFiles(dir);
    if (std::string err = zk::buildArchive(files, out); !err.empty()) {
        std::cerr << "zkpack: " << err << "\n";
        return 1;
    }
    std::cout << out << ": " << files.size() << " files\n";
    return 0;
}

int list(const std::string& archivePath) {
    zk::DosFile archive;
    if (zk::hostFileKind(archivePath) != zk::FileKind::Regular ||
        archive.open(archivePath, zk::OpenMode::Read) != 0) {
        std::cerr << "zkpack: " << archivePath << " cannot be read\n";
        return 1;
    }
    zk::ArchiveIndex index = zk::readArchiveIndex(archive);
    if (!index.error.empty()) {
        std::cerr << "zkpack: " << archivePath << " is damaged: " << index.error << "\n";
        return 1;
    }
    for (const zk::ArchiveEntry& e : index.entries)
        std::printf("%10d %10d %c %s\n", e.offset, e.size, e.executable ? 'x' : '-',
                    e.name.c_str());
    std::printf("%zu files\n", index.entries.size());
    return 0;
}

int extract(const std::string& archivePath, const std::string& dir) {
    zk::DosPaths paths;
    zk::RealClock clock;
    zk::FileUtil files(paths, clock);
    std::string board = dir;
    if (board.empty() || board.back() != '/') board += '/';
    zk::ExtractProgress progress{[](std::string_view t) { std::cout << t; },
                                 [] { std::cout << "\n"; }};
    try {
        if (!isDirectory(dir)) files.makeDirectoryPath(dir);
        if (zk::extractArchive(files, archivePath, board, progress) != zk::ExtractResult::Done) {
            std::cerr << "zkpack: " << archivePath << " is missing or damaged\n";
            return 1;
        }
    } catch (const zk::RuntimeFault& f) {
        std::cout << std::flush;
        std::cerr << "\nzkpack: " << f.where << " failed (error " << f.number << ")\n";
        return 1;
    }
    return 0;
}

std::string cppString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

int checksums(const std::string& dir, const std::string& outPath) {
    if (!isDirectory(dir)) {
        std::cerr << "zkpack: " << dir << " is not a directory\n";
        return 1;
    }
    std::string text = "// Made by zkpack checksums from the distribution tree.\n";
    for (const zk::PackFile& f : zk::distributionFiles(dir)) {
        if (f.name.size() > 30) {
            std::cerr << "zkpack: " << f.name << ": a checked name is at most 30 characters\n";
            return 1;
        }
        const int32_t sum = zk::fileChecksum(f.hostPath);
        text += "{" + cppString(f.name) + ", " + std::to_string(sum) + "},\n";
    }
    // Written only when it changed, so the installer is rebuilt only then.
    std::ifstream old(outPath, std::ios::binary);
    std::string was((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    if (was == text) return 0;
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "zkpack: " << outPath << " cannot be written\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    const std::string& cmd = args[0];
    if (cmd == "-h" || cmd == "--help") {
        std::cout << USAGE;
        return 0;
    }
    if ((cmd == "build" || cmd == "checksums") && args.size() == 4 && args[2] == "-o")
        return cmd == "build" ? build(args[1], args[3]) : checksums(args[1], args[3]);
    if (cmd == "list" && args.size() == 2) return list(args[1]);
    if (cmd == "extract" && args.size() == 3) return extract(args[1], args[2]);
    return usage();
}
