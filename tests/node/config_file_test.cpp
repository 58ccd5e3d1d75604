/*
 * Runs loading and saving of the board's configuration against real files in a temporary directory
 * that stands in for drive C. Tests encode a default record, sometimes damage its bytes, write it
 * to disk and load it through the fixture's drive table. They judge the derived values, the bytes
 * left on disk or the kind of stop: FatalStop for an unusable configuration, RuntimeFault for a
 * failing file operation.
 */
#include "node/config_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/stops.h"
#include "platform/dos_error.h"
#include "platform/exit_chain.h"
#include "tests/support/failing_file.h"
#include "tests/support/fake_clock.h"

namespace zk {
namespace {

class ConfigFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zk-cfg-XXXXXX";
        root = mkdtemp(tmpl);
        // C:\BBS\ZELKOR.CFG now resolves to BBS/ZELKOR.CFG under the temporary root, the file that
        // write() and read() open directly.
        table.drives['C'] = root;
        std::filesystem::create_directories(root + "/BBS");
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    void write(const std::string& bytes) {
        // The temporary stream truncates any earlier file and closes at the end of this statement,
        // so the bytes are written out before a load follows.
        std::ofstream(root + "/BBS/ZELKOR.CFG", std::ios::binary) << bytes;
    }
    std::string read() {
        std::ifstream in(root + "/BBS/ZELKOR.CFG", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static std::string bytesOf(const ConfigRecord& c) {
        auto b = encodeConfigRecord(c);
        return std::string(b.begin(), b.end());
    }
    std::string root;
    DriveTable table;
};

TEST_F(ConfigFileTest, LoadDerivesValuesAndSaveWritesExactlyOneRecord) {
    ConfigRecord c = defaultConfigRecord("C:\\BBS\\", "John Doe", "The Hollow BBS");
    std::string bytes = bytesOf(c);
    bytes[3600] = 'k'; // an unread byte
    write(bytes + "trailing junk");
    DosPaths paths(table);
    FakeClock clock;
    FileUtil files(paths, clock);
    ConfigState state;
    loadConfig(state, "C:\\BBS", 0, files);
    EXPECT_EQ(state.modemNameValue, "A Modem");
    EXPECT_EQ(state.modemSettingsValue, "1 2400 0");
    saveConfig(state, "C:\\BBS", files);
    EXPECT_EQ(read(), bytes); // the rest of a longer file is gone, unread bytes kept
}

TEST_F(ConfigFileTest, EmptySystemPathLooksAtTheRootOfTheDrive) {
    write(bytesOf(defaultConfigRecord("", "S", "B")));
    DosPaths paths(table);
    FakeClock clock;
    FileUtil files(paths, clock);
    ConfigState state;
    EXPECT_NO_THROW(loadConfig(state, "C:\\BBS", 1, files));
}

TEST_F(ConfigFileTest, FatalTexts) {
    DosPaths paths(table);
    FakeClock clock;
    FileUtil files(paths, clock);
    ConfigState state;
    auto textOf = [&] {
        try {
            loadConfig(state, "C:\\BBS", 1, files);
        } catch (const FatalStop& f) {
            return f.text;
        }
        return std::string("no stop");
    };
    // The three checks follow the file's growth: none yet, then one shorter than a record, then a
    // whole record whose system path has no directory behind it.
    EXPECT_EQ(textOf(), "No ZELKOR.CFG, run ZKConfig.EXE first !");
    write("short");
    EXPECT_EQ(textOf(), "ZELKOR.CFG is corrupted !");
    write(bytesOf(defaultConfigRecord("C:\\GONE\\", "S", "B")));
    EXPECT_EQ(textOf(), "C:\\GONE\\ doesn`t exist !");
}

TEST_F(ConfigFileTest, TextLongerThanItsFieldIsACorruptConfiguration) {
    DosPaths paths(table);
    FakeClock clock;
    FileUtil files(paths, clock);
    std::string good = bytesOf(defaultConfigRecord("C:\\BBS\\", "S", "B"));
    // Length byte offset, the stored length, whether the node starts.
    const struct {
        // Array entries are reached by stride: 2187 + 81 * 9 = 2916 is the tenth hotkey command.
        // At 81 bytes per entry, a length of 81 is one more than the 80 left after the length
        // byte.
        size_t at;
        uint8_t length;
        bool starts;
    } cases[] = {
        {0, 255, false},             // systemPath
        {0, 40, true},               // systemPath at capacity: C:\BBS\ and separators
        {287, 13, false},            // firstModule
        {2176, 2, false},            // expansionSeparator
        {2187 + 81 * 9, 81, false},  // the last hotkey command
        {3294, 161, false},          // msgMorePrompt
        {3458 + 13 * 10, 13, false}, // the last message module
        {3277, 255, true},           // an unread byte
    };
    for (const auto& c : cases) {
        std::string bytes = good;
        // Only the length byte changes and the record keeps its size, so a wrong file size cannot
        // be what stops the load.
        bytes[c.at] = static_cast<char>(c.length);
        // Seven characters of path plus 33 backslashes fill exactly the 40 bytes after the length
        // byte, so later fields keep their offsets and the path still names an existing directory.
        if (c.at == 0) bytes.replace(1, 40, "C:\\BBS\\" + std::string(33, '\\'));
        write(bytes);
        ConfigState state;
        std::string text = "started";
        try {
            loadConfig(state, "C:\\BBS", 1, files);
        } catch (const FatalStop& f) {
            text = f.text;
        }
        EXPECT_EQ(text, c.starts ? "started" : "ZELKOR.CFG is corrupted !")
            << "length " << int(c.length) << " at " << c.at;
    }
}

TEST_F(ConfigFileTest, ALockOrACloseThatFailsIsARunTimeError) {
    struct Case {
        const char* what;
        bool save;
        FailingFile::Call call;
        const char* where;
    };
    for (const Case& c : {Case{"save: lock", true, FailingFile::Lock, "locking "},
                          Case{"save: close", true, FailingFile::Close, "writing "},
                          Case{"load: lock", false, FailingFile::Lock, "locking "}}) {
        SCOPED_TRACE(c.what);
        write(bytesOf(defaultConfigRecord("C:\\BBS\\", "John Doe", "The Hollow BBS")));
        DosPaths paths(table);
        FakeClock clock;
        FileUtil files(paths, clock);
        ConfigState state;
        // This load uses the ordinary files: it fills the state that the save cases write, and the
        // failing files installed next affect only the call under test.
        loadConfig(state, "C:\\BBS", 0, files);
        files.makeFile = failingFiles(c.call, DOS_ACCESS_DENIED);
        try {
            if (c.save)
                saveConfig(state, "C:\\BBS", files);
            else
                loadConfig(state, "C:\\BBS", 0, files);
            ADD_FAILURE() << "no run-time error";
        } catch (const RuntimeFault& f) {
            EXPECT_EQ(f.number, DOS_ACCESS_DENIED);
            EXPECT_EQ(f.where, std::string(c.where) + "C:\\BBS\\ZELKOR.CFG");
        }
    }
}

} // namespace
} // namespace zk
