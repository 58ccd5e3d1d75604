/*
 * Claims a node number by locking one byte of a shared file, and holds it for as long as that file
 * stays open.
 */
#include "node/node_lock.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/dos_error.h"

namespace zk {

bool NodeNumberLock::acquire(const std::string& hostPath, int nodeNumber, int& err) {
    // The old claim goes first, so a failed call leaves no number held.
    release();
    DosFile file;
    err = file.open(hostPath, OpenMode::ReadWriteCreate);
    if (err != DOS_OK) return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // Node 1 locks byte 0 and node 2 byte 1.
    fl.l_start = nodeNumber - 1;
    fl.l_len = 1;
    if (::fcntl(file.fd(), F_OFD_SETLK, &fl) != 0) {
        err = (errno == EAGAIN || errno == EACCES) ? DOS_OK : dosErrorFromErrno(errno);
        return false;
    }
    file_ = std::move(file);
    return true;
}

void NodeNumberLock::release() {
    file_.closeQuietly(); // never written: the close only gives the number up
}

} // namespace zk
