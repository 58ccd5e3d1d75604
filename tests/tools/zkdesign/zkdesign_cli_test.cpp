// The designer's command line, run as the sysop and the build run it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/config_record.h"
#include "tools/zkdesign/packing.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

// Each test works in a new directory with its own copy of the fixture sources under src, so it may
// compile, edit and overwrite there without changing the originals or disturbing another test.
// Commands start in that directory, which is why their paths are relative.
class ZkDesignCli : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zk-zkdesign-XXXXXX";
        dir = ::mkdtemp(tmpl);
        fs::copy(ZK_ENGINE_FIXTURE_SOURCES, dir / "src");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs zkdesign in dir with args (already quoted); exit code, output.
    int run(const std::string& args, std::string* out = nullptr, const std::string& env = "") {
        // Bounded: an editor or a prompt that waits can never hang the test.
        std::string cmd = "cd '" + dir.string() + "' && " + env +
                          " timeout 60 '" ZKDESIGN_BIN "' " + args + " > out.txt 2>&1 < /dev/null";
        // The env text stands before timeout, so the shell sets it for timeout and zkdesign
        // inherits it. An overrun gives timeout's own exit code 124, which no test expects, and a
        // shell ended by a signal gives -1. Each run overwrites out.txt, so the output has to be
        // fetched in the same call.
        int status = std::system(cmd.c_str());
        if (out) *out = text(dir / "out.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string text(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir;
};

TEST_F(ZkDesignCli, CompileDecompileCompileIsByteIdenticalForEveryFixture) {
    for (const auto& e : fs::directory_iterator(dir / "src")) {
        if (e.path().extension() != ".zks") continue;
        std::string stem = e.path().stem().string();
        ASSERT_EQ(run("compile src/" + stem + ".zks -o " + stem + ".ZKM"), 0) << stem;
        // FIELDS ends in a short record, which the node reads as far as it goes.
        ASSERT_EQ(run("decompile --partial " + stem + ".ZKM -o " + stem + ".back.zks"), 0) << stem;
        ASSERT_EQ(run("compile " + stem + ".back.zks -o " + stem + ".BACK"), 0) << stem;
        EXPECT_EQ(readWholeFile((dir / (stem + ".ZKM")).string()),
                  readWholeFile((dir / (stem + ".BACK")).string()))
            << stem;
    }
    std::string out;
    // Uses the SUB.ZKM left by the loop above. Without -o the source goes to standard output, and
    // without --partial the module must consist of whole records.
    ASSERT_EQ(run("decompile SUB.ZKM", &out), 0);
    EXPECT_EQ(out, "icon 1 connector\n  next = 2\n\nicon 2 exit\n  next = 0\n");
}

TEST_F(ZkDesignCli, ErrorsNameFileAndLineAndFail) {
    std::ofstream(dir / "bad.zks") << "icon 1 stop\n  next = x\n";
    std::string out;
    EXPECT_EQ(run("compile bad.zks -o BAD.ZKM", &out), 1);
    EXPECT_EQ(out, "zkdesign: bad.zks:2: next takes a number\n");
    // A failed compile must leave no output file behind, since a build could take it for a
    // finished module.
    EXPECT_FALSE(fs::exists(dir / "BAD.ZKM"));
}

TEST_F(ZkDesignCli, PackListUnpack) {
    ASSERT_EQ(run("pack P.ZKP src/FIRST.zks src/INNER.zks src/MENU.DEF"), 0);
    std::string out;
    ASSERT_EQ(run("list P.ZKP", &out), 0);
    EXPECT_NE(out.find("entries: 3"), std::string::npos);
    // The columns are name, offset and size. The .zks sources are compiled on the way in and
    // listed as .ZKM, here two records of 291 bytes, 582 in all.
    EXPECT_NE(out.find("FIRST.ZKM\t0\t582"), std::string::npos) << out;
    // MENU.DEF is not compiled and keeps its 11 bytes. It starts behind two modules of 582 bytes
    // each, at 1164.
    EXPECT_NE(out.find("MENU.DEF\t1164\t11"), std::string::npos) << out;
    fs::create_directories(dir / "un");
    // With --sources the modules are also written as .zks text, while other files come out
    // unchanged.
    ASSERT_EQ(run("unpack P.ZKP -d un --sources"), 0);
    EXPECT_EQ(text(dir / "un" / "MENU.DEF"), text(dir / "src" / "MENU.DEF"));
    EXPECT_EQ(text(dir / "un" / "INNER.zks").find("icon 1 connector"), 0u);
    EXPECT_EQ(run("list src/MENU.DEF", &out), 1);
    EXPECT_NE(out.find("not a packed module file"), std::string::npos);
}

TEST_F(ZkDesignCli, EditingAModuleByNameRecompilesItOnSave) {
    ASSERT_EQ(run("compile src/MAIN.zks -o MAIN.ZKM"), 0);
    // The "editor" changes the stop icon's next and saves.
    std::string out;
    // sed takes the place of the editor and changes the source file in place. The backslashes
    // before the blanks survive the double quotes, so the sed script stays one word when the value
    // of EDITOR is split later.
    ASSERT_EQ(run("MAIN.ZKM", &out, "EDITOR=\"sed -i s/^icon\\ 9\\ stop/icon\\ 9\\ connector/\""),
              0)
        << out;
    EXPECT_TRUE(fs::exists(dir / "MAIN.ZKS"));
    std::vector<uint8_t> module = readWholeFile((dir / "MAIN.ZKM").string());
    ASSERT_EQ(module.size(), 9u * 291);
    // Icon 9 starts at 8 * 291 = 2328, and the first byte of a record is its type; a connector has
    // type 0.
    EXPECT_EQ(module[8 * 291], 0); // icon 9 is a connector now
    // A source that does not compile leaves the module alone.
    ASSERT_EQ(run("MAIN.ZKM", &out, "EDITOR=\"sed -i s/^icon\\ 9.*/icon\\ 9\\ bogus/\""), 1);
    EXPECT_NE(out.find("MAIN.ZKS:"), std::string::npos) << out;
    // The comparison is with the module as the first edit left it, so the failed compile must
    // neither empty nor partly rewrite it.
    EXPECT_EQ(readWholeFile((dir / "MAIN.ZKM").string()), module);
}

TEST_F(ZkDesignCli, CompileWithoutOutputWritesTheModuleBesideTheSource) {
    ASSERT_EQ(run("compile src/SUB.zks"), 0);
    EXPECT_EQ(readWholeFile((dir / "src" / "SUB.ZKM").string()).size(), 2u * 291);
}

TEST_F(ZkDesignCli, DecompileRefusesWhatIsNotAModule) {
    std::ofstream(dir / "SCREEN.ANS") << "\x1b[2J\x1b[1;33mWelcome\r\n";
    std::string out;
    // The screen file has 4 + 7 bytes of escape sequences, 7 of text and 2 for the line end, which
    // makes the 20 in the message.
    EXPECT_EQ(run("decompile SCREEN.ANS", &out), 1);
    EXPECT_EQ(out, "zkdesign: SCREEN.ANS: 20 bytes is not a whole number of 291-byte icon records; "
                   "it is not a module file (--partial reads a short last record)\n");
    ASSERT_EQ(run("compile src/FIELDS.zks -o FIELDS.ZKM"), 0);
    // FIELDS ends in a record of 100 bytes and is refused like any file of the wrong size. With
    // --partial it is accepted, and the source states the length so that a new compile ends at the
    // same byte.
    EXPECT_EQ(run("decompile FIELDS.ZKM", &out), 1);
    EXPECT_EQ(run("decompile --partial FIELDS.ZKM", &out), 0);
    EXPECT_NE(out.find("  length = 100\n"), std::string::npos) << out;
    std::ofstream(dir / "EMPTY.ZKM");
    EXPECT_EQ(run("decompile EMPTY.ZKM", &out), 1);
    EXPECT_EQ(out, "zkdesign: EMPTY.ZKM: the file is empty; it is not a module file\n");
    // The size is a whole number of records, so the size check passes and the count alone causes
    // the refusal.
    writeWholeFile((dir / "BIG.ZKM").string(), std::vector<uint8_t>(101 * 291, 0));
    EXPECT_EQ(run("decompile BIG.ZKM", &out), 1);
    EXPECT_EQ(out, "zkdesign: BIG.ZKM: it holds 101 icon records; a module holds at most 100\n");
}

TEST_F(ZkDesignCli, MalformedUtf8NamesFileAndLine) {
    // An overlong encoding of "/" and a lead byte before a quote.
    for (const char* bad : {"\xE0\x80\xAF", "\xC3'"}) {
        std::ofstream(dir / "bad.zks")
            << "icon 1 display plain\n  body = \"a" << bad << "b\"\n  next = 0\n";
        std::string out;
        EXPECT_EQ(run("compile bad.zks -o BAD.ZKM", &out), 1);
        // rfind with position 0 matches only at the very start of the output. The rest of the line
        // is left open because the two faults are described differently.
        EXPECT_EQ(out.rfind("zkdesign: bad.zks:2: malformed UTF-8", 0), 0u) << out;
        EXPECT_FALSE(fs::exists(dir / "BAD.ZKM"));
        fs::remove(dir / "BAD.ZKM");
    }
}

TEST_F(ZkDesignCli, EditingAnEmptyModuleStartsFromTheTemplateAndTooLongIsRefused) {
    std::ofstream(dir / "EMPTY.ZKM");
    std::string out;
    ASSERT_EQ(run("EMPTY.ZKM", &out, "EDITOR=true"), 0) << out;
    // The command true changes nothing, so the two records written here come from the template
    // alone.
    EXPECT_EQ(readWholeFile((dir / "EMPTY.ZKM").string()).size(), 2u * 291);
    writeWholeFile((dir / "BIG.ZKM").string(), std::vector<uint8_t>(101 * 291, 0));
    EXPECT_EQ(run("BIG.ZKM", &out, "EDITOR=true"), 1);
    EXPECT_NE(out.find("BIG.ZKM: it holds 101 icon records; a module holds at most 100"),
              std::string::npos)
        << out;
    // The refusal must come before a source is written, or a BIG.ZKS would be left beside a module
    // that cannot be edited.
    EXPECT_FALSE(fs::exists(dir / "BIG.ZKS"));
}

// The node resolves C:\MODULE\ through the drive table of ZELKOR.TOML; the
// designer it starts with F3 must find the same directory.
TEST_F(ZkDesignCli, EditingUsesTheBoardsDriveTable) {
    fs::create_directories(dir / "MODULE");
    // The module is put only under MODULE and not in the directory the command starts in, so the
    // bare name MAIN.ZKM can be found only through the module path and the drive table.
    ASSERT_EQ(run("compile src/MAIN.zks -o MODULE/MAIN.ZKM"), 0);
    std::ofstream(dir / "ZELKOR.TOML") << "[drives]\nC = \"" << dir.string() << "\"\n";
    ConfigRecord cfg = defaultConfigRecord("C:\\", "Sysop", "Test");
    ASSERT_EQ(cfg.modulePath, "C:\\MODULE\\");
    auto bytes = encodeConfigRecord(cfg);
    writeWholeFile((dir / "ZELKOR.CFG").string(), {bytes.begin(), bytes.end()});
    std::string out;
    ASSERT_EQ(run("MAIN.ZKM", &out, "EDITOR=\"sed -i s/^icon\\ 9\\ stop/icon\\ 9\\ connector/\""),
              0)
        << out;
    EXPECT_TRUE(fs::exists(dir / "MODULE" / "MAIN.ZKS"));
    std::vector<uint8_t> module = readWholeFile((dir / "MODULE" / "MAIN.ZKM").string());
    ASSERT_EQ(module.size(), 9u * 291);
    EXPECT_EQ(module[8 * 291], 0);
}

} // namespace
} // namespace zk
