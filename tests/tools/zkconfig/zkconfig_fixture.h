/*
 * Gives each test a private directory that stands for drive C: and holds a configuration file, and
 * builds the screen, clock, keyboard and editor objects on top of it. A test writes limits or
 * users through the helpers, which encode records one after another as the files hold them, and
 * queues its keys before it runs the editor. When the queue runs dry, the key callback copies the
 * screen once into a string, which a test can search afterwards. The directory goes with the
 * fixture object.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/config_record.h"
#include "common/files.h"
#include "common/limit_record.h"
#include "common/user_record.h"
#include "platform/dos_path.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_keyboard.h"
#include "tools/zkconfig/config_editor.h"
#include "ui/ui_keys.h"

namespace zk::test {

// A board in a scratch directory (drive C:, system directory C:\), its
// configuration and limits, and the editor on a screen whose keys are
// pressed by the test (and end as Esc once used).
class EditorTest : public ::testing::Test {
  protected:
    EditorTest() {
        char tmpl[] = "/tmp/zk-zkconfig-XXXXXX";
        // mkdtemp writes the chosen name into its argument, so the template has to be a writable
        // array and not a string literal.
        root = mkdtemp(tmpl);
        DriveTable table;
        table.drives['C'] = root;
        paths = DosPaths(table);
        config = defaultConfigRecord("C:\\", "John Doe", "The Hollow BBS");
        writeBytes("ZELKOR.CFG", encodeConfigRecord(config));
    }
    ~EditorTest() override { std::filesystem::remove_all(root); }

    std::string host(const std::string& name) const { return root + "/" + name; }
    template <class B> void writeBytes(const std::string& name, const B& bytes) {
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement and can be read as soon as the call returns. An existing file is replaced
        // whole.
        std::ofstream(host(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    std::string readBytes(const std::string& name) const {
        std::ifstream in(host(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static LimitRecord level(int32_t n, const std::string& name) {
        LimitRecord l;
        l.level = n;
        l.timeAllowance = 30;
        l.timePeriod = PERIOD_DAILY;
        l.kbAllowance = 100;
        l.kbPeriod = PERIOD_WEEKLY;
        l.levelName = name;
        // The image is encoded from the fields above and so must come last. A test that changes a
        // field afterwards leaves the image with the old value.
        l.image = encodeLimitRecord(l);
        return l;
    }
    void writeLimits(const std::vector<LimitRecord>& levels) {
        std::string bytes;
        for (const LimitRecord& l : levels) {
            auto b = encodeLimitRecord(l);
            bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
        }
        writeBytes("LIMITS.ZK", bytes);
    }
    static UserRecord user(const std::string& name, int32_t lvl) {
        UserRecord u;
        u.name = name;
        u.level = lvl;
        u.terminal = 1;
        u.image = encodeUserRecord(u);
        return u;
    }
    void writeUsers(const std::vector<UserRecord>& users) {
        std::string bytes;
        for (const UserRecord& u : users) {
            auto b = encodeUserRecord(u);
            bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
        }
        writeBytes("USERS.ZK", bytes);
    }

    // Keys as tmux would name them.
    void press(const std::vector<KeyCode>& keys) {
        for (KeyCode k : keys)
            keyboard.press(k);
    }
    void type(const std::string& text) { keyboard.type(text); }
    std::string screenRow(int row) const {
        std::string s;
        // Screen columns and rows count from 1, so the last column is included.
        for (int c = 1; c <= VideoMemory::COLUMNS; ++c)
            s += static_cast<char>(video.charAt(c, row));
        return s;
    }
    // The screen when the test's keys were used up.
    std::string atEnd;

    std::string root;
    DosPaths paths;
    ConfigRecord config;
    // Members are built in the order they are declared, and each initializer below uses objects
    // above it: draw needs video, keyboard needs clock, keys needs both, and screen needs draw,
    // keys and files. Keep that order when adding one.
    VideoMemory video;
    ScreenDraw draw{video};
    FakeClock clock;
    FakeKeyboard keyboard{clock};
    // While keys remain queued this answers false. The first call with none left saves the screen,
    // and later calls find atEnd filled and keep that first picture.
    UiKeys keys{keyboard, clock, [this] {
                    if (keyboard.keyPressed()) return false;
                    if (atEnd.empty())
                        for (int r = 1; r <= VideoMemory::ROWS; ++r)
                            atEnd += screenRow(r) + "\n";
                    return true;
                }};
    FileUtil files{paths, clock};
    EditorScreen screen{draw, keys, files};
};

constexpr KeyCode K_UP{0, scan::UP}, K_DOWN{0, scan::DOWN}, K_ENTER{13, scan::ENTER},
    K_ESC{27, scan::ESCAPE}, K_INS{0, scan::INSERT}, K_DEL{0, scan::DELETE}, K_F10{0, scan::F10},
    K_CTRL_DOWN{0, 0x91}, K_CTRL_UP{0, 0x8D}, K_RIGHT{0, scan::RIGHT};

} // namespace zk::test
