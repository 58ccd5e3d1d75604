#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/dos_file.h"

namespace zk {

constexpr int BLOCK_TRIES = 4;

// Block transfers with retry: up to four attempts, then the fatal stop
// "File read fault - " / "File write fault - " with the file's name (at most
// 80 characters). A short count at the end of a file is not an error.
[[nodiscard]] size_t readBlockChecked(DosFile& file, uint64_t offset, std::span<uint8_t> buffer,
                                      const std::string& name);
void writeBlockChecked(DosFile& file, uint64_t offset, std::span<const uint8_t> buffer,
                       const std::string& name);

} // namespace zk
