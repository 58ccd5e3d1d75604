// The board supervisor run for real: nodes on one telnet listener, the busy
// text, restarts after a kill and after an event, who is on, a node's
// console watched under tmux, and the clean stop on SIGTERM.
#include <signal.h>

#include <ctime>
#include <functional>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"
#include "tests/e2e/tmux.h"

namespace zk::e2e {
namespace {

// Telnet callers and SSH callers are both held to this exact text, and callers who got a node are
// checked for its absence.
constexpr const char* BUSY = "All lines are busy, please call again later.";

// The search resumes one character after each hit, so overlapping matches count as well: "aa" in
// "aaa" gives 2. No match gives 0.
int count(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        ++n;
    return n;
}

// The demo board with a [board] table, run by zkboard on a free port.
class RunningBoard {
  public:
    // A constructor can't report a test failure, so a failed make-board leaves its output in
    // error_ and the [board] table unwritten. start() then returns false and log() returns that
    // text.
    explicit RunningBoard(int nodes, const std::string& extra = "") : nodes_(nodes) {
        dir_ = tmp_.path() + "/board";
        RunResult made = makeDemoBoard(dir_);
        if (made.exitCode != 0) {
            error_ = "make-board: " + made.out + made.err;
            return;
        }
        // The file is read whole because it is written back below with the [board] table added. It
        // also has to outlive the match, which points into it.
        const std::string toml = readFile(dir_ + "/ZELKOR.TOML");
        std::smatch m;
        // The password is taken from the file make-board wrote, so tests can log in as the sysop.
        // Without a match password_ stays empty.
        if (std::regex_search(toml, m, std::regex("sysop_password = \"([^\"]+)\"")))
            password_ = m[1];
        // The [board] table comes last and extra follows it directly. So extra can add keys to
        // [board], as "ssh = ..." does, or open a table of its own, as "[board.events]" does. Port
        // 0 has the system choose a free port, which start() reads from the log.
        writeFile(dir_ + "/ZELKOR.TOML", toml + "\n[board]\nnodes = " + std::to_string(nodes) +
                                             "\ntelnet = \"127.0.0.1:0\"\nrestart_delay = 0.05\n" +
                                             extra);
    }
    // A board still running when the test leaves, also after a failed ASSERT, is asked to stop and
    // given 40 s to hang up its callers before its directory goes.
    ~RunningBoard() {
        if (board_ && board_->running()) {
            board_->signal(SIGTERM);
            board_->waitExit(40000);
        }
    }

    // Starts zkboard; true once nodes 1..ready wait for calls.
    bool start(int ready) {
        if (!error_.empty()) return false;
        RunOptions o;
        o.cwd = dir_;
        board_ = std::make_unique<Process>(binary("zkboard"), std::vector<std::string>{}, o);
        // The port search below looks once and does not wait, so this line has to be in the output
        // first.
        if (!board_->waitForOutput(" for " + std::to_string(nodes_) + " nodes\n", 20000))
            return false;
        std::smatch m;
        // The match holds iterators into the string it searched, so the output is kept in a local
        // that lives as long as the match.
        const std::string out = board_->out();
        if (!std::regex_search(out, m, std::regex("listening on telnet 127\\.0\\.0\\.1:(\\d+)")))
            return false;
        port_ = std::stoi(m[1]);
        // With ready 0 the loop does not run. Tests use that where the node may leave or fail
        // before it ever logs "Success !".
        for (int n = 1; n <= ready; ++n)
            if (!board_->waitForOutput("node " + std::to_string(n) + ": Success !\n", 20000))
                return false;
        return true;
    }
    // Runs a second zkboard to its end in the board's directory, beside the supervisor start()
    // made. Empty args start another supervisor, which the tests use where it has to refuse and
    // exit.
    RunResult zkboard(const std::vector<std::string>& args) const {
        RunOptions o;
        o.cwd = dir_;
        return runProgram(binary("zkboard"), args, o);
    }
    // The pid zkboard logged for node n's latest start.
    int nodePid(int n) const {
        std::smatch m;
        const std::string out = board_->out();
        std::regex re("node " + std::to_string(n) + " started \\(pid (\\d+)\\)");
        // Each match overwrites the one before, so after a restart the newest pid is returned. A
        // node with no start in the log gives -1, which must not reach kill().
        int pid = -1;
        for (auto it = std::sregex_iterator(out.begin(), out.end(), re);
             it != std::sregex_iterator(); ++it)
            pid = std::stoi((*it)[1]);
        return pid;
    }

    const std::string& dir() const { return dir_; }
    const std::string& error() const { return error_; }
    const std::string& password() const { return password_; }
    int port() const { return port_; }
    // There is no process until start() has made one, so this must not be called before it. log()
    // may be: it falls back to the make-board error.
    Process& process() { return *board_; }
    std::string log() const { return board_ ? board_->out() + board_->err() : error_; }

  private:
    int nodes_;
    // Members are destroyed in reverse order, so this directory outlives board_, whose process
    // works in it.
    TempDir tmp_;
    std::string dir_;
    std::string error_;
    std::string password_;
    int port_ = 0;
    std::unique_ptr<Process> board_;
};

// zkboard's state file follows a log line at the supervisor's next turn:
// "who" is asked until it shows what the line said (bounded).
RunResult whoShowing(RunningBoard& board, const std::function<bool(const std::string&)>& ok,
                     const std::vector<std::string>& args = {"who"}) {
    // Kept outside the lambda so that the last answer is returned even when the 10 s run out. A
    // timeout is not reported, so the caller has to check the result itself.
    RunResult who;
    Tmux::waitUntil(
        [&] {
            who = board.zkboard(args);
            return ok(who.out);
        },
        10000);
    return who;
}

::testing::AssertionResult step(Client& c, const std::string& prompt, const std::string& reply,
                                size_t& from, int ms = 20000) {
    // Only text past from counts, so a prompt that was already answered is not taken for the next
    // one. A failure shows at most the last 400 characters received.
    if (!c.waitForAfter(prompt, from, ms))
        return ::testing::AssertionFailure()
               << "no \"" << prompt << "\"; the last of it: "
               << c.text().substr(c.text().size() > 400 ? c.text().size() - 400 : 0);
    // Moved past the prompt before the reply goes out, so whatever the reply brings is still ahead
    // of it. "Your name" found at 100 leaves from at 109, and the next call searches from there.
    from = c.text().find(prompt, from) + prompt.size();
    c.send(reply);
    return ::testing::AssertionSuccess();
}

// The four calls stay open until the SIGTERM, because the busy text, the who counts and the
// hang-up checks all need every node in session.
TEST(Zkboard, FourCallersAtOnceTheFifthHearsTheLinesAreBusyAndSigtermSavesThemAll) {
    RunningBoard board(4);
    ASSERT_TRUE(board.start(4)) << board.log();

    std::vector<std::unique_ptr<Client>> callers;
    // All four connect before the first wait, so the calls come in together and not one after the
    // other.
    for (int i = 0; i < 4; ++i)
        callers.push_back(std::make_unique<Client>(board.port()));
    for (auto& c : callers)
        ASSERT_TRUE(c->waitFor("Your name", 30000)) << c->text() << board.log();
    // One of them says who they are: the sysop.
    size_t from = 0;
    // The same from runs through both steps and the wait after them, so each prompt has to come
    // after the one before it.
    ASSERT_TRUE(step(*callers[0], "Your name", "Sysop\r", from));
    ASSERT_TRUE(step(*callers[0], "Password", board.password() + "\r", from));
    ASSERT_TRUE(callers[0]->waitForAfter("Welcome back", from, 20000)) << callers[0]->text();

    // Every line has a caller: the next one is told so and hung up at once.
    Client fifth(board.port());
    // The text has to arrive before the connection closes: the caller must be told why, not just
    // dropped.
    ASSERT_TRUE(fifth.waitFor(BUSY, 20000)) << fifth.text() << board.log();
    EXPECT_TRUE(fifth.waitClosed(5000));
    EXPECT_TRUE(board.process().waitForOutput("all lines busy: caller 127.0.0.1:", 5000));
    for (auto& c : callers)
        EXPECT_EQ(c->text().find(BUSY), std::string::npos);

    // who: four in session, the sysop by name, each with a time.
    ASSERT_TRUE(Tmux::waitUntil(
        [&] { return board.zkboard({"who"}).out.find("Sysop") != std::string::npos; }, 10000))
        << board.zkboard({"who"}).out;
    const RunResult who = board.zkboard({"who"});
    EXPECT_EQ(who.exitCode, 0) << who.err;
    EXPECT_EQ(count(who.out, " running "), 4) << who.out;
    // One caller has logged in and three are still at the name prompt, so 1 and 3 make up the four
    // nodes.
    EXPECT_EQ(count(who.out, "Browsing in BBS"), 1) << who.out;
    EXPECT_EQ(count(who.out, "Identifying"), 3) << who.out;
    EXPECT_EQ(count(who.out, "(not identified yet)"), 3) << who.out;
    const RunResult json = board.zkboard({"who", "--json"});
    EXPECT_EQ(count(json.out, "\"inSession\": true"), 4) << json.out;
    EXPECT_EQ(count(json.out, "\"userName\": \"Sysop\""), 1) << json.out;
    // Only the start of the year is matched, which asks for a start time on every node without
    // fixing which.
    EXPECT_EQ(count(json.out, "\"since\": \"20"), 4) << json.out;

    // SIGTERM: every caller is hung up and saved, the board ends with 0.
    const std::string usersBefore = readFile(board.dir() + "/USERS.ZK");
    // The user file was read just before this signal, so a difference afterwards comes from the
    // hang-up and not from the login.
    board.process().signal(SIGTERM);
    EXPECT_EQ(board.process().waitExit(40000), 0) << board.log();
    for (auto& c : callers)
        EXPECT_TRUE(c->waitClosed(5000));
    const std::string log = board.log();
    // Each node is looked for by its number. A plain count of four could be met by one node
    // stopping twice while another did not.
    for (int n = 1; n <= 4; ++n) {
        EXPECT_NE(log.find("zkboard: node " + std::to_string(n) + " stopped (exit code 0)"),
                  std::string::npos)
            << log;
    }
    EXPECT_EQ(count(log, "Zelkor V2.05 DeActivated"), 4) << log;
    EXPECT_EQ(count(log, "User was hung up by sysop"), 4) << log;
    EXPECT_NE(readFile(board.dir() + "/USERS.ZK"), usersBefore) << "the sysop's record saved";
    EXPECT_NE(log.find("zkboard: board stopped"), std::string::npos);
    // The supervisor has ended by now, so who has to answer from what it left on disk, with no
    // session still marked open.
    const RunResult after = board.zkboard({"who", "--json"});
    EXPECT_EQ(count(after.out, "\"inSession\": false"), 4) << after.out;
    EXPECT_EQ(count(after.out, "\"state\": \"stopped\""), 4) << after.out;
    // The sysop's record was saved at the hang-up: the call is counted.
    const std::string activity = readFile(board.dir() + "/ZELKOR.LOG");
    EXPECT_NE(activity.find("Known user:Sysop"), std::string::npos) << activity;
    // A clean stop takes the node's socket file away with it.
    EXPECT_FALSE(fileExists(board.dir() + "/NODE1.SCK"));
}

TEST(Zkboard, ANodeKilledIsStartedAgainAndAnswers) {
    RunningBoard board(1);
    ASSERT_TRUE(board.start(1)) << board.log();
    const int first = board.nodePid(1);
    // nodePid() gives -1 when it finds no start, and kill(-1) would signal every process this user
    // may signal. The pid has to be proven positive before the kill below.
    ASSERT_GT(first, 0);
    {
        Client c(board.port());
        // Waiting for the prompt puts the caller in session first, so the kill hits a node in the
        // middle of a call.
        ASSERT_TRUE(c.waitFor("Your name", 30000)) << c.text();
        ASSERT_EQ(::kill(first, SIGKILL), 0);
        EXPECT_TRUE(c.waitClosed(10000));
    }
    // Signal 9 is the SIGKILL sent above; the supervisor has to name the cause of the end as well
    // as restart the node.
    ASSERT_TRUE(board.process().waitForOutput("node 1 ended (signal 9); starting it again", 10000))
        << board.log();
    // The first "Success !" belongs to the original start, so only a second one shows that the new
    // node is ready.
    ASSERT_TRUE(board.process().waitForOutputCount("node 1: Success !\n", 2, 20000)) << board.log();
    EXPECT_NE(board.nodePid(1), first);
    Client again(board.port());
    EXPECT_TRUE(again.waitFor("Your name", 30000)) << again.text() << board.log();
    // The record the killed node left in session was put back.
    const RunResult who = board.zkboard({"who", "--json"});
    EXPECT_EQ(count(who.out, "\"state\": \"running\""), 1) << who.out;
}

// A board that went down with a caller on (a power failure) left the node's
// record in session: that line is free all the same.
TEST(Zkboard, ARecordLeftInSessionByACrashDoesNotMakeTheLineBusy) {
    RunningBoard board(1);
    // zkboard is not running yet. The stale record has to be on disk before start(), since it is
    // the start that must find and reset it.
    ASSERT_TRUE(board.error().empty()) << board.error();
    // Four zero bytes, then one record of 108 bytes. The offsets below are that 4 plus the field's
    // place in the record.
    std::string nodes(4 + 108, '\0');
    nodes[4] = 1; // inSession
    // A string field is a length byte followed by its text: 5 here, then "Ghost" in bytes 6 to 10.
    // The replace calls put in as many bytes as they take out, so later offsets stay right.
    nodes[5] = 5; // userName, string[40]
    nodes.replace(6, 5, "Ghost");
    // "Browsing in BBS" is 15 characters long, with its length in byte 91 and its text in bytes 92
    // to 106. The field takes 1 + 20 bytes from record offset 87, which ends exactly at 108.
    nodes[4 + 87] = 15; // activity, string[20]
    nodes.replace(4 + 88, 15, "Browsing in BBS");
    writeFile(board.dir() + "/NODES.ZK", nodes);
    ASSERT_TRUE(board.start(1)) << board.log();
    const RunResult who = board.zkboard({"who"});
    EXPECT_EQ(who.out.find("Ghost"), std::string::npos) << who.out;
    EXPECT_NE(who.out.find("Waiting for a call"), std::string::npos) << who.out;
    EXPECT_NE(board.log().find("node 1: its record still had a caller on; reset"),
              std::string::npos)
        << board.log();
    Client c(board.port());
    EXPECT_TRUE(c.waitFor("Your name", 30000)) << c.text() << board.log();

    // A second zkboard on the same board stops and takes nothing away.
    const RunResult second = board.zkboard({});
    // The first supervisor is still running with a caller on, so this one has to give up before it
    // touches the nodes.
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.out.find("zkboard: this board is run by another zkboard already"),
              std::string::npos)
        << second.out << second.err;
    // The socket belongs to the first supervisor's node; the second one must not remove it on its
    // way out.
    EXPECT_TRUE(fileExists(board.dir() + "/NODE1.SCK"));
    // The caller from above is still connected, so the running node's record must still show them,
    // not a reset one.
    EXPECT_NE(board.zkboard({"who"}).out.find("(not identified yet)"), std::string::npos);
}

TEST(Zkboard, AnEventsErrorLevelRunsItsCommandThenTheNodeAgain) {
    // The key is the error level a node exits with and the value is a shell command. Its output
    // file records the variables and the directory the command was given.
    RunningBoard board(1, "[board.events]\n42 = \"echo node $ZELKOR_NODE level $ZELKOR_ERRORLEVEL "
                          "in $(pwd) > EVENT.OUT\"\n");
    ASSERT_TRUE(board.error().empty()) << board.error();
    // Event 1, due this minute (the next one when this one is nearly over).
    std::time_t t = std::time(nullptr);
    std::tm now{};
    localtime_r(&t, &now);
    // With under ten seconds left, the node might come up after the minute has passed. At 12:30:20
    // the event is set for 12:30, at 12:30:55 for 12:31.
    if (now.tm_sec >= 50) {
        // Adding to the time_t and converting again carries into the hour and the day: 23:59:55
        // becomes 00:00, where adding 1 to tm_min would give 60.
        t += 60;
        localtime_r(&t, &now);
    }
    RunOptions o;
    RunResult set =
        runProgram(binary("zkconfig"),
                   {"-f", board.dir() + "/ZELKOR.CFG", "set", "events.1.hour",
                    std::to_string(now.tm_hour), "events.1.minute", std::to_string(now.tm_min),
                    "events.1.flags", "1", "events.1.days", "127", "events.1.errorLevel", "42"},
                   o);
    ASSERT_EQ(set.exitCode, 0) << set.out << set.err;
    // The event is already in the configuration, so the node may leave for it at once. Waiting for
    // "Success !" here could miss the point of the test.
    ASSERT_TRUE(board.start(0)) << board.log();
    ASSERT_TRUE(board.process().waitForOutput(
        "node 1 left for the event with error level 42: running echo", 80000))
        << board.log();
    ASSERT_TRUE(
        board.process().waitForOutput("node 1: the event command ended (exit code 0)", 10000))
        << board.log();
    // The whole file is compared, so the node number, the error level and the working directory
    // must all be right. The last newline is the one echo writes.
    EXPECT_EQ(readFile(board.dir() + "/EVENT.OUT"), "node 1 level 42 in " + board.dir() + "\n");
    EXPECT_NE(board.log().find("node 1: Exiting for event #1"), std::string::npos) << board.log();
    // Then the node runs again and takes calls; the event ran for the day.
    ASSERT_TRUE(board.process().waitForOutputCount("node 1 started", 2, 10000)) << board.log();
    Client c(board.port());
    EXPECT_TRUE(c.waitFor("Your name", 30000)) << c.text() << board.log();
    // The node can be back within the event's own minute. A second line here would mean that the
    // event ran again.
    EXPECT_EQ(count(board.log(), "left for the event"), 1) << board.log();
}

TEST(Zkboard, ANodeThatCannotStartIsHeldBackNotRestartedForEver) {
    RunningBoard board(1);
    ASSERT_TRUE(board.error().empty()) << board.error();
    // A node of this board stops at once: its limits file is gone.
    std::remove((board.dir() + "/LIMITS.ZK").c_str());
    // Asks for no ready node, because this one stops before it can log "Success !".
    ASSERT_TRUE(board.start(0)) << board.log();
    ASSERT_TRUE(board.process().waitForOutput("held back (SIGHUP tries again)", 20000))
        << board.log();
    const std::string log = board.log();
    // Five starts in all, the first one included, before the supervisor gives up on the node.
    EXPECT_EQ(count(log, "node 1 started"), 5) << log;
    EXPECT_NE(log.find("node 1: ■ Fatal Error - No limits file defined!"), std::string::npos)
        << log;
    // The first pause is the restart_delay of 0.05 s from the board's settings, and the next is
    // twice as long, 0.1 s.
    EXPECT_NE(log.find("node 1 ended (exit code 1); starting it again in 0.05 s"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("starting it again in 0.1 s"), std::string::npos) << log;
    const RunResult who = whoShowing(
        board, [](const std::string& out) { return out.find("held") != std::string::npos; });
    EXPECT_NE(who.out.find("held"), std::string::npos) << who.out;
    // Mended and asked to try again, it runs.
    RunResult made = runProgram(binary("zkconfig"),
                                {"limits", "build", sourceDirectory() + "/board/LIMITS.toml", "-o",
                                 board.dir() + "/LIMITS.ZK"},
                                {});
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    // Sent only once the limits file is back. Sooner, the new start would fail like the others.
    board.process().signal(SIGHUP);
    // None of the failed starts got as far as this line, so its first appearance already proves
    // the new start worked.
    EXPECT_TRUE(board.process().waitForOutput("node 1: Success !", 20000)) << board.log();
}

TEST(Zkboard, WatchShowsTheNodesScreenAndItsF8HangsTheCallerUp) {
    Tmux tmux;
    if (!tmux.available()) GTEST_SKIP() << "tmux not installed";
    RunningBoard board(2);
    ASSERT_TRUE(board.start(2)) << board.log();
    // Which caller gets which node is not assumed. The checks after F8 accept either client as the
    // one hung up and ask who about the nodes.
    Client a(board.port());
    Client b(board.port());
    ASSERT_TRUE(a.waitFor("Your name", 30000)) << a.text();
    ASSERT_TRUE(b.waitFor("Your name", 30000)) << b.text();

    TempDir status;
    // The shell writes the exit code of watch to a file, since the pane shows only a screen. The
    // file appears once the watcher has left, so it also serves as the sign of that.
    ASSERT_TRUE(tmux.start(80, 25,
                           "cd " + board.dir() + " && " + binary("zkboard") +
                               " watch 2; echo $? > " + status.file("rc")));
    // Node 2's console: its caller's screen and the sysop's status line.
    ASSERT_TRUE(tmux.waitFor("Your name", false, 15000)) << tmux.capture(false);
    ASSERT_TRUE(tmux.waitFor("Time left", false, 15000)) << tmux.capture(false);

    // F8 from the watcher: node 2's caller is hung up, node 1's stays.
    tmux.run({"send-keys", "-t", "zk", "F8"});
    ASSERT_TRUE(Tmux::waitUntil(
        [&] { return !a.connected() || !b.connected() || a.waitClosed(50) || b.waitClosed(50); },
        20000))
        << tmux.capture(false);
    ASSERT_TRUE(Tmux::waitUntil(
        [&] {
            const std::string who = board.zkboard({"who", "--json"}).out;
            return count(who, "\"inSession\": true") == 1;
        },
        20000))
        << board.zkboard({"who"}).out;
    const std::string who = board.zkboard({"who", "--json"}).out;
    // One unbroken piece of the JSON is matched, which ties "inSession" to node 1 and its pid.
    // Separate searches could be met by node 2's entry.
    EXPECT_NE(who.find("{\"node\": 1, \"state\": \"running\", \"pid\": " +
                       std::to_string(board.nodePid(1)) + ", \"inSession\": true"),
              std::string::npos)
        << who;
    // The watcher sees the waiting screen again.
    EXPECT_TRUE(tmux.waitFor("WAITING", false, 15000)) << tmux.capture(false);

    // Ctrl+] leaves; the node goes on as it was.
    tmux.run({"send-keys", "-t", "zk", "C-]"});
    ASSERT_TRUE(Tmux::waitUntil([&] { return readFile(status.file("rc")) == "0\n"; }, 10000))
        << tmux.capture(false);
    // Still one start: neither the hang-up nor the watcher's leaving may cost the node a restart.
    EXPECT_EQ(count(board.log(), "node 2 started"), 1) << board.log();
    // The board has two nodes, so there is no node 3 to watch.
    EXPECT_EQ(board.zkboard({"watch", "3"}).exitCode, 1);
}

TEST(Zkboard, FromTheWatcherAltLLogsInLocallyAndAltXEndsOnlyThatNode) {
    Tmux tmux;
    if (!tmux.available()) GTEST_SKIP() << "tmux not installed";
    RunningBoard board(2);
    ASSERT_TRUE(board.start(2)) << board.log();
    TempDir status;
    ASSERT_TRUE(tmux.start(80, 25,
                           "cd " + board.dir() + " && " + binary("zkboard") +
                               " watch 1; echo $? > " + status.file("rc")));
    // Alt-L is sent only once the waiting screen is up, so that it reaches a free node.
    ASSERT_TRUE(tmux.waitFor("WAITING", false, 15000)) << tmux.capture(false);
    // Alt-L on the free node: a local session, typed from the watcher.
    tmux.run({"send-keys", "-t", "zk", "M-l"});
    ASSERT_TRUE(tmux.waitFor("Your name", false, 15000)) << tmux.capture(false);
    tmux.run({"send-keys", "-t", "zk", "-l", "Sysop"});
    tmux.run({"send-keys", "-t", "zk", "Enter"});
    ASSERT_TRUE(tmux.waitFor("Password", false, 15000)) << tmux.capture(false);
    tmux.run({"send-keys", "-t", "zk", "-l", board.password()});
    tmux.run({"send-keys", "-t", "zk", "Enter"});
    ASSERT_TRUE(tmux.waitFor("Welcome back", false, 15000)) << tmux.capture(false);
    EXPECT_TRUE(Tmux::waitUntil(
        [&] { return board.zkboard({"who"}).out.find("Sysop") != std::string::npos; }, 10000))
        << board.zkboard({"who"}).out;
    // Only the watcher leaves. The sysop's session on node 1 goes on, and the busy check further
    // down depends on it.
    tmux.run({"send-keys", "-t", "zk", "C-]"});
    ASSERT_TRUE(Tmux::waitUntil([&] { return readFile(status.file("rc")) == "0\n"; }, 10000))
        << tmux.capture(false);

    // Alt-X at node 2's console ends node 2 alone, until SIGHUP.
    tmux.run({"kill-server"});
    Tmux second;
    ASSERT_TRUE(
        second.start(80, 25, "cd " + board.dir() + " && " + binary("zkboard") + " watch 2"));
    ASSERT_TRUE(second.waitFor("WAITING", false, 15000)) << second.capture(false);
    second.run({"send-keys", "-t", "zk", "M-x"});
    // Unlike a killed node, one ended from its console is not started again by the supervisor on
    // its own.
    ASSERT_TRUE(board.process().waitForOutput(
        "node 2 ended by the sysop (exit code 0); it starts again on SIGHUP", 15000))
        << board.log();
    EXPECT_TRUE(second.waitFor("Node 2: waiting for it to start again", false, 10000))
        << second.capture(false);
    // The node number and its state are matched together, so that "stopped" has to stand in node
    // 2's row.
    const RunResult who = whoShowing(board, [](const std::string& out) {
        return out.find("   2  stopped") != std::string::npos;
    });
    EXPECT_EQ(count(who.out, " running "), 1) << who.out;
    EXPECT_NE(who.out.find("   2  stopped"), std::string::npos) << who.out;
    Client c(board.port());
    // Node 1 has the sysop on, node 2 is stopped: no line is free.
    EXPECT_TRUE(c.waitFor(BUSY, 20000)) << c.text() << board.log();
    board.process().signal(SIGHUP);
    ASSERT_TRUE(board.process().waitForOutputCount("node 2 started", 2, 10000)) << board.log();
    // The watcher was waiting on the same socket: it shows the node again.
    EXPECT_TRUE(second.waitFor("NODE #2 STATUS", false, 15000)) << second.capture(false);
    // The sysop still holds node 1, so an answer here has to come from the restarted node 2.
    Client next(board.port());
    EXPECT_TRUE(next.waitFor("Your name", 30000)) << next.text() << board.log();
}

TEST(Zkboard, SighupChangesTheNodeCountAsNodesBecomeFree) {
    RunningBoard board(2);
    ASSERT_TRUE(board.start(2)) << board.log();
    // Which node each of the two really gets is not checked; what matters is that both nodes are
    // taken.
    Client onTwo(board.port());
    Client onOne(board.port());
    ASSERT_TRUE(onTwo.waitFor("Your name", 30000));
    ASSERT_TRUE(onOne.waitFor("Your name", 30000));

    const std::string toml = readFile(board.dir() + "/ZELKOR.TOML");
    auto setNodes = [&](int n) {
        std::string t = toml;
        // Each change starts from the text read at the beginning, where "nodes = 2" is still to be
        // found; its 9 characters are replaced. The file itself already says 3 when the second
        // change is made.
        t.replace(t.find("nodes = 2"), 9, "nodes = " + std::to_string(n));
        writeFile(board.dir() + "/ZELKOR.TOML", t);
        board.process().signal(SIGHUP);
    };
    setNodes(3);
    ASSERT_TRUE(board.process().waitForOutput("settings reread: 3 nodes", 10000)) << board.log();
    ASSERT_TRUE(board.process().waitForOutput("node 3: Success !", 20000)) << board.log();
    // The first two nodes are taken, so this caller can only be answered by the new one.
    Client third(board.port());
    ASSERT_TRUE(third.waitFor("Your name", 30000)) << board.log();

    // Down to one: the nodes with callers finish their calls first.
    ASSERT_TRUE(Tmux::waitUntil(
        [&] { return count(board.zkboard({"who"}).out, "Identifying") == 3; }, 10000))
        << board.zkboard({"who"}).out;
    // All three calls show in who by now. A node without a caller could be stopped at once, and
    // the two "stops when" lines would not come.
    setNodes(1);
    ASSERT_TRUE(board.process().waitForOutput("settings reread: 1 nodes", 10000)) << board.log();
    EXPECT_TRUE(board.process().waitForOutputCount("stops when its caller has gone", 2, 10000))
        << board.log();
    // No node may have been dropped while its caller was still on; the callers hang up only after
    // this check.
    EXPECT_EQ(count(board.log(), "not needed any more"), 0);
    onOne.close();
    onTwo.close();
    third.close();
    ASSERT_TRUE(board.process().waitForOutputCount("not needed any more", 2, 20000)) << board.log();
    // The log line comes before the state file is rewritten, so who is repeated until one node
    // entry is left.
    const RunResult who =
        whoShowing(board, [](const std::string& out) { return count(out, "\"node\": ") == 1; },
                   {"who", "--json"});
    EXPECT_EQ(count(who.out, "\"node\": "), 1) << who.out;
    EXPECT_FALSE(fileExists(board.dir() + "/NODE3.SCK"));
    EXPECT_TRUE(fileExists(board.dir() + "/NODE1.SCK"));

    // A bad change is refused and the board runs on as it was.
    writeFile(board.dir() + "/ZELKOR.TOML", toml + "oops = 1\n");
    // The added line lands in the [board] table, which ends the file, and is no setting that
    // zkboard knows.
    board.process().signal(SIGHUP);
    EXPECT_TRUE(board.process().waitForOutput("settings not reread: ZELKOR.TOML:", 10000))
        << board.log();
    Client still(board.port());
    EXPECT_TRUE(still.waitFor("Your name", 30000));
}

// SSH callers of a board: OpenSSH's client under tmux, on the port the
// board's gateway logged last.
class SshCallers {
  public:
    bool available() { return !findInPath("ssh").empty() && tmux_.available(); }
    // The pane outlives the client, so its last screen can be read.
    bool call(int port) {
        // With no known-hosts file and no strict checking, ssh takes a host key it has not seen
        // without asking, and batch mode keeps it from asking for a password. Afterwards the shell
        // prints a mark that ended() looks for and sleeps, which keeps the pane open.
        return tmux_.start(80, 25,
                           "env LANG=C.UTF-8 sh -c 'ssh -tt -o StrictHostKeyChecking=no "
                           "-o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -o BatchMode=yes "
                           "-p " +
                               std::to_string(port) +
                               " guest@127.0.0.1; echo CLIENT ENDED; exec sleep 300'");
    }
    bool see(const std::string& text) { return tmux_.waitFor(text, false, 20000); }
    // The client ended: the gateway closed the connection.
    bool ended() { return see("CLIENT ENDED"); }
    // Takes down the tmux server and the ssh client with it. The tests use a new SshCallers for
    // the next call.
    void hangUp() { tmux_.run({"kill-server"}); }
    std::string screen() { return tmux_.capture(false); }

  private:
    Tmux tmux_;
};

// The SSH port in the last "SSH : listening on" the board logged.
int lastSshPort(const std::string& out) {
    // Every gateway start may get another port, so the last line counts. atoi stops at the first
    // character that is no digit, and 0 means that no gateway has logged a port.
    const std::string mark = "SSH : listening on 127.0.0.1:";
    const size_t at = out.rfind(mark);
    return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + mark.size());
}

// zkboard's children named zkgate.
std::vector<int> gatewayPids(int boardPid) {
    // The kernel lists children by thread; the main thread's id equals the process id, so the pid
    // stands in the path twice. The name in comm ends with a newline, which the comparison
    // includes.
    std::vector<int> pids;
    std::stringstream children(readFile("/proc/" + std::to_string(boardPid) + "/task/" +
                                        std::to_string(boardPid) + "/children"));
    for (int pid; children >> pid;)
        if (readFile("/proc/" + std::to_string(pid) + "/comm") == "zkgate\n") pids.push_back(pid);
    return pids;
}

TEST(Zkboard, AKilledGatewayIsStartedAgainAndSighupGivesItNewSettings) {
    SshCallers ssh;
    if (!ssh.available()) GTEST_SKIP() << "ssh or tmux missing";
    // Two nodes: the second caller need not wait for the first one's node.
    RunningBoard board(2, "ssh = \"127.0.0.1:0\"\n");
    ASSERT_TRUE(board.start(2)) << board.log();
    ASSERT_TRUE(board.process().waitForOutput("SSH : listening on", 20000)) << board.log();
    // Asked only after the gateway has logged its port. A child that has not yet executed zkgate
    // would still carry its parent's name.
    const std::vector<int> first = gatewayPids(board.process().pid());
    // An ASSERT because first[0] is used for the kill below, and an empty list would make that
    // read invalid.
    ASSERT_EQ(first.size(), 1u) << board.log();

    ::kill(first[0], SIGKILL);
    ASSERT_TRUE(board.process().waitForOutput(
        "the SSH and web gateway ended (signal 9); starting it again", 20000))
        << board.log();
    ASSERT_TRUE(board.process().waitForOutputCount("SSH : listening on", 2, 20000)) << board.log();
    // The restarted gateway may listen on another port, so the port is read again from the log.
    ASSERT_TRUE(ssh.call(lastSshPort(board.process().out())));
    EXPECT_TRUE(ssh.see("Welcome to")) << ssh.screen() << board.log();
    ssh.hangUp();

    // Web callers turned on: SIGHUP starts a new gateway that has them.
    writeFile(board.dir() + "/ZELKOR.TOML",
              readFile(board.dir() + "/ZELKOR.TOML") + "web = \"127.0.0.1:0\"\n");
    // The web key was added at the end of the file, where the [board] table is still open, so it
    // joins the ssh key there.
    board.process().signal(SIGHUP);
    ASSERT_TRUE(
        board.process().waitForOutput("the SSH and web gateway starts again with the new settings"))
        << board.log();
    ASSERT_TRUE(board.process().waitForOutput("Web : listening on 127.0.0.1:", 20000))
        << board.log();
    ASSERT_TRUE(board.process().waitForOutputCount("SSH : listening on", 3, 20000)) << board.log();
    // The old gateway must be gone once the new one listens; two would mean it was left running.
    EXPECT_EQ(gatewayPids(board.process().pid()).size(), 1u);
    // The search starts at the reread message, so the telnet line from the board's own start does
    // not count.
    EXPECT_EQ(board.log().find("listening on telnet", board.log().find("settings reread")),
              std::string::npos)
        << "the telnet listener stays as it was\n"
        << board.log();
    SshCallers again;
    ASSERT_TRUE(again.call(lastSshPort(board.process().out())));
    EXPECT_TRUE(again.see("Welcome to")) << again.screen() << board.log();
}

TEST(Zkboard, AnSshCallerWhenEveryLineIsBusyHearsSoAndHoldsNoNode) {
    SshCallers ssh;
    if (!ssh.available()) GTEST_SKIP() << "ssh or tmux missing";
    RunningBoard board(1, "ssh = \"127.0.0.1:0\"\n");
    ASSERT_TRUE(board.start(1)) << board.log();
    ASSERT_TRUE(board.process().waitForOutput("SSH : listening on", 20000)) << board.log();
    const int sshPort = lastSshPort(board.process().out());

    // The telnet caller takes the board's only node before SSH calls, so the SSH caller has to
    // find every line busy.
    auto first = std::make_unique<Client>(board.port());
    ASSERT_TRUE(first->waitFor("Your name", 30000)) << first->text() << board.log();
    ASSERT_TRUE(ssh.call(sshPort));
    EXPECT_TRUE(board.process().waitForOutput("all lines busy: caller 127.0.0.1:", 20000))
        << board.log();
    EXPECT_TRUE(ssh.see(BUSY)) << ssh.screen() << board.log();
    EXPECT_TRUE(ssh.ended()) << ssh.screen();
    // The busy text must go to the SSH caller alone and not leak into the session that holds the
    // node.
    EXPECT_EQ(first->text().find(BUSY), std::string::npos);
    ssh.hangUp();

    // The node was the telnet caller's alone: once they go, SSH gets it.
    first->close();
    first.reset();
    SshCallers next;
    ASSERT_TRUE(next.call(sshPort));
    EXPECT_TRUE(next.see("Welcome to")) << next.screen() << board.log();
}

TEST(Zkboard, BadSettingsStopItWithAClearMessage) {
    RunningBoard board(1, "[board.events]\nnightly = \"x\"\n");
    ASSERT_TRUE(board.error().empty()) << board.error();
    // Run through zkboard() and not start(), since the supervisor is expected to end by itself and
    // its exit code is what counts.
    const RunResult r = board.zkboard({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("zkboard: ZELKOR.TOML:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\"nightly\" is not an error level"), std::string::npos) << r.err;
    // watch without a node number is a usage error and gives 2, although the settings are still
    // bad and would give 1.
    const RunResult usage = board.zkboard({"watch"});
    EXPECT_EQ(usage.exitCode, 2) << usage.err;
}

} // namespace
} // namespace zk::e2e
