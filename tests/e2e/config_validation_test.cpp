// A configuration whose texts claim more characters than their fields hold
// is refused at start, before anything is drawn, logged or created.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace zk::e2e {
namespace {

const char* const CORRUPT =
    "Zelkor terminated!\n\n\u25A0 Fatal Error - ZELKOR.CFG is corrupted !\n";

struct LengthCase {
    const char* name;
    size_t lengthByte; // offset of the text's length byte in ZELKOR.CFG
    uint8_t length;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const LengthCase& c, std::ostream* os) {
    *os << c.name;
}

class OverlongText : public ::testing::TestWithParam<LengthCase> {};

TEST_P(OverlongText, IsRefusedAtStartAndTheFileIsKept) {
    TempBoard board;
    std::string cfg = readFile(board.file("ZELKOR.CFG"));
    // The offsets of the length bytes hold only for this file size, so the test stops here if the
    // layout has changed.
    ASSERT_EQ(cfg.size(), 4277u);
    // Only the length byte changes and the text behind it stays, so the refusal can come from
    // nothing but the claimed length.
    cfg[GetParam().lengthByte] = static_cast<char>(GetParam().length);
    writeFile(board.file("ZELKOR.CFG"), cfg);

    RunResult r = board.runNode({});
    ASSERT_FALSE(r.timedOut) << r.out;
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find(CORRUPT), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Initializing Modem"), std::string::npos) << r.out;
    // The refused file must be left exactly as it was, neither repaired nor replaced by defaults.
    EXPECT_EQ(readFile(board.file("ZELKOR.CFG")), cfg);
    EXPECT_FALSE(fileExists(board.root() + "/USERS.ZK"));
}

TEST(ConfigValidation, ZkconfigNamesTheFieldAndSettingItMendsTheFile) {
    TempBoard board;
    std::string cfg = readFile(board.file("ZELKOR.CFG"));
    cfg[287] = 13; // firstModule, string[12]
    writeFile(board.file("ZELKOR.CFG"), cfg);
    const std::string file = board.file("ZELKOR.CFG");
    // Reading guestLevel, a different field, still works and exits with 0; the damaged field is
    // only reported on the error output.
    RunResult get = runProgram(binary("zkconfig"), {"-f", file, "get", "guestLevel"}, {});
    EXPECT_EQ(get.exitCode, 0);
    EXPECT_NE(get.err.find(": firstModule claims more characters than it holds"), std::string::npos)
        << get.err;
    // Setting the text writes a length that fits, 8 for "MAIN.ZKM", and the empty error output of
    // the next call shows that the complaint is gone.
    RunResult set =
        runProgram(binary("zkconfig"), {"-f", file, "set", "firstModule", "MAIN.ZKM"}, {});
    EXPECT_EQ(set.exitCode, 0) << set.err;
    RunResult again = runProgram(binary("zkconfig"), {"-f", file, "get", "firstModule"}, {});
    EXPECT_EQ(again.out, "MAIN.ZKM\n");
    EXPECT_EQ(again.err, "");
}

// The lengths go from far too long to just over: 255 is the largest a byte can hold, while 13
// exceeds firstModule's 12 by one. The names become part of the test names, so they may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fields, OverlongText,
                         ::testing::Values(LengthCase{"systemPath", 0, 255},
                                           LengthCase{"firstModule", 287, 13},
                                           LengthCase{"msgMorePrompt", 3294, 161}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zk::e2e
