#pragma once

// The engine with the icon handlers registered, over a fake port, a fake
// keyboard and a fake clock, on a board directory of its own. Modules come
// from the text sources in fixtures/icons, compiled as the designer would.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "script/variables.h"
#include "tests/script/script_fixture.h"
#include "tests/support/session_rig.h"
#include "tools/zkdesign/module_source.h"

namespace zk::test {

namespace fs = std::filesystem;

// The caller's minutes as the icons read them.
struct IconHooks final : EngineHooks {
    int32_t left = 1000;

    int32_t minutesLeft() override { return left; }
};

class IconHarness : public ::testing::Test,
                    protected EngineParts,
                    protected IconRig<IconHooks, FakeHost> {
  protected:
    IconHarness() : IconRig(*this, DateTime{2026, 12, 21, 1, 9, 5, 30, 0}, 0) {}

    void SetUp() override {
        char tmpl[] = "/tmp/zk-icons-XXXXXX";
        root = ::mkdtemp(tmpl);
        for (const char* d : {"MODULE", "ANSI", "DEF"})
            fs::create_directories(root / d);
        config.modulePath = (root / "MODULE").string();
        config.textPath = (root / "ANSI").string();
        config.definitionPath = (root / "DEF").string();
        config.msgNoSecurity = attributedText("You don`t have enough sec to do this.", 12);
        config.msgMorePrompt = attributedText("More? (Y/n/a)", 14);
        config.expansionSeparator = " ";
        config.image[2177] = ' ';
        limits.level = 20;
    }
    void TearDown() override { fs::remove_all(root); }

    // Compiles fixtures/icons/<name>.zks into the module directory.
    void installModule(const std::string& name) {
        fs::path src = fs::path(ZK_ENGINE_FIXTURE_SOURCES) / "icons" / (name + ".zks");
        std::ifstream in(src);
        std::stringstream ss;
        ss << in.rdbuf();
        CompiledModule m = compileModuleSource(ss.str(), src.string());
        writeFile("MODULE/" + name + ".ZKM", std::string(m.bytes.begin(), m.bytes.end()));
    }
    void writeFile(const std::string& rel, const std::string& bytes) {
        std::ofstream(root / rel, std::ios::binary | std::ios::trunc) << bytes;
    }
    template <size_t N> static std::string bytesOf(const std::array<uint8_t, N>& a) {
        return std::string(a.begin(), a.end());
    }
    // Enters the module and runs its flow from icon 1 to the end.
    void runModule(const std::string& name) {
        flow.loader().enterModuleByName(name + ".ZKM");
        state.currentIcon = 1;
        flow.runFlow();
    }
    void typeKeys(std::string_view text) { keyboard.type(text); }
    void pressExtended(uint8_t scanCode) { keyboard.press(KeyCode{0, scanCode}); }

    fs::path root;
};

} // namespace zk::test
