/*
 * Checks that a jump table search stops soon after termination is requested and then reports no
 * match, although a matching entry stands at the end of the table.
 */
#include <gtest/gtest.h>

#include "engine/definition_files.h"
#include "engine/module_files.h"
#include "icons/icon_branch.h"
#include "platform/termination.h"
#include "tests/engine/definition_file_fixture.h"

namespace zk {
namespace {

using TableSearchTest = DefinitionFileTest;

TEST_F(TableSearchTest, TableSearchIsGivenUpWhenTheNodeMustStop) {
    std::string table;
    for (int i = 0; i < 1000; ++i)
        table += jumpBytes("A", 1);
    write("BIG.DEF", table + jumpBytes("Z", 2));
    ASSERT_TRUE(files.openStream("BIG.DEF", false, DIR_DEFINITION));
    int looked = 0;
    KeyExpander expand = [&](std::string_view key) {
        if (++looked == 10) requestTermination();
        return std::string(key);
    };
    JumpResult r = searchJumpTable(files, "Z", false, 100, expand);
    // The request outlasts the search, so it is cleared here before it can stop a later test.
    clearTerminationRequest();
    files.closeStream();
    EXPECT_EQ(r.outcome, JumpOutcome::NoMatch);
    EXPECT_EQ(looked, 10);
}

} // namespace
} // namespace zk
