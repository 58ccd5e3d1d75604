#pragma once

// The demo board as scripts/make-board makes it, run through the engine as
// a node runs a session: the icon handlers and the user data icon over a
// fake port (the caller), a fake local keyboard and the fake clock, the
// board's own ZELKOR.CFG and drive table, its user file and limits.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/config_record.h"
#include "common/node_record.h"
#include "common/user_record.h"
#include "icons/icon_display.h"
#include "icons/user_data_icon.h"
#include "platform/host_settings.h"
#include "script/loaders.h"
#include "tests/support/fake_port.h"
#include "tests/support/session_rig.h"
#include "users/user_session.h"
#include "users/users_state.h"

namespace zk::test {

namespace fs = std::filesystem;

inline std::string fileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs scripts/make-board with args (tools from buildDir, never building);
// its exit status, and what it printed in output.
inline int runMakeBoard(const std::string& args, std::string* output = nullptr,
                        const std::string& buildDir = ZK_TOOLS_BUILD_DIR) {
    char tmpl[] = "/tmp/zk-make-board-XXXXXX";
    int fd = ::mkstemp(tmpl);
    if (fd >= 0) ::close(fd);
    std::string cmd = "ZK_BUILD_DIR='" + buildDir + "' '" + std::string(ZK_MAKE_BOARD) + "' " +
                      args + " >'" + tmpl + "' 2>&1 </dev/null";
    int status = std::system(cmd.c_str());
    if (output) *output = fileText(tmpl);
    fs::remove(tmpl);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int makeBoard(const fs::path& dir, std::string* output = nullptr) {
    return runMakeBoard("--no-build '" + dir.string() + "'", output);
}

// The parts of the node the icons meet: the session clock's minutes (the
// caller's timeLeft), the script for built-in messages, message modules.
struct BoardHooks final : EngineHooks {
    UserRecord* user = nullptr;

    int32_t minutesLeft() override { return user->timeLeft; }
};

struct BoardScriptHost final : ScriptHost {
    FakePort* port = nullptr;
    Console* console = nullptr;
    bool inputWaiting() override { return !port->input.empty(); }
    CursorPosition localCursor() override {
        return {console->cursorColumn(), console->cursorRow()};
    }
    std::string programDirectory() override { return "C:\\"; }
};

// What the caller had on the screen after a display icon ran.
struct SeenScreen {
    std::string module;
    int icon = 0;
    std::vector<std::string> rows; // 1..25 at [0..24], trailing blanks cut
    std::string text() const {
        std::string s;
        for (const auto& r : rows)
            s += r + "\n";
        return s;
    }
};

class BoardHarness : public ::testing::Test,
                     protected EngineParts,
                     protected IconRig<BoardHooks, BoardScriptHost> {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zk-board-XXXXXX";
        tmp = ::mkdtemp(tmpl);
        board = tmp / "BBS";
        std::string out;
        ASSERT_EQ(makeBoard(board, &out), 0) << out;
        loadBoard();
        // The node runs in the board's directory: the drop files go there,
        // and the menu's doors are named from there.
        programs.startDir = board.string();
        before = fs::current_path();
        fs::current_path(board);
    }
    void TearDown() override {
        fs::current_path(before);
        fs::remove_all(tmp);
    }

    // The board's configuration and drive table, as a node started in the
    // board's directory reads them.
    fs::path before; // the test's own directory, back at the end

    void loadBoard() {
        std::string bytes = fileText(board / "ZELKOR.CFG");
        ASSERT_EQ(bytes.size(), CONFIG_RECORD_SIZE);
        config = decodeConfigRecord(std::span<const uint8_t, CONFIG_RECORD_SIZE>(
            reinterpret_cast<const uint8_t*>(bytes.data()), CONFIG_RECORD_SIZE));
        SettingsResult s = loadHostSettings(board.string());
        ASSERT_EQ(s.error, "");
        paths = DosPaths(s.settings.drives);
        sysopPassword = s.settings.sysopPassword;
        // A node runs in the board's directory: the file icons start there.
        fileIcons.workingDirectory = board.string();
    }

    // One call: the caller's keys are typed ahead, the session runs from
    // the first module until its flow ends, and the caller's record is
    // saved and let go as the end of a session does.
    void call(const std::string& keys) {
        port.setCarrier(true);
        port.input.clear();
        port.pushInput(keys);
        seen.clear();
        log.lines.clear();
        output.ioMode = IO_REMOTE | IO_LOCAL;
        output.watchCarrier(true);
        output.startCall();
        output.lastWarnedMinutes = -1;
        keyState.idleHangUp = 0;
        userDataHost.newCall();
        console.resetConsole();
        loadBoardValues(store, config);
        loadConfigValues(store, config, 1);
        loadEmulationValue(store, 1);
        startUserSession(users, usersCtx, sysopPassword);
        flow.prepareSession("C:\\NODE.1");
        flow.loader().enterModuleByName(config.firstModule);
        state.currentIcon = 1;
        flow.runFlow();
        if (!users.currentUser.name.empty())
            endUserSession(users, usersCtx, userDataHost.eventTaken);
    }

    // The first screen seen with text on it; fails when none was.
    SeenScreen screenWith(const std::string& text) {
        for (const auto& s : seen)
            if (s.text().find(text) != std::string::npos) return s;
        ADD_FAILURE() << "no screen showed \"" << text << "\"";
        return {};
    }
    bool anyScreenWith(const std::string& text) const {
        for (const auto& s : seen)
            if (s.text().find(text) != std::string::npos) return true;
        return false;
    }
    std::string screenNow() const { return snapshot("", 0).text(); }
    bool logged(const std::string& line) const {
        return std::find(log.lines.begin(), log.lines.end(), line) != log.lines.end();
    }
    std::vector<UserRecord> users_() const {
        std::string bytes = fileText(board / "USERS.ZK");
        std::vector<UserRecord> out;
        for (size_t at = 0; at + USER_RECORD_SIZE <= bytes.size(); at += USER_RECORD_SIZE)
            out.push_back(decodeUserRecord(std::span<const uint8_t, USER_RECORD_SIZE>(
                reinterpret_cast<const uint8_t*>(bytes.data() + at), USER_RECORD_SIZE)));
        return out;
    }

    SeenScreen snapshot(const std::string& module, int icon) const {
        SeenScreen s{module, icon, {}};
        for (int y = 1; y <= VideoMemory::ROWS; ++y)
            s.rows.push_back(screenRow(y));
        return s;
    }

    fs::path tmp, board;
    std::string sysopPassword; // the board's own, from its ZELKOR.TOML
    std::vector<SeenScreen> seen;

    // Five minutes without a key end a call that waits for more than the
    // test typed (the fake clock makes them pass at once).
    BoardHarness() : IconRig(*this, DateTime{2026, 12, 21, 1, 20, 15, 0, 0}, 300) {
        hooks.user = &users.currentUser;
        scriptHost.port = &port;
        scriptHost.console = &console;
        // Every display icon leaves what it showed for the test to look at.
        flow.setHandler(ICON_DISPLAY, [this](int n) {
            uint16_t next = runDisplayIcon(handlers.context, n);
            seen.push_back(snapshot(state.currentModuleName, n));
            return next;
        });
    }
};

// Keys as the caller's terminal sends them.
inline const std::string DOWN = "\x1b[B";
inline const std::string UP = "\x1b[A";

} // namespace zk::test
