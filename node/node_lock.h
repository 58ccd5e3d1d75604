#pragma once

#include <string>

#include "platform/dos_file.h"

namespace zk {

constexpr const char* NODE_LOCK_FILE_NAME = "NODES.LCK";

// Holds a node number for as long as a node runs with it: byte n - 1 of
// "NODES.LCK" in the system directory carries an exclusive lock, so a second
// node started with the same number sees it and refuses, instead of writing
// over the first one's record in "NODES.ZK" and its message file. The lock
// is an open file description lock: closing another handle of the file does
// not drop it, a child program does not inherit it, and the kernel releases
// it however the process ends.
class NodeNumberLock {
  public:
    // True when the number is ours now; false when another node holds it
    // (err 0) or the file cannot be opened (err is the DOS error).
    [[nodiscard]] bool acquire(const std::string& hostPath, int nodeNumber, int& err);
    void release();
    bool held() const { return file_.isOpen(); }

  private:
    DosFile file_;
};

} // namespace zk
