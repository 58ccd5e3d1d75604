/*
 * Computes the installer's weighted checksum of a host file, reading it in chunks and passing one
 * running sum and byte index through addToChecksum.
 */
#include "tools/install/checksum.h"

#include <vector>

#include "platform/dos_file.h"

namespace zk {

int32_t addToChecksum(int32_t sum, uint64_t& index, const uint8_t* bytes, size_t count) {
    // Unsigned arithmetic: the sum wraps at 32 bits as the 16-bit original's did.
    uint32_t s = static_cast<uint32_t>(sum);
    for (size_t i = 0; i < count; ++i, ++index) {
        const uint32_t b = bytes[i];
        // The weight follows the byte's place in the file, not in the buffer: bytes 10, 20, 30
        // from index 0 add 10 + 40 - 30 = 20.
        switch (index % 3) {
        case 0: s += b; break;
        case 1: s += 2 * b; break;
        default: s -= b; break;
        }
    }
    return static_cast<int32_t>(s);
}

int32_t fileChecksum(const std::string& hostPath, const std::function<void()>& onChunk) {
    if (hostFileKind(hostPath) != FileKind::Regular) return -1;
    DosFile file;
    if (file.open(hostPath, OpenMode::Read) != 0) return -1;
    uint64_t size = 0;
    if (file.size(size) != 0) return -1;
    // The last byte is not counted.
    const uint64_t counted = size > 0 ? size - 1 : 0;
    std::vector<uint8_t> buffer(INSTALL_CHUNK);
    int32_t sum = 0;
    uint64_t index = 0;
    uint64_t at = 0;
    // A file of 0 or 1 bytes skips the loop and sums to 0.
    while (at < counted) {
        if (onChunk) onChunk();
        const size_t want = static_cast<size_t>(std::min<uint64_t>(INSTALL_CHUNK, counted - at));
        size_t got = 0;
        // A read that succeeds but returns nothing would never advance at, so it fails like an
        // error.
        if (file.readAt(at, std::span<uint8_t>(buffer.data(), want), got) != 0 || got == 0) {
            file.closeQuietly();
            return -1;
        }
        sum = addToChecksum(sum, index, buffer.data(), got);
        at += got;
    }
    file.closeQuietly();
    return sum;
}

} // namespace zk
