/*
 * Gives each test a small board of its own: a scratch directory that drive C: points to, limits
 * for five levels, a fixed clock and the state of one node. The constructor writes only LIMITS.ZK;
 * a test writes the users it needs, calls startSession and then identify, and looks at the file
 * through readUsers or at the macro values through slot. The order matters because identifying
 * works on the user file as it stands at that moment.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/config_record.h"
#include "common/limit_record.h"
#include "common/log_sink.h"
#include "common/user_record.h"
#include "platform/clock.h"
#include "platform/dos_path.h"
#include "script/variable_store.h"
#include "tests/support/fake_clock.h"
#include "users/user_session.h"
#include "users/users_state.h"

namespace zk::test {

inline LimitRecord limitRecord(int32_t level, int32_t minutes, uint8_t timePeriod, int32_t kb,
                               uint8_t kbPeriod, std::string name) {
    LimitRecord l;
    l.level = level;
    l.timeAllowance = minutes;
    l.timePeriod = timePeriod;
    l.kbAllowance = kb;
    l.kbPeriod = kbPeriod;
    l.levelName = std::move(name);
    return l;
}

// The record has no password. Its image is encoded from the finished fields, so a test that
// changes a field afterwards encodes it again.
inline UserRecord userRecord(std::string name, int32_t level) {
    UserRecord u;
    u.name = std::move(name);
    u.level = level;
    u.terminal = 1;
    u.image = encodeUserRecord(u);
    return u;
}

// A board in a scratch directory (drive C:), its configuration with the
// installer's defaults, a fake clock and the node's user state.
class BoardTest : public ::testing::Test {
  protected:
    BoardTest() {
        // mkdtemp writes the directory's name over the X's, so the template must be an array that
        // can be changed.
        char tmpl[] = "/tmp/zk-users-XXXXXX";
        root = mkdtemp(tmpl);
        table.drives['C'] = root;
        // Built after drive C is in the table, so that C: names lead to the scratch directory.
        paths = DosPaths(table);
        config = defaultConfigRecord("C:\\", "John Doe", "The Hollow BBS");
        writeLimits({limitRecord(5, 10, PERIOD_DAILY, 100, PERIOD_DAILY, "Guest"),
                     limitRecord(10, 60, PERIOD_DAILY, 500, PERIOD_DAILY, "New user"),
                     limitRecord(30, 45, PERIOD_DAILY, 900, PERIOD_DAILY, "Preferred"),
                     limitRecord(0, 0, PERIOD_DAILY, 0, PERIOD_DAILY, "Refused"),
                     limitRecord(100, 999, PERIOD_NEVER, 9999, PERIOD_NEVER, "Sysop")});
    }
    // A symbolic link that a test leaves behind is removed itself, not what it points to.
    ~BoardTest() override { std::filesystem::remove_all(root); }

    std::string hostFile(const std::string& name) const { return root + "/" + name; }
    // A file that does not exist reads as an empty string.
    std::string fileBytes(const std::string& name) const {
        std::ifstream in(hostFile(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void writeBytes(const std::string& name, const std::string& bytes) const {
        std::ofstream out(hostFile(name), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    void writeLimits(const std::vector<LimitRecord>& records) const {
        std::string bytes;
        for (const auto& r : records) {
            auto b = encodeLimitRecord(r);
            bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
        }
        writeBytes("LIMITS.ZK", bytes);
    }
    static std::string recordBytes(const UserRecord& u) {
        auto b = encodeUserRecord(u);
        return std::string(reinterpret_cast<const char*>(b.data()), b.size());
    }
    void writeUsers(const std::vector<UserRecord>& records) const {
        std::string bytes;
        for (const auto& r : records)
            bytes += recordBytes(r);
        writeBytes("USERS.ZK", bytes);
    }
    std::vector<UserRecord> readUsers() const {
        std::string bytes = fileBytes("USERS.ZK");
        std::vector<UserRecord> out;
        // Only whole records are decoded: 750 bytes give two, and the last 100 are left out.
        for (size_t at = 0; at + USER_RECORD_SIZE <= bytes.size(); at += USER_RECORD_SIZE)
            out.push_back(decodeUserRecord(std::span<const uint8_t, USER_RECORD_SIZE>(
                reinterpret_cast<const uint8_t*>(bytes.data() + at), USER_RECORD_SIZE)));
        return out;
    }
    // A session begun as the node begins one, with the guest's limits.
    void startSession();
    // Types name into the record and identifies, as the icon does.
    void identify(const std::string& name, uint8_t emulation = 1);
    std::string slot(BuiltIn code) const { return slotText(store, code); }

    std::string root;
    DriveTable table;
    DosPaths paths;
    ConfigRecord config;
    FakeClock clock{DateTime{2026, 3, 5, 4, 9, 30, 0, 0}}; // Thursday 5 March 2026
    RecordingLog log;
    VariableStore store;
    UsersState users;
    // Refers to the members above, so changes made to config later, in the constructor or in a
    // test, are seen by the code under test.
    UsersContext ctx{paths, config, clock, log, store};
};

inline void BoardTest::startSession() {
    startUserSession(users, ctx, "kiwi");
}

inline void BoardTest::identify(const std::string& name, uint8_t emulation) {
    users.currentUser.name = name;
    identifyUser(users, ctx, emulation);
}

} // namespace zk::test
