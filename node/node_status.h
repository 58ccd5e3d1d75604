#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/files.h"
#include "common/node_record.h"
#include "platform/clock.h"
#include "platform/dos_file.h"

namespace zk {

// This node's record in "NODES.ZK" in the system directory. Nodes write
// their own records without waiting for one another; only growing the file
// (filler records for nodes that never wrote) is done under a lock, so two
// nodes extending it at once never write over each other's records.
class NodeStatusFile final : public NodeStatusWriter {
  public:
    NodeStatusFile(const DosPaths& paths, Clock& clock) : paths_(paths), clock_(clock) {}

    NodeRecord& nodeRecord() override { return record_; }
    void writeNodeStatus() override;

    // The record between calls: out of session, no caller, "Waiting for a call".
    void markWaiting();

    std::string systemPath; // DOS form, from the configuration
    int nodeNumber = 1;
    // The file each write opens; a test hands in one whose calls fail.
    std::function<std::unique_ptr<DosFile>()> makeFile = [] { return std::make_unique<DosFile>(); };

  private:
    const DosPaths& paths_;
    Clock& clock_;
    NodeRecord record_;
};

} // namespace zk
