/*
 * Wires the real flow, key input, output path and icon handlers to fakes, so a test can run a
 * module and look at what was sent, drawn or logged. A test first puts its module in place with
 * installModule, queues keys with typeKeys or pressExtended, and then calls runModule, which
 * returns when the flow ends. The parts share one clock, one configuration and one engine state.
 * Results are read from port, from log, or from the screen through screenRow.
 */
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

#include "comm/avatar.h"
#include "comm/console.h"
#include "comm/fake_port.h"
#include "comm/output.h"
#include "comm/port.h"
#include "common/config_record.h"
#include "common/files.h"
#include "common/log_sink.h"
#include "engine/flow.h"
#include "engine/icon_handlers.h"
#include "engine/key_input.h"
#include "engine/module_source.h"
#include "platform/host_keyboard.h"
#include "platform/text_window.h"
#include "platform/video_memory.h"
#include "script/expansion.h"
#include "script/variables.h"
#include "tests/script/script_fixture.h"

namespace zk::test {

namespace fs = std::filesystem;

// The later parts of the node as the icons meet them: the script for
// messages, module calls for message modules, the fake keyboard.
struct IconHooks final : OutputHooks {
    // These three stay null until SetUp fills them in. The output path is built over the hooks,
    // and the key input, flow and script come later still, so the hooks can't receive them when
    // they are built.
    ScriptContext* script = nullptr;
    Keyboard* keyboard = nullptr;
    Flow* flow = nullptr;
    int32_t left = 1000;

    int32_t minutesLeft() override { return left; }
    std::string expandAttributedText(const std::string& text, char separator) override {
        return zk::expandAttributedText(*script, text, separator);
    }
    // Runs the module inside the flow that is already running and returns when that module has
    // ended.
    void callModule(const std::string& name) override { flow->runModuleNested(name); }
    bool localKeyWaiting() override { return keyboard->keyPressed(); }
    void discardLocalKeys() override { keyboard->discardKeys(); }
};

class IconHarness : public ::testing::Test {
  protected:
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
        console.resetConsole();
        ostate.ioMode = IO_REMOTE | IO_LOCAL;
        ostate.carrierWatch = 1;
        hooks.script = &script;
        hooks.keyboard = &keyboard;
        hooks.flow = &flow;
        // Has to come before runModule, since the flow can't run an icon type that has no handler.
        handlers.registerWith(flow);
        // Icons that require a level up to 20 pass the flow's level check; 21 or more is refused.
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
    // The name is relative to root, such as "DEF/T.DEF", and its directory must exist already,
    // because opening a stream creates none. An existing file is replaced.
    void writeFile(const std::string& rel, const std::string& bytes) {
        std::ofstream(root / rel, std::ios::binary | std::ios::trunc) << bytes;
    }
    template <size_t N> static std::string bytesOf(const std::array<uint8_t, N>& a) {
        // Built from the whole range, so zero bytes inside a record are kept.
        return std::string(a.begin(), a.end());
    }
    // Enters the module and runs its flow from icon 1 to the end.
    void runModule(const std::string& name) {
        // The extension is added here as in installModule, so both take the same bare name.
        flow.loader().enterModuleByName(name + ".ZKM");
        state.currentIcon = 1;
        flow.runFlow();
    }
    // The characters of a screen row (1..25), trailing blanks and NULs cut.
    std::string screenRow(int row) {
        std::string s;
        for (int x = 1; x <= VideoMemory::COLUMNS; ++x) {
            uint8_t c = video.charAt(x, row);
            // Cells that were never written hold 0 and count as blanks, so they don't show up as
            // NULs in a comparison.
            s += c == 0 ? ' ' : static_cast<char>(c);
        }
        // For a row of blanks find_last_not_of returns npos; adding 1 wraps it to 0, and the
        // result is an empty string.
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    void typeKeys(std::string_view text) { keyboard.type(text); }
    // A character of 0 marks an extended key, which is told apart by its scan code.
    void pressExtended(uint8_t scanCode) { keyboard.press(KeyCode{0, scanCode}); }

    fs::path root;
    // Members are built in the order they stand in, and many are handed the ones above them.
    // Moving one above something it uses would pass on an object that isn't built yet. The clock
    // comes first because link, console, keyboard, keys, script, fileUtil, flow and handlers take
    // it.
    FakeClock clock{DateTime{2026, 12, 21, 1, 9, 5, 30, 0}};
    FossilLink link{clock};
    // A reference to the fake port installed in link, so link has to be built before it.
    FakePort& port = useFakePort(link);
    VideoMemory video;
    TextWindow window{video};
    ConsoleState cs;
    Console console{cs, video, window, clock};
    AvatarState avatar;
    ConfigRecord config;
    IconHooks hooks;
    OutputState ostate;
    OutputPath out{ostate, link, avatar, console, config, hooks};
    FakeKeyboard keyboard{clock};
    int32_t inactivityLimit = 0;
    KeyInputState kstate;
    KeyInput keys{out, keyboard, clock, inactivityLimit, kstate};

    VariableStore store;
    UserRecord user;
    LimitRecord limits;
    FakeHost host;
    ScriptContext script{store, user, limits, config, clock, host};

    DosPaths paths;
    RecordingLog log;
    EngineState state;
    ModuleFiles files{config, paths};
    FileUtil fileUtil{paths, clock};
    Flow flow{state, files, log, script, keys, fileUtil, clock};
    std::string programDir = "C:\\";
    // Comes last, as it is wired to the script, the flow, the files and most of the other parts
    // above.
    IconHandlers handlers{IconHandlerWiring{script, flow, files, paths, video, log, clock, fileUtil,
                                            programDir, WaitWatch{&keyboard, {}}}};
};

} // namespace zk::test
