// A board file locked by another process that never lets go: a real node
// waiting for that lock still ends within a second or so of SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/harness.h"

namespace zk::e2e {
namespace {

// A child process that holds an exclusive lock on a file until it is
// killed: the lock kind the nodes take (open file description locks
// conflict with it as with each other).
class LockHolder {
  public:
    explicit LockHolder(const std::string& path) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            int fd = ::open(path.c_str(), O_RDWR);
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            char ok = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 'y' : 'n';
            if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        pollfd p{ready[0], POLLIN, 0};
        char ok = 'n';
        if (pid_ > 0 && ::poll(&p, 1, 5000) == 1 && ::read(ready[0], &ok, 1) == 1)
            holding_ = ok == 'y';
        ::close(ready[0]);
    }
    ~LockHolder() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool holding() const { return holding_; }

  private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

// The caller presses a key; the flow ends, the node hangs up and then
// writes the end of the call to ZELKOR.LOG, which another process holds.
// Before, the sharing wait spun (its pause no longer waits once the node
// must end) and the lock waited in the kernel: the node never ended.
TEST(LockFaults, SigtermWhileALockIsHeldForEverEndsTheNode) {
    TempBoard board;
    board.addModule("MAIN", GREETER_MODULE);
    auto node = board.startNode({});
    ASSERT_TRUE(node->waitForOutput("Success !\n")) << node->out() << node->err();
    Client caller(loggedTelnetPort(board.log()));
    ASSERT_TRUE(caller.waitFor("Press a key: ", 20000)) << caller.text();

    LockHolder holder(board.file("ZELKOR.LOG"));
    ASSERT_TRUE(holder.holding());
    caller.send("k");
    ASSERT_TRUE(caller.waitClosed(15000)) << caller.text();
    // The reason is logged before it is shown: the node waits for the log.
    EXPECT_EQ(node->out().find("User logged off"), std::string::npos) << node->out();

    node->signal(SIGTERM);
    // Half a second for the holder to let go, then the log line goes in
    // unlocked (one append keeps it whole) and every later lock of the
    // file is given up at once.
    EXPECT_EQ(node->waitExit(1500), 0) << node->out() << node->err();
    const std::string log = board.log();
    EXPECT_NE(log.find("User logged off"), std::string::npos) << log;
    EXPECT_NE(log.find("Zelkor DeActivated"), std::string::npos) << log;
}

} // namespace
} // namespace zk::e2e
