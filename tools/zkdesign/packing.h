#pragma once

// Packed module files as the designer writes them: the header, one
// directory entry per file, then the files' bytes back to back in the
// order given. The first entry is the module a packed file is entered by.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zk {

struct PackItem {
    std::string name; // stored name, upper case, at most 12 characters
    std::vector<uint8_t> bytes;
};

struct PackListing {
    int32_t entryCount = 0;
    struct Entry {
        std::string name;
        int32_t offset = 0;
        int32_t size = 0;
        bool inside = false; // its bytes lie inside the file
    };
    std::vector<Entry> entries;
};

class PackError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws PackError for a name that does not fit or a repeated name.
std::vector<uint8_t> buildPackedFile(const std::vector<PackItem>& items);
// The directory of a packed file's bytes; throws PackError when they are
// not one. Entries are listed as far as the file holds them.
PackListing listPackedFile(const std::vector<uint8_t>& bytes);
// Every entry whose bytes lie inside the file; throws PackError otherwise.
std::vector<PackItem> unpackPackedFile(const std::vector<uint8_t>& bytes);

// The stored name of a file: its last path component in upper case, with
// a module source (".zks") named as its module (".ZKM").
std::string packedNameFor(const std::string& path);

std::vector<uint8_t> readWholeFile(const std::string& path);
void writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace zk
