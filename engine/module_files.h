#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/config_record.h"
#include "common/record_table.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"

namespace zk {

// Packed module file: a 125-byte header, entryCount directory entries of
// 41 bytes, then the data area.
constexpr size_t PACKED_HEADER_SIZE = 125;
constexpr size_t PACKED_ENTRY_SIZE = 41;
constexpr size_t PACKED_SIGNATURE_CAPACITY = 20;
constexpr size_t PACKED_NAME_CAPACITY = 12;
constexpr std::string_view PACKED_SIGNATURE = "ZK Packed Module";
// Stands for the first directory entry, whatever its name.
constexpr std::string_view FIRST_ENTRY = "/F";

struct PackedHeader {
    std::string signature;
    int32_t entryCount = 0;
    std::array<uint8_t, PACKED_HEADER_SIZE> image{};
};

struct PackedEntry {
    std::string name;
    int32_t offset = 0; // from the start of the data area
    int32_t size = 0;
    std::array<uint8_t, PACKED_ENTRY_SIZE> image{};
};

const record::Layout<PackedHeader>& packedHeaderLayout();
const record::Layout<PackedEntry>& packedEntryLayout();
PackedHeader decodePackedHeader(std::span<const uint8_t, PACKED_HEADER_SIZE> bytes);
std::array<uint8_t, PACKED_HEADER_SIZE> encodePackedHeader(const PackedHeader& header);
PackedEntry decodePackedEntry(std::span<const uint8_t, PACKED_ENTRY_SIZE> bytes);
std::array<uint8_t, PACKED_ENTRY_SIZE> encodePackedEntry(const PackedEntry& entry);
// True for exactly 125 header bytes whose signature string is the packed one.
bool hasPackedSignature(std::span<const uint8_t> header);
// File offset of an entry's data, or -1 when the data would not lie inside
// a file of fileSize bytes.
int64_t packedDataPosition(int32_t entryCount, const PackedEntry& entry, uint64_t fileSize);

// The directories names are resolved against.
enum DirKind : int {
    DIR_MODULE = 1,
    DIR_TEXT = 2,
    DIR_DEFINITION = 3,
};

// The engine's one read stream over modules and the data files icons
// consult, stand-alone or as entries of the current packed module file.
// Only one item is open at a time; opening another reuses the stream.
class ModuleFiles {
  public:
    ModuleFiles(const ConfigRecord& config, const DosPaths& paths)
        : config_(config), paths_(paths) {}

    // The configured directory of a kind, with a trailing "\"; empty for
    // any other kind (the name is then used unchanged).
    std::string directory(int dirKind) const;
    // directory + name, kept inside the directory; nullopt for a name that
    // would leave it or holds wildcards.
    std::optional<std::string> pathIn(int dirKind, std::string_view name) const;

    // Whether module directory + name is a packed module file; a missing
    // file is fatal ("Phases file - ... does not exist").
    bool isPackedModuleFile(std::string_view name);
    // Only a regular file (or an entry of the current packed file) exists:
    // a directory counts as missing, and so does a FIFO or a device, which
    // containerFileKind tells apart for a refusal in the log.
    bool containerFileExists(std::string_view name, bool inPacked, int dirKind);
    FileKind containerFileKind(std::string_view name, bool inPacked, int dirKind);
    // False when the item could not be opened after all (it went, or was
    // replaced by something that is not a regular file): the stream is
    // then an empty item.
    [[nodiscard]] bool openStream(std::string_view name, bool inPacked, int dirKind);
    // Reads up to buffer.size() bytes; never past the end of the item.
    [[nodiscard]] size_t streamRead(std::span<uint8_t> buffer);
    bool streamAtEnd() const { return position_ == size_; }
    void streamSeek(int32_t logicalOffset, bool inPacked);
    void closeStream();

    int32_t streamSize() const { return size_; }
    int32_t streamPosition() const { return position_; }
    bool streamOpen() const { return file_.isOpen(); }

    // The packed module file (in the module directory) the running module
    // came from; empty for a stand-alone module.
    std::string currentPackedFile;

  private:
    struct Search {
        bool found = false;
        PackedEntry entry;
        int32_t entryCount = 0;
        uint64_t fileSize = 0;
    };
    // Opens the current packed file into file_ and looks name up.
    Search searchPacked(std::string_view name);
    FileKind hostKind(const std::string& dosName) const;
    [[nodiscard]] int openFile(const std::string& dosName);

    const ConfigRecord& config_;
    const DosPaths& paths_;
    DosFile file_;
    std::string fileName_;
    uint64_t base_ = 0; // file offset of logical position 0
    int32_t size_ = 0;
    int32_t position_ = 0;
    bool packed_ = false;
};

} // namespace zk
