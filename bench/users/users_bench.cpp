// Identification and registration on a user file of 100,000 records,
// against the limit: reading the same file with one sequential read. Then
// NODES processes (200 unless given) identify known callers at the same
// moment, each doing what the identification icon does with the file
// (passwordless records marked, the name found, the name lists read): the
// p50 and p99 from the name to the next prompt, against one node alone.
//
//   users_bench [nodes]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "common/config_record.h"
#include "common/limit_record.h"
#include "common/strings.h"
#include "platform/clock.h"
#include "tests/support/fake_clock.h"
#include "users/user_session.h"

namespace {

using namespace zk;

// Valid name indices run from 0 to RECORDS - 1, so 99,999 is the last name in the file.
constexpr int RECORDS = 100'000;
// Odd, so medianMicros picks a true middle: sorted entry 15 of 31.
constexpr int RUNS = 31;

// Builds both the names written to the file and the ones looked up later, so the two sides match
// only while they share this function. Index 42 gives "User 000042".
std::string userName(int i) {
    return "User " + padLeft(intToStr(i), 6, '0');
}

// Ends the process with status 2 if the file can't be opened or is written short. Each later check
// has an exit status of its own, from 3 to 9, which tells which step failed.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::exit(2);
    std::fclose(f);
}

// Drops each message, so no log output is part of the measured times.
class NullLog final : public LogSink {
  public:
    void writeLog(std::string_view) override {}
};

double microsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

// The identification icon's work with the file for one caller.
void identifyAsTheIcon(UsersState& users, const UsersContext& ctx, const std::string& name) {
    // Marking comes before the lookup and only when the config asks for it, so the same call costs
    // more or less depending on that flag.
    if (ctx.config.markPasswordless) markPasswordlessUsersDeleted(ctx);
    users.currentUser.name = name;
    identifyUser(users, ctx, 1);
    applyNameLists(users, ctx);
}

// Latencies in microseconds of `nodes` processes identifying at once, each
// a known caller of its own, released together.
std::vector<double> nodesAtOnce(int nodes, const DosPaths& paths, const ConfigRecord& config) {
    int go[2], results[2];
    if (pipe(go) != 0 || pipe(results) != 0) std::exit(6);
    std::vector<pid_t> pids;
    for (int n = 0; n < nodes; ++n) {
        pid_t pid = fork();
        if (pid == 0) {
            // A read on go returns end of file only when no write end is left open, so each child
            // must close its inherited copy or none would be released.
            close(go[1]);
            close(results[0]);
            FakeClock clock;
            NullLog log;
            VariableStore store;
            UsersState users;
            UsersContext ctx{paths, config, clock, log, store};
            startUserSession(users, ctx, "kiwi");
            // 7919 shares no factor with 100,000, so different n below RECORDS give different
            // callers: 0 gives 13, 1 gives 7932, and 13 wraps from 102,960 to 2960.
            const std::string name = userName((n * 7919 + 13) % RECORDS);
            char c;
            // Every node waits here until the parent lets all go at once.
            (void)!read(go[0], &c, 1);
            // Taken after the release, so session setup and the wait on the pipe stay out of the
            // latency.
            const auto t0 = std::chrono::steady_clock::now();
            identifyAsTheIcon(users, ctx, name);
            const double us = microsSince(t0);
            if (users.isNewUser) _exit(7);
            (void)!write(results[1], &us, sizeof us);
            // _exit leaves without running the exit handlers or flushing the stdio buffers
            // inherited from the parent.
            _exit(0);
        }
        pids.push_back(pid);
    }
    close(go[0]);
    // Without this the parent would hold a write end itself, and the collecting loop below would
    // never see end of file.
    close(results[1]);
    close(go[1]); // all at once: every read returns
    std::vector<double> out;
    double us = 0;
    // Each result is 8 bytes, far below the size up to which pipe writes are atomic, so results
    // from different children don't mix. The loop ends once the last child has exited.
    while (read(results[0], &us, sizeof us) == static_cast<ssize_t>(sizeof us))
        out.push_back(us);
    close(results[0]);
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A child that did not find its name exits with 7 and sends no latency; it ends the whole
        // benchmark here rather than shrinking the sample.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(8);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Expects ascending input and takes the nearest entry without interpolating. With 200 values, p =
// 0.99 gives 197.01 + 0.5, so index 197; an empty vector gives 0.
double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    size_t i = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(i, sorted.size() - 1)];
}

} // namespace

int main(int argc, char** argv) {
    // Text that isn't a number reads as 0 and is raised to one node.
    const int nodes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    char tmpl[] = "/tmp/zk-users-bench-XXXXXX";
    const std::string root = mkdtemp(tmpl);
    const std::string usersPath = root + "/USERS.ZK";

    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(RECORDS) * USER_RECORD_SIZE);
    for (int i = 0; i < RECORDS; ++i) {
        UserRecord u;
        u.name = userName(i);
        // Matches the level of the member limit record written below.
        u.level = 10;
        u.terminal = 1;
        u.handle = "handle " + intToStr(i);
        u.password = "$Zplaceholder";
        auto b = encodeUserRecord(u);
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    writeFile(usersPath, bytes);
    LimitRecord guest;
    guest.level = 5;
    guest.timeAllowance = 10;
    guest.timePeriod = PERIOD_DAILY;
    // Copies the guest record, so the daily period carries over and only level and time allowance
    // differ.
    LimitRecord member = guest;
    member.level = 10;
    member.timeAllowance = 60;
    std::vector<uint8_t> limits;
    for (const auto& l : {guest, member}) {
        auto b = encodeLimitRecord(l);
        limits.insert(limits.end(), b.begin(), b.end());
    }
    writeFile(root + "/LIMITS.ZK", limits);

    DriveTable table;
    // Maps drive C to the temporary directory, so the DOS-style "C:\\" in the config leads to the
    // files just written.
    table.drives['C'] = root;
    DosPaths paths(table);
    ConfigRecord config = defaultConfigRecord("C:\\", "Sysop", "Bench");
    FakeClock clock;
    NullLog log;
    VariableStore store;
    UsersState users;
    UsersContext ctx{paths, config, clock, log, store};
    startUserSession(users, ctx, "kiwi");

    // The limit: open, one read of the whole file, close.
    std::vector<uint8_t> buffer(bytes.size() + USER_RECORD_SIZE * RUNS);
    const double sequential = zk::bench::medianMicros(RUNS, [&] {
        int fd = ::open(usersPath.c_str(), O_RDONLY);
        size_t got = 0;
        // One read may return fewer bytes than asked for, so it repeats until the whole file is
        // in.
        while (got < bytes.size()) {
            ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ::close(fd);
        if (got < bytes.size()) std::exit(3);
    });

    const std::string last = userName(RECORDS - 1);
    const double identify = zk::bench::medianMicros(RUNS, [&] {
        users.currentUser.name = last;
        identifyUser(users, ctx, 1);
        // Record numbers count from 1: index 99,999 must come back as record 100,000.
        if (users.isNewUser || users.currentUserRecord != RECORDS) std::exit(4);
    });

    int fresh = 0;
    const double registering = zk::bench::medianMicros(RUNS, [&] {
        // The counter gives each run a name not used before, so no run can find a newcomer from an
        // earlier one.
        users.currentUser.name = "Newcomer " + intToStr(fresh++);
        identifyUser(users, ctx, 1);
        if (!users.isNewUser) std::exit(5);
    });

    // Turned on only after the plain lookups are timed, and before nodesAtOnce, whose children
    // build their contexts from this config.
    config.markPasswordless = true;
    const double alone = zk::bench::medianMicros(RUNS, [&] {
        identifyAsTheIcon(users, ctx, userName(RECORDS / 2));
        if (users.isNewUser) std::exit(9);
    });
    const std::vector<double> together = nodesAtOnce(nodes, paths, config);

    std::printf("user file: %d records, %zu bytes\n", RECORDS, bytes.size());
    std::printf("one sequential read (the limit): %9.1f us\n", sequential);
    std::printf("identify the last name:          %9.1f us  ratio %.2f\n", identify,
                identify / sequential);
    std::printf("register a new name:             %9.1f us  ratio %.2f\n", registering,
                registering / sequential);
    std::printf("identification as the icon does it, one node alone: %9.1f us\n", alone);
    // Latencies are in microseconds, hence the division by 1000; the last element is the maximum
    // because nodesAtOnce returns them sorted.
    std::printf("%d nodes identifying at once: p50 %.1f ms, p99 %.1f ms, max %.1f ms "
                "(goal p99 <= 100 ms)\n",
                nodes, percentile(together, 0.5) / 1000, percentile(together, 0.99) / 1000,
                together.empty() ? 0.0 : together.back() / 1000);
    std::filesystem::remove_all(root);
    return 0;
}
