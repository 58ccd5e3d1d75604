/*
 * Repeats a failed block read or write at the same offset and ends in fatalStop once the tries run
 * out, so a caller that gets control back had a transfer that reported DOS_OK.
 */
#include "common/block_io.h"

#include "common/stops.h"
#include "platform/dos_error.h"

namespace zk {

size_t readBlockChecked(DosFile& file, uint64_t offset, std::span<uint8_t> buffer,
                        const std::string& name) {
    for (int attempt = 0; attempt < BLOCK_TRIES; ++attempt) {
        // Starts at zero on each try, so no count carries over from a failed one.
        size_t got = 0;
        if (file.readAt(offset, buffer, got) == DOS_OK) return got;
    }
    fatalStop("File read fault - " + name.substr(0, 80));
}

void writeBlockChecked(DosFile& file, uint64_t offset, std::span<const uint8_t> buffer,
                       const std::string& name) {
    for (int attempt = 0; attempt < BLOCK_TRIES; ++attempt) {
        if (file.writeAt(offset, buffer) == DOS_OK) return;
    }
    fatalStop("File write fault - " + name.substr(0, 80));
}

} // namespace zk
