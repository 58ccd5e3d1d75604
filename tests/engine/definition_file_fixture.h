/*
 * Gives each test its own temporary directory as the definition path, so that bytes put down with
 * write can be opened again through ModuleFiles.
 */
#pragma once

// Definition files written into a temporary definition directory, read
// through the module stream.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/config_record.h"
#include "engine/definition_files.h"
#include "engine/module_files.h"
#include "platform/dos_path.h"

namespace zk {

class DefinitionFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp fills in the X's in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/zk-deffile-XXXXXX";
        root = mkdtemp(tmpl);
        config.definitionPath = root;
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    void write(const std::string& name, const std::string& bytes) {
        // The stream is a temporary that closes at the end of the statement, so the bytes can be
        // read as soon as write returns.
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

} // namespace zk
