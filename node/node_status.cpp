#include "node/node_status.h"

#include "common/block_io.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/exit_chain.h"

namespace zk {

void NodeStatusFile::markWaiting() {
    record_ = NodeRecord{};
    writeNodeStatus();
}

void NodeStatusFile::writeNodeStatus() {
    const std::string name = withBackslash(systemPath) + NODE_FILE_NAME;
    DateTime now = clock_.now();
    std::array<uint8_t, 4> stamp{};
    int32_t s = nodeUpdateStamp(now.month, now.day, now.hour, now.minute, now.second);
    for (int i = 0; i < 4; ++i)
        stamp[i] = static_cast<uint8_t>(static_cast<uint32_t>(s) >> (8 * i));

    ResolvedPath path = paths_.resolve(name);
    std::unique_ptr<DosFile> opened = makeFile();
    DosFile& file = *opened;
    int err = openResolved(file, path, OpenMode::ReadWriteCreate);
    if (err != DOS_OK) runtimeFault(err, "opening " + name);

    const uint64_t offset =
        NODE_FILE_HEADER + static_cast<uint64_t>(nodeNumber - 1) * NODE_RECORD_SIZE;
    uint64_t size = 0;
    if ((err = file.size(size)) != DOS_OK) runtimeFault(err, "reading the size of " + name);
    if (size < offset + NODE_RECORD_SIZE) {
        // Grow the file under a lock and look again: another node may have
        // grown it meanwhile, and its records must stay. Writing the own
        // record past the end is growing too: unlocked, a node growing the
        // file at the same moment would write its filler over it.
        // Without the lock, or with a size that cannot be read again (which
        // reads as 0), the fillers would go over other nodes' records.
        if ((err = file.lock(LockKind::Exclusive)) != DOS_OK) runtimeFault(err, "locking " + name);
        if ((err = file.size(size)) != DOS_OK) runtimeFault(err, "reading the size of " + name);
        const auto filler = encodeNodeRecord(NodeRecord{});
        if (size < NODE_FILE_HEADER) {
            writeBlockChecked(file, 0, stamp, name);
            size = NODE_FILE_HEADER;
        }
        // From the first slot that is missing or cut short.
        uint64_t at =
            NODE_FILE_HEADER + (size - NODE_FILE_HEADER) / NODE_RECORD_SIZE * NODE_RECORD_SIZE;
        for (; at < offset; at += NODE_RECORD_SIZE)
            writeBlockChecked(file, at, filler, name);
        writeBlockChecked(file, offset, encodeNodeRecord(record_), name);
        writeBlockChecked(file, 0, stamp, name);
        // The close just below gives the lock up in any case.
        (void)file.unlock();
    } else {
        writeBlockChecked(file, 0, stamp, name);
        writeBlockChecked(file, offset, encodeNodeRecord(record_), name);
    }
    if ((err = file.close()) != DOS_OK) runtimeFault(err, "closing " + name);
}

} // namespace zk
