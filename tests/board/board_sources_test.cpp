// The demo board's sources: every module compiles, decompiles to a source
// that compiles to the same bytes, names only files the board has; the
// screens fit the caller's screen; the menu's light bar lies on its items.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "comm/console.h"
#include "common/config_record.h"
#include "engine/definition_files.h"
#include "engine/icon_record.h"
#include "platform/clock.h"
#include "platform/text_window.h"
#include "platform/video_memory.h"
#include "tests/board/board_harness.h"
#include "tests/support/fake_clock.h"
#include "tools/zkconfig/limits_description.h"
#include "tools/zkdef/definition_description.h"
#include "tools/zkdesign/module_source.h"

namespace zk::test {
namespace {

// The modules and LIMITS.toml lie directly in this directory, the screens in ansi and the
// definitions in def. filesIn does not go down into subdirectories, so each test names the one it
// needs.
const fs::path SOURCES = ZK_BOARD_SOURCES;

std::string upper(std::string s) {
    // toupper is undefined for a negative int other than EOF, so a byte above 127 has to pass
    // through unsigned char first.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::vector<fs::path> filesIn(const fs::path& dir, const std::string& ext) {
    std::vector<fs::path> out;
    // The extension is compared with its case: ".ANS" finds MENU.ANS but would pass over menu.ans.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ext) out.push_back(e.path());
    // directory_iterator gives no fixed order; sorting makes the tests visit files, and report
    // failures, in the same order on every run.
    std::sort(out.begin(), out.end());
    return out;
}

// The names the board's files go by on the board (as make-board names them).
std::set<std::string> boardNames(const fs::path& dir, const std::string& ext, bool stripExt) {
    std::set<std::string> out;
    // stem() takes off the last extension only, so MENU.BAR.toml becomes MENU.BAR and MAIN.zks
    // becomes MAIN. Screens keep theirs, because icons name them in full.
    for (const auto& p : filesIn(dir, ext))
        out.insert(upper(stripExt ? p.stem().string() : p.filename().string()));
    return out;
}

std::vector<IconRecord> iconsOf(const std::vector<uint8_t>& bytes) {
    std::vector<IconRecord> icons;
    // Icon n of the module ends up at index n - 1. Bytes left over at the end that do not fill a
    // record are ignored.
    for (size_t at = 0; at + ICON_RECORD_SIZE <= bytes.size(); at += ICON_RECORD_SIZE)
        icons.push_back(decodeIconRecord(
            std::span<const uint8_t, ICON_RECORD_SIZE>(bytes.data() + at, ICON_RECORD_SIZE)));
    return icons;
}

TEST(BoardSources, EveryModuleCompilesAndRoundTripsExactly) {
    auto sources = filesIn(SOURCES, ".zks");
    ASSERT_GE(sources.size(), 4u);
    for (const auto& src : sources) {
        SCOPED_TRACE(src.filename().string());
        CompiledModule m = compileModuleSource(fileText(src), src.string());
        // The streamed message is evaluated only when the check fails, so front() is never called
        // on an empty list.
        EXPECT_TRUE(m.warnings.empty()) << m.warnings.front();
        EXPECT_LE(m.iconCount, MAX_ICONS);
        std::string again = decompileModule(m.bytes);
        EXPECT_EQ(again.find("raw "), std::string::npos) << "every byte is a named field";
        CompiledModule m2 = compileModuleSource(again, "decompiled");
        EXPECT_EQ(m2.bytes, m.bytes) << again;
    }
}

TEST(BoardSources, ModulesNameOnlyFilesTheBoardHas) {
    const auto modules = boardNames(SOURCES, ".zks", true);
    const auto screens = boardNames(SOURCES / "ansi", ".ANS", false);
    const auto definitions = boardNames(SOURCES / "def", ".toml", true);
    ASSERT_TRUE(modules.count("MAIN")) << "the first module of a new configuration";
    for (const auto& src : filesIn(SOURCES, ".zks")) {
        auto icons = iconsOf(compileModuleSource(fileText(src), src.string()).bytes);
        for (size_t i = 0; i < icons.size(); ++i) {
            const IconRecord& icon = icons[i];
            SCOPED_TRACE(src.filename().string() + " icon " + std::to_string(i + 1));
            std::string name = upper(icon.text);
            // Only a display icon of subtype 2 has its text looked up among the screens; the text
            // of other subtypes is not checked here.
            if (icon.type == ICON_DISPLAY && icon.subtype == 2) {
                EXPECT_TRUE(screens.count(name)) << name;
            } else if (icon.type == ICON_MODULE) {
                // ASSERT leaves the test at once, so the next line can cut four characters knowing
                // they are the extension: MENU.ZKM gives MENU, the form boardNames made from the
                // .zks file.
                ASSERT_EQ(name.substr(name.size() - 4), ".ZKM");
                EXPECT_TRUE(modules.count(name.substr(0, name.size() - 4))) << name;
            } else if ((icon.type == ICON_INPUT && icon.subtype == 4) ||
                       (icon.type == ICON_BRANCH && icon.subtype != 2)) {
                EXPECT_TRUE(definitions.count(name)) << name;
            }
            // Field selection (^NA1) needs the blank as the separator.
            if (icon.type != ICON_STOP && icon.type != ICON_EXIT) {
                EXPECT_EQ(icon.separator, ' ');
            }
        }
    }
}

// What the bytes of a screen draw on an 80 x 25 console.
struct DrawnScreen {
    // The order of these members matters: window is built on video, and console on cs, video,
    // window and clock, and members are initialised in the order they are declared.
    VideoMemory video;
    TextWindow window{video};
    ConsoleState cs;
    FakeClock clock;
    Console console{cs, video, window, clock};
    int lowestRow = 1;
    int widestColumn = 0;

    explicit DrawnScreen(const std::string& bytes) {
        console.resetConsole();
        for (char c : bytes) {
            console.consoleChar(static_cast<uint8_t>(c));
            // Taken after every byte, because the cursor may move up again later. A row counts
            // once the cursor has been on it, even if nothing was drawn there.
            lowestRow = std::max(lowestRow, console.cursorRow());
        }
        // Measured once all bytes are drawn, so text erased or overwritten on the way does not
        // count, nor does a blank that only carries a colour.
        for (int y = 1; y <= VideoMemory::ROWS; ++y)
            for (int x = 1; x <= VideoMemory::COLUMNS; ++x)
                if (video.charAt(x, y) != ' ' && video.charAt(x, y) != 0)
                    widestColumn = std::max(widestColumn, x);
    }
    // Column first, then row, both counted from 1.
    uint8_t at(int x, int y) const { return video.charAt(x, y); }
};

TEST(BoardSources, ScreensAreAnsiThatFitsTheCallersScreen) {
    auto screens = filesIn(SOURCES / "ansi", ".ANS");
    ASSERT_GE(screens.size(), 4u);
    for (const auto& p : screens) {
        SCOPED_TRACE(p.filename().string());
        std::string bytes = fileText(p);
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        EXPECT_EQ(bytes.rfind("\x1b[0m\x1b[2J", 0), 0u) << "starts on a clean screen";
        DrawnScreen s(bytes);
        EXPECT_LE(s.lowestRow, 23) << "rows 24 and 25 stay free";
        EXPECT_LE(s.widestColumn, 79) << "nothing in column 80, which would wrap";
        // CP437 through and through: the UTF-8 form of box drawing and block
        // characters (E2 94..96 xx) would be a file saved in the wrong set.
        for (size_t i = 0; i + 2 < bytes.size(); ++i) {
            // Unsigned, because a plain char may be negative and would then never equal 0xE2.
            auto a = static_cast<uint8_t>(bytes[i]), b = static_cast<uint8_t>(bytes[i + 1]);
            EXPECT_FALSE(a == 0xE2 && b >= 0x94 && b <= 0x96) << "UTF-8 at byte " << i;
        }
    }
}

TEST(BoardSources, TheLightBarLiesOnTheMenuItems) {
    auto bar = parseDefinitionDescription(fileText(SOURCES / "def" / "MENU.BAR.toml"), "MENU.BAR");
    ASSERT_EQ(bar.error, "");
    // The bytes are cut into menu entries below, which makes sense only for this kind of
    // definition.
    ASSERT_EQ(bar.kind, DefinitionKind::Menu);
    auto jumps =
        parseDefinitionDescription(fileText(SOURCES / "def" / "MENU.DEF.toml"), "MENU.DEF");
    ASSERT_EQ(jumps.error, "");
    DrawnScreen s(fileText(SOURCES / "ansi" / "MENU.ANS"));
    std::set<std::string> choices;
    for (size_t at = 0; at < bar.bytes.size(); at += MENU_ENTRY_SIZE) {
        MenuEntry e = decodeMenuEntry(
            std::span<const uint8_t, MENU_ENTRY_SIZE>(bar.bytes.data() + at, MENU_ENTRY_SIZE));
        SCOPED_TRACE("choice " + e.choice);
        choices.insert(e.choice);
        // The item's bullet sits inside the bar; the box's sides just outside.
        EXPECT_EQ(s.at(e.col + 1, e.row), 0xFE);
        // With col 30 and width 20 the bar covers columns 30 to 49, the bullet is at 31 and the
        // sides are at 28 and 51, leaving one free column at each end.
        EXPECT_EQ(s.at(e.col - 2, e.row), 0xB3);
        EXPECT_EQ(s.at(e.col + e.width + 1, e.row), 0xB3);
    }
    // Every choice has its entry in the jump table.
    for (size_t at = 0; at < jumps.bytes.size(); at += JUMP_ENTRY_SIZE) {
        JumpEntry j = decodeJumpEntry(
            std::span<const uint8_t, JUMP_ENTRY_SIZE>(jumps.bytes.data() + at, JUMP_ENTRY_SIZE));
        // Erasing checks both directions: a key that is no choice, or that comes a second time,
        // erases nothing and gives 0, while a choice without a jump stays in the set for the check
        // after the loop.
        EXPECT_EQ(choices.erase(j.key), 1u) << j.key;
    }
    EXPECT_TRUE(choices.empty());
}

TEST(BoardSources, LimitsHoldTheLevelsOfANewConfiguration) {
    auto d = parseLimitsDescription(fileText(SOURCES / "LIMITS.toml"), "LIMITS.toml");
    ASSERT_EQ(d.error, "");
    ConfigRecord config = defaultConfigRecord("C:\\", "Sysop", "Board");
    std::set<int32_t> levels;
    for (const auto& r : d.records) {
        levels.insert(r.level);
        EXPECT_FALSE(r.levelName.empty());
    }
    // The levels come from the default configuration, so changing a default there calls for a
    // matching record in LIMITS.toml. The braces give 100 the same type as the others, which the
    // list needs.
    for (int32_t wanted : {config.guestLevel, config.newUserLevel, config.badListLevel,
                           config.goodListLevel, int32_t{100}})
        EXPECT_TRUE(levels.count(wanted)) << wanted;
    // The order of the records matters: a new level has to go before the new caller's record, not
    // after it.
    EXPECT_EQ(d.records.back().level, config.newUserLevel) << "unknown levels get the last record";
}

} // namespace
} // namespace zk::test
