/*
 * Sets up a board directory on disk and points the engine's configuration at it, so tests can load
 * modules by name. SetUp copies the compiled fixtures into MODULE, and TearDown removes the whole
 * tree. The free functions read and write whole files and turn an expected fatal stop into its
 * text.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/config_record.h"
#include "common/log_sink.h"
#include "common/stops.h"
#include "engine/module_files.h"
#include "engine/module_loader.h"
#include "platform/dos_path.h"
#include "tests/support/engine_parts.h"

namespace zk::test {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty vector, so a missing file looks the same as an empty
// one.
inline std::vector<uint8_t> readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline fs::path fixtureDir() {
    return ZK_ENGINE_FIXTURES;
}
inline fs::path fixtureSourceDir() {
    return ZK_ENGINE_FIXTURE_SOURCES;
}

// The text of the fatal stop fn makes; fails the test when there is none.
inline std::string fatalText(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const FatalStop& stop) {
        return stop.text;
    }
    // ADD_FAILURE doesn't leave the function, so the caller still gets an empty string to compare.
    // An exception of another type passes straight through.
    ADD_FAILURE() << "no fatal stop";
    return {};
}

// A board directory with MODULE, ANSI and DEF below it, holding the
// compiled fixtures, and the engine wired to it.
class EngineTest : public ::testing::Test, protected EngineParts {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zk-engine-XXXXXX";
        root = ::mkdtemp(tmpl);
        for (const char* d : {"MODULE", "ANSI", "DEF"})
            fs::create_directories(root / d);
        for (const auto& e : fs::directory_iterator(fixtureDir()))
            fs::copy_file(e.path(), root / "MODULE" / e.path().filename());
        config.modulePath = (root / "MODULE").string() + "/";
        config.textPath = (root / "ANSI").string();
        config.definitionPath = (root / "DEF").string() + "/";
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path modulePath(const std::string& name) { return root / "MODULE" / name; }

    fs::path root;
    // The loader is handed objects from the EngineParts base, which is built before this member.
    ModuleLoader loader{state, files, log};
};

} // namespace zk::test
