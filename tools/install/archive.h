#pragma once

// The installation archive "ZKPRO205.ZK_": a 125-byte header holding the
// entry count, a table of 69-byte entries (name, offset into the data area,
// size), then the stored bytes of every file, uncompressed.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.h"
#include "platform/dos_file.h"

namespace zk {

constexpr const char* ARCHIVE_NAME = "ZKPRO205.ZK_";
constexpr size_t ARCHIVE_HEADER_SIZE = 125;
constexpr size_t ARCHIVE_ENTRY_SIZE = 69;
constexpr size_t ARCHIVE_NAME_CAPACITY = 40;
// What zkpack writes into the 21 header bytes the installer does not read.
constexpr std::string_view ARCHIVE_SIGNATURE = "Zelkor 2.05 archive\x1A";

struct ArchiveEntry {
    std::string name;   // relative to the board directory, "\" between directories
    int32_t offset = 0; // from the start of the data area
    int32_t size = 0;
    // A program: unpacked with execute permission. Kept in the first of the
    // entry's spare bytes, since the host needs to know what DOS saw in
    // the ".EXE".
    bool executable = false;
};

std::array<uint8_t, ARCHIVE_HEADER_SIZE> encodeArchiveHeader(int32_t count);
int32_t decodeArchiveCount(std::span<const uint8_t, ARCHIVE_HEADER_SIZE> header);
std::array<uint8_t, ARCHIVE_ENTRY_SIZE> encodeArchiveEntry(const ArchiveEntry& entry);
ArchiveEntry decodeArchiveEntry(std::span<const uint8_t, ARCHIVE_ENTRY_SIZE> bytes);
// Where entry i (0-based) of an archive of count entries sits, and its data area.
constexpr uint64_t archiveEntryAt(int i) {
    return ARCHIVE_HEADER_SIZE + ARCHIVE_ENTRY_SIZE * static_cast<uint64_t>(i);
}
constexpr uint64_t archiveDataAt(int32_t count) {
    return ARCHIVE_HEADER_SIZE + ARCHIVE_ENTRY_SIZE * static_cast<uint64_t>(count);
}

// An open archive whose table was read and checked: every name is a
// relative path of at most 40 characters with no drive, root or "..", and
// every file's bytes lie inside the file. A damaged archive is refused as a
// whole, before anything is unpacked.
struct ArchiveIndex {
    std::vector<ArchiveEntry> entries;
    uint64_t dataAt = 0;
    std::string error; // empty when the archive can be unpacked
};

ArchiveIndex readArchiveIndex(DosFile& archive);
// Why a stored name cannot be unpacked into a board directory; empty if it can.
std::string archiveNameProblem(std::string_view name);

// A file of a distribution tree to pack: its name in the archive and the
// host file it comes from.
struct PackFile {
    std::string name;
    std::string hostPath;
    bool executable = false;
};

// Every regular file under hostDir, named as in the archive ("MODULE\MAIN.ZKM"),
// in a stable order: the directory's own files first, then each
// subdirectory, names compared byte by byte.
std::vector<PackFile> distributionFiles(const std::string& hostDir);

// Writes the archive to outPath (through a temporary file beside it, so a
// failed build leaves no half archive); an error text, empty on success.
std::string buildArchive(const std::vector<PackFile>& files, const std::string& outPath);

// What unpacking shows as it goes: the destination name, a dot per chunk,
// "Done!" and the line end.
struct ExtractProgress {
    std::function<void(std::string_view)> write;
    std::function<void()> endLine;
};

enum class ExtractResult {
    Done,
    ArchiveError, // missing, unreadable or damaged: "Error in ZKPRO205.ZK_ !!!"
};

// Unpacks every entry of the archive at archiveName into boardDir (a DOS or
// host path ending in "\"), creating subdirectories as needed and replacing
// files of the same name. A write failure is a run-time error (RuntimeFault).
ExtractResult extractArchive(const FileUtil& files, std::string_view archiveName,
                             std::string_view boardDir, const ExtractProgress& progress);

} // namespace zk
