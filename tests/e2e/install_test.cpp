// The installer run on a pseudo-terminal as a sysop would run it: the
// answers typed, the tree and the configuration it leaves, the integrity
// check, a second installation over the first, a damaged archive, and a
// node started in the new board answering a telnet caller. The title
// screen and the viewer are also looked at under tmux.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/pty_screen.h"
#include "tests/e2e/tmux.h"

namespace zk::e2e {
namespace {

namespace fs = std::filesystem;

const char* ENTER = "\r";

std::string distDir() {
    return buildDirectory() + "/dist";
}

// The files of the distribution tree, named as the archive names them.
std::vector<std::string> distributionNames() {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(distDir())) {
        if (!e.is_regular_file()) continue;
        std::string rel = fs::relative(e.path(), distDir()).string();
        for (char& c : rel)
            if (c == '/') c = '\\';
        names.push_back(rel);
    }
    return names;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A directory with the archive in it (where the installer is started) and
// the root of drive C, under which the board is made.
class Install : public ::testing::Test {
  protected:
    void SetUp() override {
        makeDirs(archiveDir());
        makeDirs(root());
        fs::copy_file(buildDirectory() + "/bin/ZKPRO205.ZK_", archiveDir() + "/ZKPRO205.ZK_");
    }
    std::string archiveDir() const { return dir.path() + "/dist"; }
    std::string root() const { return dir.path() + "/c"; }
    std::string board(const std::string& rel = "") const {
        return root() + "/BBS" + (rel.empty() ? "" : "/" + rel);
    }
    std::map<std::string, std::string> env() const {
        // No true colour: the fade is skipped, and the screen shows at once.
        return {{"ZELKOR_DRIVE_C", root()}, {"TERM", "xterm-256color"}, {"COLORTERM", ""}};
    }
    std::unique_ptr<PtyScreen> start() {
        auto p = std::make_unique<PtyScreen>(binary("install"), archiveDir(), env());
        EXPECT_TRUE(p->started());
        return p;
    }
    // The three questions, the path confirmed at once.
    void answer(PtyScreen& s, const std::string& name, const std::string& path) {
        ASSERT_TRUE(s.waitFor("Enter your name:")) << s.text();
        s.type(name + ENTER);
        ASSERT_TRUE(s.waitFor("Enter BBS name:")) << s.text();
        s.type(ENTER);
        ASSERT_TRUE(s.waitFor("Enter BBS path:")) << s.text();
        s.type(path + ENTER);
        ASSERT_TRUE(s.waitFor("Are you sure ?(Y/n)")) << s.text();
        s.type(ENTER);
    }
    // Leaves the viewer; then the configuration editor runs and the
    // installer ends with its closing hint.
    int finish(PtyScreen& s) {
        EXPECT_TRUE(s.waitFor("Zelkor.DOC", 30000)) << s.text();
        s.type("\x1b");
        leaveConfigEditor(s);
        EXPECT_TRUE(s.waitFor("Start the board with: cd " + board(), 30000)) << s.text();
        return s.waitExit();
    }
    // The configuration editor the installer starts last, left without a
    // change: a full-screen editor with Esc, one that asks for fields one by
    // one with an empty answer; one that only prints its usage ends by
    // itself.
    static void leaveConfigEditor(PtyScreen& s) {
        const std::string hint = "Start the board with:";
        auto editorShown = [&] {
            return contains(s.row(1), "Zelkor configuration") ||
                   contains(s.text(), "Field to change (Enter ends):");
        };
        ASSERT_TRUE(s.waitUntil([&] { return contains(s.text(), hint) || editorShown(); }, 30000))
            << s.text();
        if (contains(s.text(), hint)) return;
        s.type(contains(s.row(1), "Zelkor configuration") ? "\x1b" : "\r");
    }
    bool seenRow(const PtyScreen& s, const std::string& part) const {
        for (const std::string& r : s.rowsSeen())
            if (contains(r, part)) return true;
        return false;
    }
    // A line of the listing: the name, a dot per chunk read, then the end;
    // or, for a large file, dots up to the window's frame (the line goes on
    // in the row below).
    bool seenListed(const PtyScreen& s, const std::string& name, const std::string& end) const {
        for (const std::string& r : s.rowsSeen()) {
            size_t at = r.find(name);
            if (at == std::string::npos) continue;
            at += name.size();
            const size_t dots = at;
            while (at < r.size() && r[at] == '.')
                ++at;
            if (r.compare(at, end.size(), end) == 0) return true;
            if (at > dots && at < r.size() && static_cast<uint8_t>(r[at]) >= 0x80) return true;
        }
        return false;
    }

    TempDir dir;
};

TEST_F(Install, TypedAnswersMakeTheBoardAndItsConfiguration) {
    auto s = start();
    ASSERT_TRUE(s->waitFor("Enter your name:")) << s->text();
    EXPECT_TRUE(contains(s->row(1), "Zelkor Installation Program"));
    EXPECT_TRUE(contains(s->text(), "P r o f e s s i o n a l"));
    EXPECT_TRUE(contains(s->row(20), "John Doe")) << "the proposed name";
    s->type(std::string("Sam Sysop") + ENTER);
    ASSERT_TRUE(s->waitFor("Enter BBS name:"));
    s->type(ENTER); // the proposed board name stays
    ASSERT_TRUE(s->waitFor("Enter BBS path:"));
    // An empty path asks again at once: the next key is typed into the field.
    s->type(ENTER);
    s->type("x");
    ASSERT_TRUE(s->waitUntil([&] { return contains(s->row(22), "Enter BBS path:x"); }))
        << s->text();
    EXPECT_FALSE(seenRow(*s, "Are you sure"));
    s->type("\x7f");
    s->type(std::string("c:\\bbs") + ENTER);
    ASSERT_TRUE(s->waitFor("Are you sure ?(Y/n)")) << s->text();
    EXPECT_TRUE(contains(s->text(), "Install on C:\\BBS"));
    EXPECT_FALSE(contains(s->text(), "Directory already exist"));
    // "n": the box goes and the path is asked again.
    s->type("n");
    ASSERT_TRUE(s->waitUntil([&] { return !contains(s->text(), "Are you sure"); })) << s->text();
    EXPECT_FALSE(fs::exists(board()));
    s->type(std::string("c:\\bbs") + ENTER);
    ASSERT_TRUE(s->waitFor("Are you sure ?(Y/n)")) << s->text();
    s->type(ENTER);
    EXPECT_EQ(finish(*s), 0) << s->text();

    // Unpacking and the integrity check, a line per file.
    const std::vector<std::string> names = distributionNames();
    ASSERT_FALSE(names.empty());
    for (const std::string& n : names) {
        EXPECT_TRUE(seenListed(*s, n, " OK")) << n;
        EXPECT_TRUE(seenListed(*s, "C:\\BBS\\" + n, "Done!")) << n;
        std::string rel = n;
        for (char& c : rel)
            if (c == '\\') c = '/';
        EXPECT_EQ(readFile(board(rel)), readFile(distDir() + "/" + rel)) << n;
    }
    EXPECT_FALSE(seenRow(*s, "Error!!!"));
    for (const char* d : {"ANSI", "DEF", "MODULE"})
        EXPECT_TRUE(fs::is_directory(board(d))) << d;
    EXPECT_TRUE(fs::status(board("zelkor")).permissions() != fs::perms::none &&
                (fs::status(board("zelkor")).permissions() & fs::perms::owner_exec) !=
                    fs::perms::none);

    // The default configuration at the offsets of the record.
    const std::string cfg = readFile(board("ZELKOR.CFG"));
    ASSERT_EQ(cfg.size(), 4277u);
    auto str = [](const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; };
    auto le32 = [](uint32_t v) {
        std::string b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return b;
    };
    // "abc..." with its shades, from both ends towards the middle.
    auto shaded = [](const std::string& t, const std::vector<int>& shades) {
        std::string out;
        for (size_t i = 0; i < t.size(); ++i) {
            out += t[i];
            out += static_cast<char>(shades[i]);
        }
        return std::string(1, static_cast<char>(out.size())) + out;
    };
    struct Field {
        size_t offset;
        std::string bytes;
    };
    const Field fields[] = {
        {0, str("C:\\BBS\\")},
        {41, str("C:\\BBS\\ANSI\\")},
        {82, str("C:\\BBS\\DEF\\")},
        {123, str("C:\\BBS\\MODULE\\")},
        {164, str("ATZ\r")},
        {245, str("ATA\r")},
        {266, str("ATH0=0\r")},
        {287, str("MAIN.ZKM")},
        {300, str("+(CJF)-NDD-PKVB")},
        {321, std::string("\x01\x00", 2) + le32(2400)},
        {327, str("Sam Sysop")},
        {368, str("The Hollow BBS")},
        {409, str("A Modem")},
        {450, le32(5) + le32(10) + std::string("\x03\x00", 2) + le32(2400)},
        {464, str("BAD.ZK")},
        {505, str("GOOD.ZK")},
        {546, le32(0) + le32(30)},
        {554, std::string("\x04\x00\x04\x00\x04\x00\x04\x00\x06\x00\x00\x01", 12)},
        {566, shaded("Wrong password!", {8, 7, 15, 7, 8, 7, 15, 7, 15, 7, 8, 7, 15, 7, 8})},
        {727, shaded("Access denied!!!", {8, 7, 15, 7, 8, 7, 15, 7, 7, 15, 7, 8, 7, 15, 7, 8})},
        {2176, str(" ")},
        {2178, le32(0) + le32(5) + "\x01"},
        {3288, le32(10) + std::string("\x01\x00", 2)},
        {3294, shaded("More? (Y/n/a)", {8, 7, 15, 7, 8, 7, 15, 7, 8, 7, 15, 7, 8})},
        {3455, std::string("\x02\x01\x00", 3)},
        {3458, std::string(11 * 13, '\0')},
    };
    for (const Field& f : fields)
        EXPECT_EQ(cfg.substr(f.offset, f.bytes.size()), f.bytes) << "offset " << f.offset;
    // Every other built-in message shaded the same way: its attributes are
    // 8, 7, 15, 7 from each end.
    for (size_t k = 2; k < 10; ++k) {
        const size_t at = 566 + 161 * k;
        const size_t pairs = static_cast<uint8_t>(cfg[at]) / 2;
        ASSERT_GE(pairs, 4u);
        for (size_t j = 0; j < 4; ++j) {
            const int want = std::vector<int>{8, 7, 15, 7}[j];
            EXPECT_EQ(static_cast<uint8_t>(cfg[at + 2 + 2 * j]), want) << "message " << k;
            EXPECT_EQ(static_cast<uint8_t>(cfg[at + 2 * pairs - 2 * j]), want) << "message " << k;
        }
    }
    // The twenty events and the hotkeys are empty.
    EXPECT_EQ(cfg.substr(2187, 810), std::string(810, '\0'));
    EXPECT_EQ(cfg.substr(2997, 280), std::string(280, '\0'));

    // A node started in the new board answers a telnet caller with the
    // sample board's first screen.
    RunOptions o;
    o.cwd = board();
    o.env = {{"ZELKOR_DRIVE_C", root()},
             {"ZELKOR_COM1", "telnet:127.0.0.1:0"},
             {"ZELKOR_CONSOLE", "headless"}};
    Process node(board("zelkor"), {}, o);
    ASSERT_TRUE(node.waitForOutput("Success !\n", 20000)) << node.out() << node.err();
    const int port = loggedTelnetPort(node.out());
    ASSERT_GT(port, 0) << node.out();
    Client caller(port);
    ASSERT_TRUE(caller.connected());
    EXPECT_TRUE(caller.waitFor("Your name", 20000)) << caller.text();
    caller.close();
    node.signal(SIGTERM);
    EXPECT_EQ(node.waitExit(20000), 0) << node.out();
}

TEST_F(Install, ASecondInstallationKeepsTheConfiguration) {
    makeDirs(board());
    std::string kept(4277, '\0');
    for (size_t i = 0; i < kept.size(); ++i)
        kept[i] = static_cast<char>(i * 13 + 5);
    writeFile(board("ZELKOR.CFG"), kept);
    writeFile(board("LIMITS.ZK"), "an old file, replaced");
    auto s = start();
    ASSERT_TRUE(s->waitFor("Enter your name:")) << s->text();
    s->type(ENTER);
    ASSERT_TRUE(s->waitFor("Enter BBS name:"));
    s->type(ENTER);
    ASSERT_TRUE(s->waitFor("Enter BBS path:"));
    s->type(board() + ENTER); // a host path is taken as it stands
    ASSERT_TRUE(s->waitFor("( Directory already exist )")) << s->text();
    s->type("y");
    EXPECT_EQ(finish(*s), 0) << s->text();
    EXPECT_EQ(readFile(board("ZELKOR.CFG")), kept);
    EXPECT_EQ(readFile(board("LIMITS.ZK")), readFile(distDir() + "/LIMITS.ZK"));
    EXPECT_TRUE(seenListed(*s, "LIMITS.ZK", " OK"));
}

TEST_F(Install, ADamagedArchiveUnpacksNothing) {
    const std::string archive = archiveDir() + "/ZKPRO205.ZK_";
    std::string bytes = readFile(archive);
    bytes.resize(bytes.size() - 10); // the last file cut short
    writeFile(archive, bytes);
    auto s = start();
    answer(*s, "Sam Sysop", "c:\\bbs");
    ASSERT_TRUE(s->waitFor("Error in ZKPRO205.ZK_ !!!", 30000)) << s->text();
    EXPECT_EQ(s->waitExit(), 1);
    // Nothing was unpacked and no configuration written.
    for (const auto& e : fs::recursive_directory_iterator(board()))
        EXPECT_TRUE(e.is_directory()) << e.path();
    EXPECT_FALSE(fs::exists(board("ZELKOR.CFG")));
}

TEST_F(Install, AFileThatCannotBeWrittenEndsWithTheRunTimeReport) {
    // A directory where the archive puts a file: creating it is refused.
    makeDirs(board("LIMITS.ZK"));
    auto s = start();
    answer(*s, "Sam Sysop", "c:\\bbs");
    EXPECT_EQ(s->waitExit(30000), 5) << s->text();
    // The report at the top of the cleared screen (the terminal may since
    // have scrolled it up by the line the program ends on).
    EXPECT_TRUE(seenRow(*s, "Zelkor`s Install reports")) << s->text();
    EXPECT_TRUE(seenRow(*s, "An unknown error occurred! ( #5 at 013h:")) << s->text();
    EXPECT_TRUE(seenRow(*s, "creating C:\\BBS\\LIMITS.ZK")) << s->text();
    EXPECT_FALSE(fs::exists(board("ZELKOR.CFG")));
}

TEST_F(Install, TheViewerFindsScansAndPages) {
    auto s = start();
    answer(*s, "Sam Sysop", "c:\\bbs");
    ASSERT_TRUE(s->waitFor("Zelkor.DOC", 30000)) << s->text();
    EXPECT_TRUE(contains(s->row(1), "Find word  Scan exact word  Search Again"));
    // Find: any case; the line found is the top line, highlighted in blue.
    s->type("f");
    ASSERT_TRUE(s->waitFor("Find:")) << s->text();
    s->type(std::string("modem") + ENTER);
    ASSERT_TRUE(s->waitUntil([&] {
        const std::string top = s->row(2);
        std::string upper = top;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return contains(upper, "MODEM") && s->background(1, 2) == 4; // ANSI blue
    })) << s->text();
    const std::string first = s->row(2);
    // Again: the next line with the word, below the top line.
    s->type("a");
    ASSERT_TRUE(s->waitUntil([&] { return s->row(2) != first; })) << s->text();
    // Scan is exact: nothing holds "zzqq", and the bar says so.
    s->type("s");
    ASSERT_TRUE(s->waitFor("Scan:")) << s->text();
    s->type(std::string("zzqq") + ENTER);
    ASSERT_TRUE(s->waitFor("Not found!!!")) << s->text();
    // Home goes back to the first page; the form feeds of the file are not shown.
    s->type("\x1b[H");
    ASSERT_TRUE(s->waitUntil([&] { return contains(s->row(3), "Z E L K O R"); })) << s->text();
    EXPECT_FALSE(seenRow(*s, "\f"));
    s->type("\x1b");
    leaveConfigEditor(*s);
    EXPECT_TRUE(s->waitFor("Start the board with:", 30000)) << s->text();
    EXPECT_EQ(s->waitExit(), 0);
}

TEST(InstallUnderTmux, TitleScreenUnpackingAndTheViewer) {
    Tmux tmux;
    if (!tmux.available()) GTEST_SKIP() << "tmux not installed";
    TempDir dir;
    makeDirs(dir.path() + "/c");
    fs::copy_file(buildDirectory() + "/bin/ZKPRO205.ZK_", dir.path() + "/ZKPRO205.ZK_");
    ASSERT_TRUE(tmux.start(80, 25,
                           "cd " + dir.path() + " && env ZELKOR_DRIVE_C=" + dir.path() +
                               "/c COLORTERM=truecolor " + binary("install") + "; echo status=$?"));
    ASSERT_TRUE(tmux.waitFor("Basic Definitions", false, 15000)) << tmux.capture(false);
    const std::string screen = tmux.capture(false);
    EXPECT_TRUE(contains(screen, "Zelkor Installation Program"));
    EXPECT_TRUE(contains(screen, "The Zelkor developers & their first sysops"));
    EXPECT_TRUE(contains(screen, "TM"));
    // The marquees move on by themselves.
    auto marqueeRow = [&] {
        std::string s = tmux.capture(false);
        size_t line = 0;
        for (int i = 0; i < 6; ++i)
            line = s.find('\n', line) + 1;
        return s.substr(line, s.find('\n', line) - line);
    };
    const std::string before = marqueeRow();
    EXPECT_TRUE(Tmux::waitUntil([&] { return marqueeRow() != before; }, 5000)) << before;
    // After the fade the colours are the PC's own again: true colour is
    // sent only while the palette is changed.
    EXPECT_TRUE(Tmux::waitUntil(
        [&] {
            return !contains(tmux.capture(true), "38;2;") && !contains(tmux.capture(true), "48;2;");
        },
        10000))
        << tmux.capture(true);

    auto keys = [&](const std::string& k) { tmux.run({"send-keys", "-t", "zk", "-l", k}); };
    auto key = [&](const std::string& k) { tmux.run({"send-keys", "-t", "zk", k}); };
    key("Enter");
    key("Enter");
    keys("c:\\bbs");
    key("Enter");
    ASSERT_TRUE(tmux.waitFor("Are you sure ?(Y/n)", false, 10000)) << tmux.capture(false);
    EXPECT_TRUE(contains(tmux.capture(false), "Install on C:\\BBS"));
    keys("y");
    ASSERT_TRUE(tmux.waitFor("Zelkor.DOC", false, 30000)) << tmux.capture(false);
    // The viewer's title bar (its "/" marks not shown) and the first page.
    const std::string viewer = tmux.capture(false);
    EXPECT_TRUE(contains(viewer, "Find word  Scan exact word  Search Again")) << viewer;
    EXPECT_TRUE(contains(viewer, "The Sysop's Manual")) << viewer;
    key("PageDown");
    ASSERT_TRUE(
        tmux.waitUntil([&] { return !contains(tmux.capture(false), "The Sysop's Manual"); }, 10000))
        << tmux.capture(false);
    key("Escape");
    // The configuration editor is left without a change (see leaveConfigEditor).
    ASSERT_TRUE(Tmux::waitUntil(
        [&] {
            const std::string pane = tmux.capture(false);
            return contains(pane, "status=0") || contains(pane, "Zelkor configuration") ||
                   contains(pane, "Field to change (Enter ends):");
        },
        30000))
        << tmux.capture(false);
    const std::string pane = tmux.capture(false);
    if (contains(pane, "Zelkor configuration"))
        key("Escape");
    else if (!contains(pane, "status=0"))
        key("Enter");
    EXPECT_TRUE(tmux.waitFor("status=0", false, 30000)) << tmux.capture(false);
    EXPECT_TRUE(contains(tmux.capture(false), "Start the board with: cd " + dir.path() + "/c/BBS"))
        << tmux.capture(false);
    EXPECT_TRUE(fileExists(dir.path() + "/c/BBS/ZELKOR.CFG"));
}

} // namespace
} // namespace zk::e2e
