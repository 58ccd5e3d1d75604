#pragma once

// zkboard's main work: the listener opened once, nodes 1..N started on it,
// each headless with its console on a sysop socket; nodes started again
// when they end (event commands first, failures with a growing delay);
// callers turned away when every line is busy; SIGTERM stops the board,
// SIGHUP rereads the settings.

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/node_record.h"
#include "tools/zkboard/board.h"
#include "tools/zkboard/restart_policy.h"
#include "tools/zkboard/telnet_listener.h"

namespace zk {

// How long the nodes get to hang up and save their callers when the board
// stops, before they are killed.
constexpr int64_t STOP_GRACE_MS = 30000;

class Supervisor {
  public:
    // nodeProgram: the zelkor binary to run.
    Supervisor(Board board, std::string nodeProgram);
    ~Supervisor();

    // Opens the listener and runs the board until SIGTERM or SIGINT; the
    // exit code (0 after a clean stop, 1 when the board could not start).
    int run();

  private:
    enum class State {
        Running, // the node's process runs
        Waiting, // to be started at restartAtMs
        Event,   // its event command runs
        Held,    // failed at start-up too often
        Stopped, // ended by the sysop
        Retired, // beyond the node count
    };
    struct Slot {
        int number = 0;
        State state = State::Waiting;
        pid_t pid = -1;
        int outFd = -1;
        std::string outLine;
        int64_t startedMs = 0;
        int64_t restartAtMs = 0;
        RestartPolicy policy{1000, 30000};
        int sysopFd = -1; // the listening sysop socket, kept across restarts
        pid_t eventPid = -1;
        int eventOutFd = -1;
        std::string eventLine;
        NodeRecord record;
        std::time_t since = 0; // last change of the record or the state
        bool retireWhenFree = false;
    };

    bool openSysopSocket(Slot& s);
    void startNode(Slot& s);
    void startEvent(Slot& s, int level, const std::string& command);
    void reap();
    void nodeEnded(Slot& s, int status);
    void eventEnded(Slot& s, int status);
    void readOutput(int& fd, std::string& line, const std::string& prefix, bool toEnd);
    void readNodeRecords();
    void markCrashedNodeWaiting(Slot& s);
    void turnAwayCallers();
    void reload();
    void setNodeCount(int count);
    void retire(Slot& s);
    void beginStop();
    bool startGateway(std::string& error);
    void gatewayEnded(int status);
    void reloadGateway(const BoardSettings& old);
    void setState(Slot& s, State state);
    void writeStateFile();
    int freeNodes() const;
    int64_t nowMs() const;
    void log(const std::string& line);

    Board board_;
    std::string nodeProgram_;
    TelnetListener telnet_;
    std::string busyText_; // in CP437, as the caller's line takes it
    std::map<int, std::unique_ptr<Slot>> slots_;
    int lockFd_ = -1;
    int signalFd_ = -1;
    int inotifyFd_ = -1;
    std::string nodesFileName_;
    bool stopping_ = false;
    int64_t stopDeadlineMs_ = 0;
    bool killed_ = false;
    bool stateDirty_ = false;
    pid_t gatewayPid_ = -1; // zkgate, when SSH or web callers are on
    int64_t gatewayStartedMs_ = 0;
    int64_t gatewayRestartAtMs_ = -1; // -1: no restart waits
    bool gatewayHeld_ = false;
    bool gatewayRelaunch_ = false; // stopped for new settings: starts again at once
    RestartPolicy gatewayPolicy_{1000, 30000};
};

const char* nodeStateName(int state);

} // namespace zk
