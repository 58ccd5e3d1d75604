#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/definition_files.h"
#include "engine/module_files.h"
#include "icons/icon_branch.h"
#include "platform/termination.h"

namespace zk {
namespace {

class TableSearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zk-deffile-XXXXXX";
        root = mkdtemp(tmpl);
        config.definitionPath = root;
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(root + "/" + name, std::ios::binary) << bytes;
    }
    std::string jumpBytes(const std::string& key, uint16_t icon) {
        JumpEntry e;
        e.key = key;
        e.targetIcon = icon;
        auto b = encodeJumpEntry(e);
        return std::string(b.begin(), b.end());
    }

    std::string root;
    ConfigRecord config;
    DosPaths paths;
    ModuleFiles files{config, paths};
};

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
    clearTerminationRequest();
    files.closeStream();
    EXPECT_EQ(r.outcome, JumpOutcome::NoMatch);
    EXPECT_EQ(looked, 10);
}

} // namespace
} // namespace zk
