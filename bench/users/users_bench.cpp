// Identification and registration on a user file of 100,000 records,
// against the limit: reading the same file with one sequential read.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/config_record.h"
#include "common/limit_record.h"
#include "common/strings.h"
#include "platform/clock.h"
#include "tests/support/fake_clock.h"
#include "users/user_session.h"

namespace {

using namespace zk;

constexpr int RECORDS = 100'000;
constexpr int RUNS = 31;

std::string userName(int i) {
    return "User " + padLeft(intToStr(i), 6, '0');
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::exit(2);
    std::fclose(f);
}

// Median wall time of body in microseconds.
double medianMicros(const std::function<void()>& body) {
    std::vector<double> times;
    for (int i = 0; i < RUNS; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        body();
        auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

class NullLog final : public LogSink {
  public:
    void writeLog(std::string_view) override {}
};

} // namespace

int main() {
    char tmpl[] = "/tmp/zk-users-bench-XXXXXX";
    const std::string root = mkdtemp(tmpl);
    const std::string usersPath = root + "/USERS.ZK";

    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(RECORDS) * USER_RECORD_SIZE);
    for (int i = 0; i < RECORDS; ++i) {
        UserRecord u;
        u.name = userName(i);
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
    const double sequential = medianMicros([&] {
        int fd = ::open(usersPath.c_str(), O_RDONLY);
        size_t got = 0;
        while (got < bytes.size()) {
            ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ::close(fd);
        if (got < bytes.size()) std::exit(3);
    });

    const std::string last = userName(RECORDS - 1);
    const double identify = medianMicros([&] {
        users.currentUser.name = last;
        identifyUser(users, ctx, 1);
        if (users.isNewUser || users.currentUserRecord != RECORDS) std::exit(4);
    });

    int fresh = 0;
    const double registering = medianMicros([&] {
        users.currentUser.name = "Newcomer " + intToStr(fresh++);
        identifyUser(users, ctx, 1);
        if (!users.isNewUser) std::exit(5);
    });

    std::printf("user file: %d records, %zu bytes\n", RECORDS, bytes.size());
    std::printf("one sequential read (the limit): %9.1f us\n", sequential);
    std::printf("identify the last name:          %9.1f us  ratio %.2f\n", identify,
                identify / sequential);
    std::printf("register a new name:             %9.1f us  ratio %.2f\n", registering,
                registering / sequential);
    std::filesystem::remove_all(root);
    return 0;
}
