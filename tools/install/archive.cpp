/*
 * Packs a directory into one archive and unpacks it onto a board. An archive is a header with the
 * entry count, a table of fixed-size entries and then the files' bytes, whose offsets count from
 * the end of the table. distributionFiles collects what buildArchive writes; extractArchive has
 * readArchiveIndex check the whole table before it creates a file. Both directions apply the name
 * rules of archiveNameProblem. Packing reports trouble as text, while unpacking returns
 * ArchiveError for a bad archive and raises a run-time fault when a file fails.
 */
#include "tools/install/archive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "common/codec.h"
#include "common/strings.h"
#include "platform/dos_error.h"
#include "platform/exit_chain.h"
#include "tools/install/checksum.h"

namespace zk {

namespace {

constexpr size_t OFF_COUNT = 21;
constexpr size_t OFF_NAME = 0;
// The name takes a length byte and 40 characters, 0 to 40, so the two four-byte numbers follow at
// 41 and 45 and the flags at 49.
constexpr size_t OFF_OFFSET = 41;
constexpr size_t OFF_SIZE = 45;
constexpr size_t OFF_FLAGS = 49;
constexpr uint8_t FLAG_EXECUTABLE = 1;

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

} // namespace

std::array<uint8_t, ARCHIVE_HEADER_SIZE> encodeArchiveHeader(int32_t count) {
    std::array<uint8_t, ARCHIVE_HEADER_SIZE> h{};
    std::copy(ARCHIVE_SIGNATURE.begin(), ARCHIVE_SIGNATURE.end(), h.begin());
    codec::putI32(h, OFF_COUNT, count);
    return h;
}

int32_t decodeArchiveCount(std::span<const uint8_t, ARCHIVE_HEADER_SIZE> header) {
    return codec::getI32(header, OFF_COUNT);
}

std::array<uint8_t, ARCHIVE_ENTRY_SIZE> encodeArchiveEntry(const ArchiveEntry& e) {
    std::array<uint8_t, ARCHIVE_ENTRY_SIZE> b{};
    codec::putString(b, OFF_NAME, ARCHIVE_NAME_CAPACITY, e.name);
    codec::putI32(b, OFF_OFFSET, e.offset);
    codec::putI32(b, OFF_SIZE, e.size);
    codec::putU8(b, OFF_FLAGS, e.executable ? FLAG_EXECUTABLE : 0);
    return b;
}

ArchiveEntry decodeArchiveEntry(std::span<const uint8_t, ARCHIVE_ENTRY_SIZE> b) {
    ArchiveEntry e;
    e.name = codec::getString(b, OFF_NAME, ARCHIVE_NAME_CAPACITY);
    e.offset = codec::getI32(b, OFF_OFFSET);
    e.size = codec::getI32(b, OFF_SIZE);
    e.executable = (codec::getU8(b, OFF_FLAGS) & FLAG_EXECUTABLE) != 0;
    return e;
}

// Returns what is wrong, worded to follow "has", or an empty string for a usable name. Names go
// straight behind the board directory, so a .. part would lead out of it, and a drive or a leading
// separator has no place there.
std::string archiveNameProblem(std::string_view name) {
    if (name.empty()) return "an empty name";
    if (name.size() > ARCHIVE_NAME_CAPACITY) return "a name longer than 40 characters";
    if (name.size() >= 2 && name[1] == ':') return "a name with a drive";
    if (isSeparator(name.front())) return "a name from the root";
    if (isSeparator(name.back())) return "a directory, not a file";
    size_t start = 0;
    // Goes through the parts between separators. A\B gives A from 0 to 1, then B from 2 to 3, and
    // start = 4 is past the size of 3 and ends the loop.
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !isSeparator(name[end]))
            ++end;
        std::string_view part = name.substr(start, end - start);
        if (part.empty()) return "an empty directory name";
        if (part == "." || part == "..") return "a name that leaves the board directory";
        // The cast keeps characters above 127 from counting as negative, and so as below 32, where
        // char is signed.
        for (char c : part)
            if (static_cast<uint8_t>(c) < 32) return "a control character in a name";
        start = end + 1;
    }
    return {};
}

// On failure error is set and entries may hold those read so far, so a caller tests error first.
// An archive without entries is no error.
ArchiveIndex readArchiveIndex(DosFile& archive) {
    ArchiveIndex index;
    uint64_t fileSize = 0;
    if (archive.size(fileSize) != 0) {
        index.error = "cannot read its size";
        return index;
    }
    std::array<uint8_t, ARCHIVE_HEADER_SIZE> header{};
    size_t got = 0;
    if (archive.readAt(0, header, got) != 0 || got != header.size()) {
        index.error = "shorter than its header";
        return index;
    }
    const int32_t count = decodeArchiveCount(header);
    // A count of 0 or less holds nothing; one past the file is a damaged table.
    if (count > 0 && archiveDataAt(count) > fileSize) {
        index.error = "its table of " + std::to_string(count) + " entries runs past the end";
        return index;
    }
    index.dataAt = archiveDataAt(std::max(count, 0));
    // Taking the smaller value keeps the unsigned difference from wrapping below 0.
    const uint64_t dataSize = fileSize - std::min(fileSize, index.dataAt);
    for (int i = 0; i < count; ++i) {
        std::array<uint8_t, ARCHIVE_ENTRY_SIZE> raw{};
        if (archive.readAt(archiveEntryAt(i), raw, got) != 0 || got != raw.size()) {
            index.error = "entry " + std::to_string(i + 1) + " cannot be read";
            return index;
        }
        ArchiveEntry e = decodeArchiveEntry(raw);
        const std::string where = "entry " + std::to_string(i + 1);
        // The raw length byte is tested because the decoded name need not show a length above 40.
        if (raw[OFF_NAME] > ARCHIVE_NAME_CAPACITY) {
            index.error = where + " has a name longer than 40 characters";
            return index;
        }
        if (std::string problem = archiveNameProblem(e.name); !problem.empty()) {
            index.error = where + " (" + e.name + ") has " + problem;
            return index;
        }
        // Negative values are refused before the casts would make them huge, and the sum is taken
        // in 64 bits. With 100 bytes of data, offset 90 and size 20 end at 110 and are refused.
        if (e.offset < 0 || e.size < 0 ||
            static_cast<uint64_t>(e.offset) + static_cast<uint64_t>(e.size) > dataSize) {
            index.error = where + " (" + e.name + ") lies outside the archive";
            return index;
        }
        index.entries.push_back(std::move(e));
    }
    return index;
}

std::vector<PackFile> distributionFiles(const std::string& hostDir) {
    namespace fs = std::filesystem;
    std::vector<PackFile> out;
    std::function<void(const fs::path&, const std::string&)> walk = [&](const fs::path& dir,
                                                                        const std::string& prefix) {
        // The names are collected and sorted because a directory is listed in no fixed order; this
        // way the same tree gives the same list.
        std::vector<std::pair<std::string, bool>> names;
        for (const fs::directory_entry& d : fs::directory_iterator(dir)) {
            const bool isDir = d.is_directory();
            if (!isDir && !d.is_regular_file()) continue;
            names.emplace_back(d.path().filename().string(), isDir);
        }
        // Files first, then directories; each group in byte order.
        std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
            if (a.second != b.second) return !a.second;
            return a.first < b.first;
        });
        for (const auto& [name, isDir] : names) {
            if (isDir)
                walk(dir / name, prefix + name + "\\");
            else {
                const fs::path p = dir / name;
                const bool exec =
                    (fs::status(p).permissions() & fs::perms::owner_exec) != fs::perms::none;
                out.push_back({prefix + name, p.string(), exec});
            }
        }
    };
    walk(fs::path(hostDir), "");
    return out;
}

// Returns an empty string when the archive is in place, or else the text of the problem. Names are
// checked before anything is created.
std::string buildArchive(const std::vector<PackFile>& files, const std::string& outPath) {
    for (const PackFile& f : files)
        if (std::string problem = archiveNameProblem(f.name); !problem.empty())
            return f.name + ": " + problem;
    if (files.size() > static_cast<size_t>(INT32_MAX / ARCHIVE_ENTRY_SIZE))
        return "too many files for one archive";
    // Work goes to a file beside the target, so an archive already there stays whole until the
    // rename replaces it.
    const std::string temp = outPath + ".tmp";
    DosFile out;
    if (int e = out.open(temp, OpenMode::Create); e != 0)
        return temp + ": cannot be created (DOS error " + std::to_string(e) + ")";
    auto fail = [&](const std::string& text) {
        out.closeQuietly();
        ::unlink(temp.c_str());
        return text;
    };
    const int32_t count = static_cast<int32_t>(files.size());
    if (out.writeAt(0, encodeArchiveHeader(count)) != 0) return fail(temp + ": write failed");
    // The table's size follows from the count, so the data's place is known before the first entry
    // is written.
    const uint64_t dataAt = archiveDataAt(count);
    std::vector<uint8_t> buffer(INSTALL_CHUNK);
    uint64_t offset = 0;
    for (int i = 0; i < count; ++i) {
        const PackFile& f = files[static_cast<size_t>(i)];
        DosFile in;
        if (in.open(f.hostPath, OpenMode::Read) != 0) return fail(f.hostPath + ": cannot be read");
        uint64_t size = 0;
        if (in.size(size) != 0) return fail(f.hostPath + ": cannot be read");
        // Makes both casts below fit: offset 2147483000 and size 1000 would end at 2147484000,
        // above 2147483647.
        if (offset + size > static_cast<uint64_t>(INT32_MAX))
            return fail(f.hostPath + ": the archive would pass 2 GB");
        ArchiveEntry e{f.name, static_cast<int32_t>(offset), static_cast<int32_t>(size),
                       f.executable};
        if (out.writeAt(archiveEntryAt(i), encodeArchiveEntry(e)) != 0)
            return fail(temp + ": write failed");
        uint64_t at = 0;
        while (at < size) {
            size_t got = 0;
            const size_t want = static_cast<size_t>(std::min<uint64_t>(INSTALL_CHUNK, size - at));
            // The entry already holds the size, so a file that has become shorter cannot be packed
            // to match it.
            if (in.readAt(at, std::span<uint8_t>(buffer.data(), want), got) != 0 || got != want)
                return fail(f.hostPath + ": changed or unreadable while packed");
            if (out.writeAt(dataAt + offset + at, std::span<const uint8_t>(buffer.data(), got)) !=
                0)
                return fail(temp + ": write failed");
            at += got;
        }
        in.closeQuietly();
        offset += size;
    }
    // Closed before the rename, since a write error may show only now.
    if (out.close() != 0) return fail(temp + ": write failed");
    if (::rename(temp.c_str(), outPath.c_str()) != 0) return fail(outPath + ": cannot be written");
    return {};
}

ExtractResult extractArchive(const FileUtil& files, std::string_view archiveName,
                             std::string_view boardDir, const ExtractProgress& progress) {
    const DosPaths& paths = files.paths();
    DosFile archive;
    const ResolvedPath at = paths.resolve(archiveName);
    // The kind is tested before opening, as opening a FIFO to read would wait for a writer.
    if (hostFileKind(at.host) != FileKind::Regular ||
        openResolved(archive, at, OpenMode::Read) != 0)
        return ExtractResult::ArchiveError;
    ArchiveIndex index = readArchiveIndex(archive);
    if (!index.error.empty()) {
        archive.closeQuietly();
        return ExtractResult::ArchiveError;
    }
    std::vector<uint8_t> buffer(INSTALL_CHUNK);
    const std::string board(boardDir);
    for (const ArchiveEntry& e : index.entries) {
        // boardDir must end in a separator, since nothing is put between it and the name.
        const std::string dest = board + e.name;
        progress.write(dest);
        const size_t cut = e.name.find_last_of("\\/");
        if (cut != std::string::npos) {
            const std::string dir = withoutBackslash(board + e.name.substr(0, cut + 1));
            if (!files.directoryExists(dir)) files.makeDirectoryPath(dir);
        }
        DosFile out;
        const ResolvedPath to = paths.resolve(dest);
        if (int err = openResolved(out, to, OpenMode::Create); err != 0)
            runtimeFault(err, "creating " + dest);
        // Set on the open file, so the mode does not depend on the umask.
        if (e.executable && ::fchmod(out.fd(), 0755) != 0) {
            out.closeQuietly();
            runtimeFault(DOS_ACCESS_DENIED, "making " + dest + " a program");
        }
        uint64_t done = 0;
        const uint64_t size = static_cast<uint64_t>(e.size);
        while (done < size) {
            progress.write(".");
            const size_t want = static_cast<size_t>(std::min<uint64_t>(INSTALL_CHUNK, size - done));
            size_t got = 0;
            const std::span<uint8_t> chunk(buffer.data(), want);
            // The index check put this range inside the archive, so a short read means that the
            // file has changed or failed since.
            if (archive.readAt(index.dataAt + static_cast<uint64_t>(e.offset) + done, chunk, got) !=
                    0 ||
                got != want) {
                out.closeQuietly();
                runtimeFault(RTE_DISK_READ, "reading " + std::string(archiveName));
            }
            if (out.writeAt(done, std::span<const uint8_t>(buffer.data(), got)) != 0) {
                out.closeQuietly();
                runtimeFault(RTE_DISK_WRITE, "writing " + dest);
            }
            done += got;
        }
        progress.write("Done!");
        progress.endLine();
        if (out.close() != 0) runtimeFault(RTE_DISK_WRITE, "writing " + dest);
    }
    archive.closeQuietly();
    return ExtractResult::Done;
}

} // namespace zk
