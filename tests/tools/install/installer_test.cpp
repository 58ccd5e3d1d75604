// The installer's flow on a fake keyboard and clock, and its parts: the
// shaded messages, the marquees and their ticks, the fade, the report.
#include "tools/install/installer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/exit_chain.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_keyboard.h"
#include "tools/install/archive.h"
#include "tools/install/title_screen.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

// An attributed text back into its attributes.
std::vector<int> shadesOf(const std::string& attributed) {
    std::vector<int> out;
    // The attributes stand at the odd indexes, so a text of six letters gives six numbers.
    for (size_t i = 1; i < attributed.size(); i += 2)
        out.push_back(static_cast<uint8_t>(attributed[i]));
    return out;
}

// The shade depends on the distance to the nearer end: 8, 7, 15, 7, 8 for distances 0 to 4. In
// "abcdefg" the middle letter is 3 away from both ends and gets 7, while the two middle letters of
// "abcdef" are 2 away and get 15.
TEST(ShadedText, FromBothEndsTowardsTheMiddle) {
    struct Case {
        const char* text;
        std::vector<int> shades;
    };
    const Case cases[] = {
        {"abcdef", {8, 7, 15, 15, 7, 8}},
        {"abcdefg", {8, 7, 15, 7, 15, 7, 8}},
        {"a", {8}},
        {"ab", {8, 8}},
        {"", {}},
        {"abcdefghij", {8, 7, 15, 7, 8, 8, 7, 15, 7, 8}},
    };
    for (const Case& c : cases) {
        const std::string s = shadedText(c.text);
        EXPECT_EQ(plainText(s), c.text);
        EXPECT_EQ(shadesOf(s), c.shades) << c.text;
    }
}

TEST(InstallerConfig, MessagesAndPromptShadedTheRestAsTheDefaults) {
    const ConfigRecord c = installerConfigRecord("C:\\BBS\\", "Sam", "Board");
    const ConfigRecord d = defaultConfigRecord("C:\\BBS\\", "Sam", "Board");
    // The shading may change attributes but not wording: the plain text must equal the default's,
    // and the attributes must be those shadedText gives to that text.
    for (int m = MSG_WRONG_PASSWORD; m <= MSG_MORE_PROMPT; ++m) {
        EXPECT_EQ(plainText(c.builtInMessage(m)), plainText(d.builtInMessage(m)));
        EXPECT_EQ(c.builtInMessage(m), shadedText(plainText(d.builtInMessage(m))));
    }
    auto a = encodeConfigRecord(c);
    auto b = encodeConfigRecord(d);
    for (size_t i = 0; i < CONFIG_RECORD_SIZE; ++i) {
        // The message texts fill ten fields of 161 bytes at offsets 566 to 2175 and one more at
        // 3294 to 3454. Every byte outside these two ranges must equal the default record.
        const bool inMessages = (i >= 566 && i < 566 + 161 * 10) || (i >= 3294 && i < 3294 + 161);
        if (!inMessages) {
            EXPECT_EQ(a[i], b[i]) << "offset " << i;
        }
    }
}

TEST(InstallErrorReport, DiskFullAndTheRest) {
    // Error 101 has a text of its own, without number or address.
    EXPECT_EQ(installErrorReport(101, {19, 4}), "Zelkor`s Install reports\r\nDisk is full!");
    // The error number is printed in decimal, the two parts of the address in hexadecimal with at
    // least two digits behind a leading 0: 19 and 4 become 013h:04h.
    EXPECT_EQ(installErrorReport(5, {19, 4}),
              "Zelkor`s Install reports\r\nAn unknown error occurred! ( #5 at 013h:04h )");
    EXPECT_EQ(installErrorReport(203, {23, 0}),
              "Zelkor`s Install reports\r\nAn unknown error occurred! ( #203 at 017h:00h )");
}

TEST(Fade, EveryComponentReachesItsTargetInTheLastStep) {
    const auto target = VideoMemory::defaultPalette();
    // At step k a component shows its target less 63 - k, but not below 0. Bright components
    // therefore start first and all arrive together: a target of 63 shows 1 at step 1, one of 42
    // shows 1 at step 22, and one of 21 shows 20 at step 62.
    EXPECT_EQ(fadeStep(target, 0)[15].r, 0);
    EXPECT_EQ(fadeStep(target, 1)[15].r, 1); // 63 rises from the first step
    EXPECT_EQ(fadeStep(target, 21)[7].r, 0); // 42 waits until 63 - k < 42
    EXPECT_EQ(fadeStep(target, 22)[7].r, 1);
    EXPECT_EQ(fadeStep(target, 62)[8].r, 20);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(fadeStep(target, FADE_STEPS)[i].r, target[i].r);
        EXPECT_EQ(fadeStep(target, FADE_STEPS)[i].g, target[i].g);
        EXPECT_EQ(fadeStep(target, FADE_STEPS)[i].b, target[i].b);
    }
}

// Reads back the cells the marquee covers on the screen, so the tests see what was drawn and not
// the stored text.
std::string windowText(const VideoMemory& v, const MarqueeLine& m) {
    std::string s;
    for (int j = 0; j < m.width; ++j)
        s += static_cast<char>(v.charAt(m.column + j, m.row));
    return s;
}

TEST(Marquee, MovesEverySecondTickAndWrapsAround) {
    VideoMemory v;
    Marquees m;
    m.add({"ABCDE", 10, 7, 5, 1});
    m.draw(v);
    EXPECT_EQ(windowText(v, m.lines()[0]), "ABCDE");
    m.tick(v);
    EXPECT_EQ(windowText(v, m.lines()[0]), "ABCDE"); // the first tick only counts
    m.tick(v);
    EXPECT_EQ(windowText(v, m.lines()[0]), "BCDEA");
    // With the two ticks above this makes ten, or five moves, which is once round a text of five
    // letters.
    for (int i = 0; i < 8; ++i)
        m.tick(v);
    EXPECT_EQ(m.lines()[0].position, 1u); // past the end back to 1
    EXPECT_EQ(windowText(v, m.lines()[0]), "ABCDE");
    // A window wider than the text repeats it.
    Marquees wide;
    wide.add({"XY", 1, 1, 5, 1});
    wide.draw(v);
    EXPECT_EQ(windowText(v, wide.lines()[0]), "XYXYX");
}

TEST(Marquee, ShadesAcrossTheWindow) {
    VideoMemory v;
    Marquees m;
    m.add({std::string(30, 'x'), 7, 7, 30, 1});
    m.draw(v);
    const std::vector<int> want = {8, 7, 15, 7, 8};
    // Integer division splits the 30 cells into five bands of six: cells 0 to 5 give index 0, cell
    // 6 gives 1 and cell 29 gives 4.
    for (int j = 0; j < 30; ++j)
        EXPECT_EQ(v.attrAt(7 + j, 7), want[static_cast<size_t>(j * 5 / 30)]) << j;
}

TEST(TickingClock, AWaitRunsTheTicksThatFallIntoIt) {
    FakeClock base;
    TickingClock clock(base);
    int ticks = 0, shown = 0;
    // The first callback runs once per tick. How often the second one runs is left open; the test
    // asks just for one call or more.
    clock.start([&] { ++ticks; }, [&] { ++shown; });
    // A second holds 18 ticks (18.2 a second), so nine marquee steps.
    clock.pauseMs(1000);
    EXPECT_EQ(ticks, 18);
    EXPECT_GE(shown, 1);
    // The fake clock starts at 1000000 ms. Running ticks inside the wait must not lengthen it.
    EXPECT_EQ(base.monotonicMs() - 1'000'000, 1000); // the wait kept its own deadline
    // Time that passes without a wait is caught up at the next service.
    base.advanceMs(110);
    clock.service();
    EXPECT_EQ(ticks, 20);
    clock.stop();
    // After stop a wait still passes time but runs no ticks.
    clock.pauseMs(1000);
    EXPECT_EQ(ticks, 20);
}

// The whole flow on a fake keyboard: the archive of a small tree in the
// current directory, drive C on a temporary directory.
class InstallerFlow : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zk-installer-XXXXXX";
        dir = ::mkdtemp(tmpl);
        fs::create_directories(dir / "tree" / "MODULE");
        fs::create_directories(dir / "c");
        std::ofstream(dir / "tree" / "ZELKOR.DOC") << "The manual\r\n\f\r\nsecond page\r\n";
        std::ofstream(dir / "tree" / "MODULE" / "MAIN.ZKM") << "a module";
        ASSERT_EQ(
            buildArchive(distributionFiles((dir / "tree").string()), (dir / ARCHIVE_NAME).string()),
            "");
        // The installer looks for the archive by its bare name, so the test has to run inside dir.
        // The old directory is kept for TearDown.
        old = fs::current_path();
        fs::current_path(dir);
        DriveTable t;
        t.drives['C'] = (dir / "c").string();
        paths = DosPaths(t);
    }
    void TearDown() override {
        // Leave the directory before deleting it, or the process would be left in one that no
        // longer exists.
        fs::current_path(old);
        fs::remove_all(dir);
    }
    int run(const std::string& keys, std::span<const CheckFile> checks) {
        // All keys are typed ahead, so the string must hold an answer for every question in the
        // order the installer asks them.
        keyboard.type(keys);
        InstallerScreen screen{draw, window, uiKeys, ticking, ticking, [&] { shown(); }, false};
        Installer installer(screen, files, checks);
        int code = installer.run();
        // Copied out because the installer ends with this method, while the tests check the path
        // afterwards.
        boardPath = installer.boardPath();
        return code;
    }
    // Every row of the integrity window each time the screen was shown.
    void shown() {
        for (int r = 15; r <= 19; ++r) {
            std::string s;
            for (int c = 11; c <= 68; ++c)
                s += static_cast<char>(video.charAt(c, r));
            // A set keeps each different row once, from whichever showing it came, so a test can
            // find a line that was overwritten later. A blank row becomes an empty string, as npos
            // + 1 is 0.
            rows.insert(s.substr(0, s.find_last_not_of(' ') + 1));
        }
    }

    fs::path dir, old;
    DosPaths paths;
    FakeClock clock;
    // Wraps the fake clock, so waits through uiKeys also run the marquee ticks. The members below
    // refer to earlier ones, so their order matters.
    TickingClock ticking{clock};
    FileUtil files{paths, clock};
    VideoMemory video;
    ScreenDraw draw{video};
    TextWindow window{video};
    FakeKeyboard keyboard{clock};
    UiKeys uiKeys{keyboard, ticking};
    std::set<std::string> rows;
    std::string boardPath;
};

TEST_F(InstallerFlow, PathTypedInDosFormAndTheChecksListed) {
    // Taken from the source file, so the unpacked copy must match it to be listed as OK.
    const int32_t sum = fileChecksum((dir / "tree" / "MODULE" / "MAIN.ZKM").string());
    const CheckFile real[] = {{"MODULE\\MAIN.ZKM", sum}, {"GONE.EXE", 0}};
    // Name, board name kept, an empty path, a path refused with "n", the
    // same path typed again and confirmed with Enter, Esc in the viewer.
    ASSERT_EQ(run("Sam\r\r\rc:\\bbs\rnc:\\bbs\r\r\x1b", real), 0);
    EXPECT_EQ(boardPath, "C:\\BBS\\");
    const fs::path board = dir / "c" / "BBS";
    // The archive holds no file under ANSI or DEF, so these directories exist only if the
    // installer makes them itself.
    for (const char* d : {"ANSI", "DEF", "MODULE"})
        EXPECT_TRUE(fs::is_directory(board / d)) << d;
    EXPECT_TRUE(fs::exists(board / "ZELKOR.DOC"));
    std::ifstream in(board / "ZELKOR.CFG", std::ios::binary);
    std::array<uint8_t, CONFIG_RECORD_SIZE> bytes{};
    in.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
    // A short file must stop the test here, before a partly filled record is decoded.
    ASSERT_EQ(in.gcount(), static_cast<std::streamsize>(CONFIG_RECORD_SIZE));
    const ConfigRecord c = decodeConfigRecord(bytes);
    EXPECT_EQ(c.systemPath, "C:\\BBS\\");
    EXPECT_EQ(c.textPath, "C:\\BBS\\ANSI\\");
    EXPECT_EQ(c.definitionPath, "C:\\BBS\\DEF\\");
    EXPECT_EQ(c.modulePath, "C:\\BBS\\MODULE\\");
    EXPECT_EQ(c.sysopName, "Sam");
    // The bare Enter at the second question kept this default.
    EXPECT_EQ(c.boardName, "The Hollow BBS");
    // A dot per chunk read; a missing file is an error, and the run goes on.
    EXPECT_TRUE(rows.count("MODULE\\MAIN.ZKM. OK")) << *rows.begin();
    EXPECT_TRUE(rows.count("GONE.EXE Error!!!"));
}

TEST_F(InstallerFlow, AHostPathKeepsItsCase) {
    const std::string host = (dir / "c" / "MyBoard").string();
    // The path field is taken to hold 40 characters; a longer temporary path would make the test
    // fail for the wrong reason. Here it has 34.
    ASSERT_LE(host.size(), 40u);
    ASSERT_EQ(run("\r\r" + host + "\r\r\x1b", {}), 0);
    // The closing backslash is added to a host path as well, though its other separators stay as
    // typed.
    EXPECT_EQ(boardPath, host + "\\");
    EXPECT_TRUE(fs::is_directory(dir / "c" / "MyBoard" / "MODULE"));
    EXPECT_FALSE(fs::exists(dir / "c" / "MYBOARD"));
}

TEST_F(InstallerFlow, TheArchiveMissingEndsWithExitCodeOne) {
    fs::remove(dir / ARCHIVE_NAME);
    // No Esc at the end, unlike the other runs: the installer stops before it opens the viewer.
    ASSERT_EQ(run("Sam\r\rc:\\bbs\r\r", {}), 1);
    bool shownError = false;
    // Reads the screen as run left it, not the collected rows, so the message must still be
    // standing at the end.
    for (int r = 15; r <= 19; ++r) {
        std::string s;
        for (int c = 11; c <= 68; ++c)
            s += static_cast<char>(video.charAt(c, r));
        shownError = shownError || s.find("Error in ZKPRO205.ZK_ !!!") != std::string::npos;
    }
    EXPECT_TRUE(shownError);
    // The configuration must not appear when unpacking has failed.
    EXPECT_FALSE(fs::exists(dir / "c" / "BBS" / "ZELKOR.CFG"));
}

TEST_F(InstallerFlow, KeysEndingWhileAQuestionIsOpenStopTheInstallation) {
    // No keys are typed, and the callback reports at once that no more will come. The fixture's
    // uiKeys has no such callback, so the screen is put together here and not by run.
    UiKeys ending{keyboard, ticking, [] { return true; }};
    InstallerScreen screen{draw, window, ending, ticking, ticking, [] {}, false};
    Installer installer(screen, files, {});
    // The stop comes as an exception, not as an exit code, and before the board's directory is
    // made.
    EXPECT_THROW(installer.run(), InstallStopped);
    EXPECT_FALSE(fs::exists(dir / "c" / "BBS"));
}

} // namespace
} // namespace zk
