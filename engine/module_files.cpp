/*
 * Serves modules and their data files as one read stream, whether an item is a file of its own or
 * an entry of a packed module file. The codec functions turn header and directory records into
 * structs and back, keeping the raw image beside the decoded fields. A packed open goes through
 * searchPacked, which leaves file_ open and hands over the entry, and packedDataPosition turns
 * that entry into the offset kept in base_. Reads then use logical positions from 0 to size_. A
 * packed existence check also uses file_, so it has to come before openStream, and both need
 * currentPackedFile set beforehand.
 */
#include "engine/module_files.h"

#include <algorithm>

#include "common/block_io.h"
#include "common/codec.h"
#include "common/files.h"
#include "common/record_table.h"
#include "common/stops.h"
#include "platform/dos_error.h"
#include "platform/exit_chain.h"

namespace zk {

namespace {

using namespace codec;

using record::scalar;
using record::text;

// The signature takes a length byte and 20 characters, bytes 0..20, which is why entryCount starts
// at 21 and fills 21..24.
constexpr std::array HEADER_FIELDS = {
    text<&PackedHeader::signature>("signature", 0, PACKED_SIGNATURE_CAPACITY),
    scalar<&PackedHeader::entryCount>("entryCount", 21),
    // 25..124: reserved.
};
static_assert(record::fieldsFit(HEADER_FIELDS, PACKED_HEADER_SIZE));
static_assert(record::noOverlaps(HEADER_FIELDS));
constexpr size_t OFF_SIGNATURE = record::offsetOf(HEADER_FIELDS, "signature");

constexpr std::array ENTRY_FIELDS = {
    text<&PackedEntry::name>("name", 0, PACKED_NAME_CAPACITY),
    scalar<&PackedEntry::offset>("offset", 13), scalar<&PackedEntry::size>("size", 17),
    // 21..40: reserved.
};
static_assert(record::fieldsFit(ENTRY_FIELDS, PACKED_ENTRY_SIZE));
static_assert(record::noOverlaps(ENTRY_FIELDS));

constexpr record::Layout<PackedHeader> HEADER_LAYOUT{PACKED_HEADER_SIZE, HEADER_FIELDS};
constexpr record::Layout<PackedEntry> ENTRY_LAYOUT{PACKED_ENTRY_SIZE, ENTRY_FIELDS};

// Directory entries read with one transfer while searching.
constexpr size_t ENTRIES_PER_READ = 256;

std::string upperLetters(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

bool hasWildcard(std::string_view s) {
    return s.find_first_of("*?") != std::string_view::npos;
}

} // namespace

const record::Layout<PackedHeader>& packedHeaderLayout() {
    return HEADER_LAYOUT;
}

const record::Layout<PackedEntry>& packedEntryLayout() {
    return ENTRY_LAYOUT;
}

// The image keeps all 125 bytes, reserved ones included, so encodePackedHeader can start from what
// no field describes.
PackedHeader decodePackedHeader(std::span<const uint8_t, PACKED_HEADER_SIZE> bytes) {
    PackedHeader h;
    std::copy(bytes.begin(), bytes.end(), h.image.begin());
    record::decode(HEADER_LAYOUT, bytes, h);
    return h;
}

std::array<uint8_t, PACKED_HEADER_SIZE> encodePackedHeader(const PackedHeader& header) {
    std::array<uint8_t, PACKED_HEADER_SIZE> out = header.image;
    record::encode(HEADER_LAYOUT, header, header.image, out);
    return out;
}

PackedEntry decodePackedEntry(std::span<const uint8_t, PACKED_ENTRY_SIZE> bytes) {
    PackedEntry e;
    std::copy(bytes.begin(), bytes.end(), e.image.begin());
    record::decode(ENTRY_LAYOUT, bytes, e);
    return e;
}

std::array<uint8_t, PACKED_ENTRY_SIZE> encodePackedEntry(const PackedEntry& entry) {
    std::array<uint8_t, PACKED_ENTRY_SIZE> out = entry.image;
    record::encode(ENTRY_LAYOUT, entry, entry.image, out);
    return out;
}

bool hasPackedSignature(std::span<const uint8_t> header) {
    if (header.size() != PACKED_HEADER_SIZE) return false;
    // The length byte must be 16 as well: a longer string that starts with
    // the signature is another file.
    return getString(header, OFF_SIGNATURE, PACKED_SIGNATURE_CAPACITY) == PACKED_SIGNATURE;
}

// Data starts behind the header and all entryCount directory entries. With 3 entries and offset 10
// the position is 125 + 3 * 41 + 10 = 258; a size of 100 then needs a file of at least 358 bytes.
// The sum is made in 64 bits, so large 32-bit values cannot wrap.
int64_t packedDataPosition(int32_t entryCount, const PackedEntry& entry, uint64_t fileSize) {
    int64_t pos = static_cast<int64_t>(PACKED_HEADER_SIZE) +
                  static_cast<int64_t>(PACKED_ENTRY_SIZE) * entryCount + entry.offset;
    if (pos < 0 || entry.size < 0) return -1;
    if (static_cast<uint64_t>(pos) + static_cast<uint64_t>(entry.size) > fileSize) return -1;
    return pos;
}

std::string ModuleFiles::directory(int dirKind) const {
    switch (dirKind) {
    case DIR_MODULE: return withBackslash(config_.modulePath);
    case DIR_TEXT: return withBackslash(config_.textPath);
    case DIR_DEFINITION: return withBackslash(config_.definitionPath);
    default: return {};
    }
}

// For the three known kinds joinConfined decides whether the name stays inside the directory.
// Another kind takes the name as given, with no confinement, and refuses just an empty one or one
// with wildcards.
std::optional<std::string> ModuleFiles::pathIn(int dirKind, std::string_view name) const {
    if (hasWildcard(name)) return std::nullopt;
    if (dirKind != DIR_MODULE && dirKind != DIR_TEXT && dirKind != DIR_DEFINITION) {
        if (name.empty()) return std::nullopt;
        return std::string(name);
    }
    return joinConfined(directory(dirKind), name);
}

FileKind ModuleFiles::hostKind(const std::string& dosName) const {
    ResolvedPath r = paths_.resolve(dosName);
    if (!r.validDrive || !r.parentExists) return FileKind::Missing;
    return hostFileKind(r.host);
}

int ModuleFiles::openFile(const std::string& dosName) {
    if (file_.isOpen()) file_.closeQuietly(); // only ever read
    fileName_ = dosName;
    return openRegular(file_, paths_.resolve(dosName), OpenMode::Read);
}

// Looks through a DosFile of its own, so a stream open in file_ is not disturbed.
bool ModuleFiles::isPackedModuleFile(std::string_view name) {
    std::optional<std::string> path = pathIn(DIR_MODULE, name);
    std::string shown = path ? *path : directory(DIR_MODULE) + std::string(name);
    const FileKind kind = path ? hostKind(*path) : FileKind::Missing;
    if (kind == FileKind::Missing || kind == FileKind::Directory)
        fatalStop("Phases file - " + shown + " does not exist");
    if (kind == FileKind::Other) fatalStop("Phases file - " + shown + " is not a regular file");
    DosFile f;
    // A file that is there but will not open counts as not packed; enterModuleByName then tries it
    // as a stand-alone module, and the open there reports the failure.
    if (openRegular(f, paths_.resolve(*path), OpenMode::Read) != DOS_OK) return false;
    std::array<uint8_t, PACKED_HEADER_SIZE> header{};
    // A file shorter than 125 bytes gives a smaller span, which hasPackedSignature turns down by
    // its size.
    size_t got = readBlockChecked(f, 0, header, *path);
    f.closeQuietly(); // only read
    return hasPackedSignature(std::span<const uint8_t>(header.data(), got));
}

// On return file_ may still be open, found or not: openStream goes on reading from it,
// containerFileKind closes it. A packed file that cannot be opened or is too short looks the same
// as a missing entry.
ModuleFiles::Search ModuleFiles::searchPacked(std::string_view name) {
    Search s;
    std::optional<std::string> path = pathIn(DIR_MODULE, currentPackedFile);
    if (!path || openFile(*path) != DOS_OK) return s;
    if (file_.size(s.fileSize) != DOS_OK) return s;
    std::array<uint8_t, PACKED_HEADER_SIZE> header{};
    if (readBlockChecked(file_, 0, header, fileName_) != PACKED_HEADER_SIZE) return s;
    s.entryCount = decodePackedHeader(header).entryCount;

    const std::string wanted = upperLetters(name);
    const bool first = wanted == FIRST_ENTRY;
    // At least one entry is read; never more than the file holds.
    uint64_t inFile = (s.fileSize - PACKED_HEADER_SIZE) / PACKED_ENTRY_SIZE;
    uint64_t toRead = std::min<uint64_t>(std::max<int32_t>(s.entryCount, 1), inFile);
    if (first) toRead = std::min<uint64_t>(toRead, 1);
    std::vector<uint8_t> chunk;
    for (uint64_t index = 0; index < toRead;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(toRead - index, ENTRIES_PER_READ));
        chunk.assign(n * PACKED_ENTRY_SIZE, 0);
        uint64_t at = PACKED_HEADER_SIZE + index * PACKED_ENTRY_SIZE;
        // Rounded down to whole entries; a cut one at the end is not decoded.
        size_t got = readBlockChecked(file_, at, chunk, fileName_) / PACKED_ENTRY_SIZE;
        for (size_t i = 0; i < got; ++i) {
            std::span<const uint8_t, PACKED_ENTRY_SIZE> rec(chunk.data() + i * PACKED_ENTRY_SIZE,
                                                            PACKED_ENTRY_SIZE);
            PackedEntry e = decodePackedEntry(rec);
            // The wanted name was put in capitals but the stored one is compared as it is, so
            // stored names have to be in capitals to match. Of duplicates the first one wins.
            if (first || e.name == wanted) {
                s.found = true;
                s.entry = e;
                return s;
            }
        }
        if (got < n) break;
        index += n;
    }
    return s;
}

bool ModuleFiles::containerFileExists(std::string_view name, bool inPacked, int dirKind) {
    return containerFileKind(name, inPacked, dirKind) == FileKind::Regular;
}

FileKind ModuleFiles::containerFileKind(std::string_view name, bool inPacked, int dirKind) {
    if (!inPacked) {
        std::optional<std::string> path = pathIn(dirKind, name);
        return path ? hostKind(*path) : FileKind::Missing;
    }
    // Answered without a look at the file; if the packed file has no entry to give, openStream
    // stops with a message later.
    if (upperLetters(name) == FIRST_ENTRY) return FileKind::Regular;
    bool found = searchPacked(name).found;
    file_.closeQuietly(); // only read
    return found ? FileKind::Regular : FileKind::Missing;
}

bool ModuleFiles::openStream(std::string_view name, bool inPacked, int dirKind) {
    // Reset before anything can fail, so that a false return leaves size and position both 0 and
    // streamAtEnd true.
    position_ = 0;
    size_ = 0;
    base_ = 0;
    packed_ = inPacked;
    if (!inPacked) {
        std::optional<std::string> path = pathIn(dirKind, name);
        if (!path)
            fatalStop("Phases file - " + directory(dirKind) + std::string(name) +
                      " does not exist");
        int rc = openFile(*path);
        // Gone since the look, or no longer a plain file: an empty item.
        if (rc == DOS_FILE_NOT_FOUND || rc == DOS_PATH_NOT_FOUND || rc == DOS_ACCESS_DENIED)
            return false;
        if (rc != DOS_OK) runtimeFault(rc, "opening " + *path);
        uint64_t size = 0;
        // A size that cannot be had would show the item as empty.
        if ((rc = file_.size(size)) != DOS_OK) runtimeFault(rc, "reading the size of " + *path);
        size_ = static_cast<int32_t>(std::min<uint64_t>(size, INT32_MAX));
        return true;
    }
    Search s = searchPacked(name);
    if (!s.found) {
        file_.closeQuietly(); // stopping anyway
        fatalStop("File " + std::string(name) + " was not found in " + currentPackedFile +
                  " as expected!");
    }
    int64_t pos = packedDataPosition(s.entryCount, s.entry, s.fileSize);
    if (pos < 0) {
        file_.closeQuietly(); // stopping anyway
        fatalStop("File " + std::string(name) + " lies outside " + currentPackedFile +
                  ", the packed module file is damaged!");
    }
    base_ = static_cast<uint64_t>(pos);
    size_ = s.entry.size;
    return true;
}

size_t ModuleFiles::streamRead(std::span<uint8_t> buffer) {
    // streamSeek stores an offset unchecked; one outside the item gives an empty read here.
    if (!file_.isOpen() || position_ < 0 || position_ >= size_) return 0;
    // With size_ 300 and position_ 291, a 291-byte buffer gets 9 bytes, which keeps a packed entry
    // from running on into what follows it.
    size_t n = std::min<size_t>(buffer.size(), static_cast<size_t>(size_ - position_));
    size_t got = readBlockChecked(file_, base_ + static_cast<uint64_t>(position_), buffer.first(n),
                                  fileName_);
    position_ += static_cast<int32_t>(got);
    return got;
}

void ModuleFiles::streamSeek(int32_t logicalOffset, bool) {
    // Stand-alone and packed alike: the entry's start stays applied.
    position_ = logicalOffset;
}

void ModuleFiles::closeStream() {
    if (file_.isOpen()) file_.closeQuietly(); // only ever read
}

} // namespace zk
