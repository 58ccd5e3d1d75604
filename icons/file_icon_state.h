#pragma once

// What the file icons keep between icons for the node's whole run: their
// working directory and the 50 data-file slots. Listing state lives in the
// module's variables, and no file is held open between icons.

#include <array>
#include <cstdint>
#include <string>

namespace zk {

constexpr int DATA_FILE_SLOTS = 50;

struct DataFileSlot {
    bool inUse = false;
    // The name as expanded at the open, and the host file it named then, so
    // a later change of directory does not move the slot to another file.
    std::string name;
    std::string host;
    // Binary access: the byte offset; text access: the lines before the
    // current one.
    int32_t position = 0;
};

struct FileIconState {
    // nodeNumber is the node's own, read when a text write names its work
    // file; it is set at start-up, after this state is made.
    explicit FileIconState(const uint8_t& nodeNumber) : nodeNumber(nodeNumber) {}

    // Host path of the directory relative names are taken from; empty until
    // the first file icon, which starts it at the node's start directory.
    std::string workingDirectory;
    // Indexed 1..DATA_FILE_SLOTS; element 0 is never used.
    std::array<DataFileSlot, DATA_FILE_SLOTS + 1> slots{};
    const uint8_t& nodeNumber;

    // Frees every slot (a new caller starts with none open).
    void releaseSlots() { slots.fill(DataFileSlot{}); }
};

} // namespace zk
