#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zk {

// Bytes the installer reads at a time, for the checksum and the copy.
constexpr size_t INSTALL_CHUNK = 15000;

// The installer's checksum of a host file: a signed 32-bit sum over every
// byte but the last, weighted +1, +2, -1 in a cycle that runs on across
// chunks; -1 when the file does not exist (or cannot be read). onChunk runs
// before each chunk is read (the listing shows a dot per chunk).
int32_t fileChecksum(const std::string& hostPath, const std::function<void()>& onChunk = {});

// The same sum over bytes in memory (all of them are counted), continuing
// from sum with the byte at position index of the whole file; returns the
// new sum and moves index on.
int32_t addToChecksum(int32_t sum, uint64_t& index, const uint8_t* bytes, size_t count);

// One file the installer checks after unpacking: its name relative to the
// board directory and the checksum it must have.
struct CheckFile {
    const char* name;
    int32_t checksum;
};

} // namespace zk
