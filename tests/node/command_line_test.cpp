/*
 * Checks how command-line parameters become one text tail and how switches are read back out of
 * it. The tests pass their parameters through the same two build steps and hand the finished tail
 * to the reader under test, so the readers see upper case text with blanks around it.
 */
#include "node/command_line.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

std::string tail(std::vector<std::string> params) {
    return finishCommandTail(buildCommandTail(params));
}

TEST(CommandLine, TailIsSpacedAndUpperCased) {
    EXPECT_EQ(tail({"-n3", "-rLogon"}), " -N3 -RLOGON ");
    EXPECT_EQ(tail({}), " ");
    // The tail is capped at 255 characters, however long a parameter is.
    EXPECT_LE(tail({std::string(400, 'x')}).size(), 255u);
}

TEST(CommandLine, Switches) {
    struct Case {
        std::vector<std::string> params;
        int node;
        bool local;
        bool preset;
        int32_t baud;
        SwitchError error;
    } cases[] = {
        {{}, 1, false, false, 0, SwitchError::None},
        {{"-n3"}, 3, false, false, 0, SwitchError::None},
        {{"-N", "3"}, 1, false, false, 0, SwitchError::BadNodeNumber},
        {{"-NX"}, 1, false, false, 0, SwitchError::BadNodeNumber},
        {{"-N255"}, 255, false, false, 0, SwitchError::None},
        {{"-N256"}, 1, false, false, 0, SwitchError::BadNodeNumber},
        {{"-B19200"}, 1, false, true, 19200, SwitchError::None},
        {{"-B"}, 1, false, false, 0, SwitchError::BadBaudRate},
        {{"-B99999999999"}, 1, false, false, 0, SwitchError::BadBaudRate},
        {{"-L", "-BX"}, 1, true, false, 0, SwitchError::None}, // -B never parsed
        {{"-BX", "-N2", "-l"}, 2, true, false, 0, SwitchError::None},
        {{"x-N4"}, 4, false, false, 0, SwitchError::None}, // found anywhere in the tail
    };
    for (const auto& c : cases) {
        SwitchSettings s = readSwitches(tail(c.params));
        std::string what = buildCommandTail(c.params);
        EXPECT_EQ(s.error, c.error) << what;
        // After an error the other fields are not compared, so their values in the error rows
        // above carry no expectation.
        if (c.error != SwitchError::None) continue;
        EXPECT_EQ(s.nodeNumber, c.node) << what;
        EXPECT_EQ(s.localMode, c.local) << what;
        EXPECT_EQ(s.presetConnection, c.preset) << what;
        EXPECT_EQ(s.presetBaud, c.baud) << what;
    }
}

TEST(CommandLine, FirstModuleNames) {
    EXPECT_EQ(firstModuleSwitch(tail({"-RLOGON"})), "LOGON.ZKM");
    EXPECT_EQ(firstModuleSwitch(tail({"-rlogon.mod"})), "LOGON.MOD");
    EXPECT_EQ(firstModuleSwitch(tail({"-RABCDEFGHIJKLMNOP"})), "ABCDEFGHIJKL");
    // A name without a dot gains .ZKM and the result is cut to 12 characters: nine letters plus
    // four make 13, so the final M is lost.
    EXPECT_EQ(firstModuleSwitch(tail({"-RABCDEFGHI"})), "ABCDEFGHI.ZK");
    EXPECT_EQ(firstModuleSwitch(tail({"-N2"})), std::nullopt);
}

} // namespace
} // namespace zk
