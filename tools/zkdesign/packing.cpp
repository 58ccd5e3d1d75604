/*
 * Builds and reads packed module files: a header, a directory of fixed-size entries, then the data
 * of the files back to back. Reading has two levels: listPackedFile tolerates a damaged directory
 * and marks what lies outside the file, while unpackPackedFile starts from that listing and
 * refuses the whole file if anything is amiss. Also holds the whole-file read and write helpers
 * the designer's other code uses; failures here are thrown as PackError.
 */
#include "tools/zkdesign/packing.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "engine/module_files.h"

namespace zk {

std::vector<uint8_t> buildPackedFile(const std::vector<PackItem>& items) {
    if (items.empty()) throw PackError("a packed module file needs at least one file");
    // Names are compared exactly, so two that differ only in case both pass; packedNameFor puts
    // names in upper case beforehand.
    std::set<std::string> seen;
    PackedHeader header;
    header.signature = std::string(PACKED_SIGNATURE);
    header.entryCount = static_cast<int32_t>(items.size());
    std::array<uint8_t, PACKED_HEADER_SIZE> h = encodePackedHeader(header);
    std::vector<uint8_t> out(h.begin(), h.end());
    // Offsets count from the end of the directory, not from the start of the file. Items of 100
    // and 50 bytes get the offsets 0 and 100.
    uint64_t offset = 0;
    for (const PackItem& item : items) {
        if (item.name.empty() || item.name.size() > PACKED_NAME_CAPACITY)
            throw PackError("the name \"" + item.name + "\" does not fit in 12 characters");
        if (!seen.insert(item.name).second)
            throw PackError("the name \"" + item.name + "\" is given twice");
        // Keeps both casts below in range, since offset and size are stored as signed 32-bit
        // numbers. The sum is made in 64 bits and cannot wrap.
        if (offset + item.bytes.size() > INT32_MAX) throw PackError("the packed file is too large");
        PackedEntry e;
        e.name = item.name;
        e.offset = static_cast<int32_t>(offset);
        e.size = static_cast<int32_t>(item.bytes.size());
        std::array<uint8_t, PACKED_ENTRY_SIZE> rec = encodePackedEntry(e);
        out.insert(out.end(), rec.begin(), rec.end());
        offset += item.bytes.size();
    }
    // Must run in the same order as the loop above, because the offsets were added up in that
    // order.
    for (const PackItem& item : items)
        out.insert(out.end(), item.bytes.begin(), item.bytes.end());
    return out;
}

PackListing listPackedFile(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < PACKED_HEADER_SIZE ||
        !hasPackedSignature(std::span<const uint8_t>(bytes.data(), PACKED_HEADER_SIZE)))
        throw PackError("not a packed module file (no \"ZK Packed Module\" signature)");
    PackListing l;
    l.entryCount = decodePackedHeader(std::span<const uint8_t, PACKED_HEADER_SIZE>(
                                          bytes.data(), PACKED_HEADER_SIZE))
                       .entryCount;
    uint64_t inFile = (bytes.size() - PACKED_HEADER_SIZE) / PACKED_ENTRY_SIZE;
    // Limits the claimed count to the records that fit in the file, so the loop never reads past
    // its end. A claim of 10 with room for 3 gives 3 entries; a negative claim gives none.
    // entryCount itself keeps the claimed value.
    uint64_t count = std::min<uint64_t>(l.entryCount < 0 ? 0 : l.entryCount, inFile);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* at = bytes.data() + PACKED_HEADER_SIZE + i * PACKED_ENTRY_SIZE;
        PackedEntry e =
            decodePackedEntry(std::span<const uint8_t, PACKED_ENTRY_SIZE>(at, PACKED_ENTRY_SIZE));
        // A negative position marks an entry whose data is not within the file; it is listed all
        // the same, with inside false.
        l.entries.push_back(
            {e.name, e.offset, e.size, packedDataPosition(l.entryCount, e, bytes.size()) >= 0});
    }
    return l;
}

std::vector<PackItem> unpackPackedFile(const std::vector<uint8_t>& bytes) {
    PackListing l = listPackedFile(bytes);
    // A shortfall means the directory is cut off, so nothing is returned rather than a part of the
    // files.
    if (l.entries.size() != static_cast<size_t>(std::max(l.entryCount, 0)))
        throw PackError("the directory claims " + std::to_string(l.entryCount) +
                        " entries, the file holds " + std::to_string(l.entries.size()));
    std::vector<PackItem> out;
    for (const PackListing::Entry& e : l.entries) {
        if (!e.inside) throw PackError("the entry " + e.name + " points outside the file");
        PackedEntry pe;
        pe.offset = e.offset;
        pe.size = e.size;
        // Computed from the claimed count, which the check above has shown to match the entries
        // present.
        int64_t pos = packedDataPosition(l.entryCount, pe, bytes.size());
        out.push_back(
            {e.name, std::vector<uint8_t>(bytes.begin() + pos, bytes.begin() + pos + e.size)});
    }
    return out;
}

// "mods/start.zks" becomes "START.ZKM", since a source is stored compiled. Only a to z are raised,
// whatever the locale, and the length is not checked here but in buildPackedFile.
std::string packedNameFor(const std::string& path) {
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    std::string upper = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (upper.size() > 4 && upper.substr(upper.size() - 4) == ".ZKS")
        upper = upper.substr(0, upper.size() - 4) + ".ZKM";
    return upper;
}

std::vector<uint8_t> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw PackError(path + ": cannot be opened");
    // An empty file gives an empty vector, not an error.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Written beside the target and moved over it, so a failed write never
    // leaves a half module behind for a running node.
    std::string tmp = path + ".tmp";
    {
        // The enclosing block closes the stream, and so flushes it, before the rename below.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw PackError(path + ": cannot be written");
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) throw PackError(path + ": cannot be written");
    }
    // The temporary file is in the target's own directory, so the rename stays on one file system,
    // where POSIX replaces an existing target in a single step.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        throw PackError(path + ": cannot be written");
    }
}

} // namespace zk
