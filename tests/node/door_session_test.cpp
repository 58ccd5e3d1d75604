// A door on a node with a fake line, keyboard and clock: the caller's time
// and inactivity limits keep running while the door runs and end it (the
// door itself is a real process; minutes pass on the fake clock while it
// sleeps).
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "common/limit_record.h"
#include "tests/e2e/harness.h"
#include "tests/node/fake_node.h"
#include "tools/zkdesign/module_source.h"

namespace zk {
namespace {

const char* const DOOR_FLOW = R"(
icon 1 program
  text = "DOORS/SLEEP"
  separator = " "
  next = 2
icon 2 display text
  body = "Door result [^EC0]\r\n"
  next = 3
icon 3 input key
  foreColorText = "15"
  backColorText = "0"
  body = "Key: "
  varName = "^KY0"
  next = 3
)";

// A door that shows its terminal's size, and the size it is changed to.
const char* const SIZE_FLOW = R"(
icon 1 program
  text = "DOORS/SIZE"
  separator = " "
  next = 2
icon 2 display text
  body = "Door result [^EC0]\r\n"
  next = 3
icon 3 input key
  body = "Key: "
  varName = "^KY0"
  next = 3
)";
const char* const SIZE_DOOR = R"SH(#!/bin/sh
trap 'echo "now $(stty size)"; exit 4' WINCH
echo "start $(stty size)"
sleep 600 &
wait $!
)SH";

// Waits (bounded) until the process has ended: its pidfd becomes readable.
bool processEnds(pid_t pid, int timeoutMs) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, timeoutMs);
    ::close(fd);
    return r > 0;
}

class DoorSessionTest : public NodeTest {
  protected:
    void SetUp() override {
        NodeTest::SetUp();
        const std::string bbs = root + "/BBS";
        std::filesystem::create_directories(bbs + "/MODULE");
        std::filesystem::create_directories(bbs + "/DOORS");
        useModule(DOOR_FLOW);
        e2e::writeDefaultLimits(bbs + "/LIMITS.ZK");
        std::ofstream(bbs + "/DOORS/SLEEP") << "#!/bin/sh\nexec sleep 600\n";
        ::chmod((bbs + "/DOORS/SLEEP").c_str(), 0755);
    }
    void useModule(const char* source) {
        CompiledModule m = compileModuleSource(source, "MAIN.zks");
        std::ofstream(root + "/BBS/MODULE/MAIN.ZKM", std::ios::binary)
            .write(reinterpret_cast<const char*>(m.bytes.data()), m.bytes.size());
    }
    void setInactivityMinutes(int32_t minutes) {
        ConfigRecord c = defaultConfigRecord("C:\\BBS\\", "John Doe", "Hollow");
        c.inactivityMinutes = minutes;
        c.image = encodeConfigRecord(c);
        std::ofstream(root + "/BBS/ZELKOR.CFG", std::ios::binary)
            .write(reinterpret_cast<const char*>(c.image.data()), c.image.size());
    }
    std::string file(const std::string& rel) {
        std::ifstream in(root + "/BBS/" + rel);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // A caller rings at 5 s and is on line during the door; Alt-X a day later.
    void runCall(FakeNode& n) {
        n.clock.schedule(5000, [&] { n.ringAndConnectOnAnswer(); });
        n.clock.schedule(24LL * 3600 * 1000, [&] { n.keyboard.press({0, scan::ALT_X}); });
        EXPECT_EQ(n.node->run(std::vector<std::string>{}), 0);
    }
    // No process of the door is left: every process that runs in the board
    // directory (the door and what it started; perhaps it was ended before
    // it got as far as its first line) ends within a bounded wait.
    void expectDoorGone() {
        const std::filesystem::path bbs = std::filesystem::canonical(root + "/BBS");
        for (const auto& e : std::filesystem::directory_iterator("/proc")) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code ec;
            if (std::filesystem::read_symlink(e.path() / "cwd", ec) != bbs || ec) continue;
            const pid_t pid = std::atoi(name.c_str());
            if (pid == ::getpid()) continue;
            EXPECT_TRUE(processEnds(pid, 5000)) << "process " << pid << " of the door";
        }
    }
};

TEST_F(DoorSessionTest, TheCallersTimeLimitEndsADoor) {
    setInactivityMinutes(0);
    FakeNode n(settings);
    runCall(n);
    const std::string log = file("ZELKOR.LOG");
    EXPECT_NE(log.find("Executing : DOORS/SLEEP"), std::string::npos) << log;
    EXPECT_NE(log.find("User`s time exceeded"), std::string::npos) << log;
    // The door sleeps for ten real minutes: it was ended at once, in real
    // time, when an hour had passed on the node's clock.
    expectDoorGone();
}

TEST_F(DoorSessionTest, TheInactivityLimitEndsADoor) {
    setInactivityMinutes(2);
    // A day for every level: once the node has ended the door, the fake
    // clock runs on (a second per turn, no real time) until the real process
    // is seen gone; on a busy machine that took over an hour of node time,
    // and the hour's limit then named the end of the call instead.
    std::string limits;
    for (int32_t level : {5, 10, 100}) {
        LimitRecord r;
        r.level = level;
        r.timeAllowance = 1440;
        r.timePeriod = PERIOD_DAILY;
        r.kbAllowance = 1000;
        r.kbPeriod = PERIOD_DAILY;
        r.levelName = "Level " + std::to_string(level);
        const auto b = encodeLimitRecord(r);
        limits.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    std::ofstream(root + "/BBS/LIMITS.ZK", std::ios::binary) << limits;
    FakeNode n(settings);
    runCall(n);
    const std::string log = file("ZELKOR.LOG");
    EXPECT_NE(log.find("Executing : DOORS/SLEEP"), std::string::npos) << log;
    EXPECT_NE(log.find("User was hung due to inactivity"), std::string::npos)
        << log << "\nThe caller got:\n"
        << n.port->sent.substr(n.port->sent.size() > 2000 ? n.port->sent.size() - 2000 : 0);
    expectDoorGone();
}

// The door's pty has the caller's window size as the line reported it, the
// board's 80 x 25 when it reported none, and follows a change.
TEST_F(DoorSessionTest, TheDoorsPtyHasTheCallersWindowSizeAndFollowsIt) {
    struct Case {
        std::optional<CallerWindow> atCall, duringDoor;
        const char* shown;
        const char* last; // the caller hangs up once this came
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "start 25 80\r\n", "start 25 80\r\n"},
        {CallerWindow{0, 0}, std::nullopt, "start 25 80\r\n", "start 25 80\r\n"},
        {CallerWindow{100, 30}, CallerWindow{120, 40}, "start 30 100\r\nnow 40 120\r\n",
         "Door result [4]"},
    };
    setInactivityMinutes(0);
    useModule(SIZE_FLOW);
    std::ofstream(root + "/BBS/DOORS/SIZE") << SIZE_DOOR;
    ::chmod((root + "/BBS/DOORS/SIZE").c_str(), 0755);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        FakeNode n(settings);
        // The node's time waits for the door (a real process) to speak, for
        // five minutes of it at most, or the caller's hour could be over first.
        n.clock.realPollMs = 50;
        n.clock.schedule(5000, [&] {
            n.ringAndConnectOnAnswer();
            n.port->window = c.atCall;
            n.port->onTransmit = [&, prev = n.port->onTransmit](uint8_t b) {
                prev(b);
                const std::string& sent = n.port->sent;
                if (c.duringDoor && sent.find("start ") != std::string::npos && b == '\n')
                    n.port->window = c.duringDoor;
                if (n.port->carrier && sent.find(c.last) != std::string::npos) {
                    n.clock.realPollMs = 0;
                    n.port->setCarrier(false);
                }
            };
            n.clock.schedule(5LL * 60 * 1000, [&] { n.clock.realPollMs = 0; });
        });
        n.clock.schedule(24LL * 3600 * 1000, [&] { n.keyboard.press({0, scan::ALT_X}); });
        EXPECT_EQ(n.node->run(std::vector<std::string>{}), 0);
        EXPECT_NE(n.port->sent.find(c.shown), std::string::npos) << n.port->sent;
        EXPECT_NE(n.port->sent.find(c.last), std::string::npos);
        expectDoorGone();
    }
}

} // namespace
} // namespace zk
