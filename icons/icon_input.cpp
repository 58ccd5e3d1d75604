/*
 * Asks the caller for a key, a line, a number or a menu choice and stores the answer in the icon's
 * variable. The prompt and colours are settled first, then the subtype's reader fills the answer,
 * and one shared ending cuts it to capacity, assigns it and resets the colours. When the caller's
 * time runs out during a read, the icon returns 0 and the variable keeps its old value.
 */
#include "icons/icon_input.h"

#include <optional>

#include "comm/output.h"
#include "common/stops.h"
#include "engine/definition_files.h"
#include "engine/flow.h"
#include "engine/key_input.h"
#include "engine/light_bar.h"
#include "engine/module_files.h"
#include "script/expansion.h"
#include "script/number.h"
#include "script/variables.h"

namespace zk {

namespace {

// Asked after a read has returned, so a key that comes back once the time is gone is not taken as
// an answer.
bool timeUsedUp(IconContext& ctx) {
    return ctx.flow.output().hooks.minutesLeft() <= 0;
}

ScreenRect rectOf(const MenuEntry& e) {
    return ScreenRect{e.col, e.row, e.width, e.height};
}

// The key as the menu compares it: one character, or character 0 and the
// scan code for an extended key.
std::string menuKeyText(KeyInput& keys, uint8_t key) {
    std::string text(1, static_cast<char>(key));
    // The second read belongs to the same key press; left out, the scan code would turn up as the
    // next key. An up arrow gives the two characters 0 and 72.
    if (key == 0) text += static_cast<char>(keys.readCallerKey());
    return text;
}

} // namespace

uint8_t colourFromField(ScriptContext& script, std::string_view field, char separator) {
    std::string text(field);
    if (!text.empty() && text[0] == '^') text = readVariable(script, text, separator);
    // Text that is not a number gives colour 0, and a larger number keeps its low byte: 263
    // becomes 7.
    return static_cast<uint8_t>(readInt32(text).value_or(0));
}

std::string singleKeyEcho(std::string_view echoMask, char key) {
    if (echoMask.empty()) return std::string(1, key);
    // The explicit length is needed because "\0" alone would make an empty view. A mask of this
    // one zero byte or of 0xFF echoes nothing; any other mask is shown whole in place of the key.
    if (echoMask == std::string_view("\0", 1) || echoMask == "\xFF") return {};
    return std::string(echoMask);
}

std::optional<std::string> runLightBarMenu(IconContext& ctx, int n) {
    // A copy: a module run while a key is awaited (a message module, the
    // sysop's wait message) reloads the icons under us.
    const IconRecord icon = ctx.flow.state().icons[static_cast<size_t>(n)];
    const bool inPacked = icon.option(OPT_IN_PACKED);
    if (!ctx.files.containerFileExists(icon.text, inPacked, DIR_DEFINITION))
        fatalStop("Module: " + ctx.flow.state().currentModuleName + ", Icon: " + std::to_string(n) +
                  " - File not found - " + icon.text);

    // The stream is open only while an entry is read: any module loaded
    // while a key is awaited (the designer's reload, a message module) takes
    // the one module stream.
    int32_t count = 0;
    if (ctx.files.openStream(icon.text, inPacked, DIR_DEFINITION)) { // gone since: read as empty
        // Whole entries only: the division drops an incomplete record at the end of the file.
        count = ctx.files.streamSize() / static_cast<int32_t>(MENU_ENTRY_SIZE);
        ctx.files.closeStream();
    }
    ScreenCopy copy;
    MenuEntry entry;
    int32_t index = 0;
    auto show = [&] {
        entry = MenuEntry{};
        if (ctx.files.openStream(icon.text, inPacked, DIR_DEFINITION)) {
            ctx.files.streamSeek(index * static_cast<int32_t>(MENU_ENTRY_SIZE), inPacked);
            entry = readMenuEntry(ctx.files).value_or(MenuEntry{});
            ctx.files.closeStream();
        }
        // The cells under the bar are saved before it is drawn, so that moving on can put them
        // back. Copy and entry belong together until then.
        saveScreenRect(copy, ctx.screen, rectOf(entry));
        drawBar(ctx.flow.output(), copy, rectOf(entry), entry.barFore, entry.barBack);
    };
    if (count > 0) show();

    for (;;) {
        const uint8_t key = ctx.flow.keys().readCallerKey();
        if (timeUsedUp(ctx)) return std::nullopt;
        const std::string keyText = menuKeyText(ctx.flow.keys(), key);
        if (count > 0 && keyText == icon.prevKey) {
            // The restore must come before show(), which replaces both the saved cells and the
            // entry whose rectangle is needed here.
            restoreRect(ctx.flow.output(), copy, rectOf(entry));
            // Wraps at both ends: with 3 entries, going back from 0 leads to 2, and going forward
            // from 2 leads to 0.
            index = index == 0 ? count - 1 : index - 1;
            show();
        }
        if (count > 0 && keyText == icon.nextKey) {
            restoreRect(ctx.flow.output(), copy, rectOf(entry));
            index = index == count - 1 ? 0 : index + 1;
            show();
        }
        // Tested after the moves, so if Enter is also one of the moving keys, the bar moves first
        // and the new entry is the one chosen. A menu without entries still waits for Enter.
        if (key == KEY_ENTER) break;
    }
    return entry.choice.substr(0, ANSWER_CAPACITY);
}

uint16_t runInputIcon(IconContext& ctx, int n) {
    IconRecord icon = ctx.flow.state().icons[static_cast<size_t>(n)];
    const char sep = icon.separatorChar();
    if (icon.subtype != INPUT_MENU) {
        ctx.flow.positionCursor(icon);
        outAttributed(ctx.flow.output(), expandAttributedText(ctx.script, icon.body, sep), false);
    }
    // For a menu these bytes hold the file name; the colours are unused.
    if (!icon.foreColorText.empty())
        icon.foreColor = colourFromField(ctx.script, icon.foreColorText, sep);
    if (!icon.backColorText.empty())
        icon.backColor = colourFromField(ctx.script, icon.backColorText, sep);
    // Written back before any key is awaited, because a module loaded during the wait may put
    // other icons in this place.
    ctx.flow.state().icons[static_cast<size_t>(n)].foreColor = icon.foreColor;
    ctx.flow.state().icons[static_cast<size_t>(n)].backColor = icon.backColor;

    std::string answer;
    switch (icon.subtype) {
    case INPUT_KEY: {
        uint8_t key = 0;
        while (key == 0) {
            key = ctx.flow.keys().readCallerKey();
            if (timeUsedUp(ctx)) return 0;
        }
        if (icon.option(OPT_CAPITALISE)) key = upCaseChar(key);
        answer.assign(1, static_cast<char>(key));
        outString(ctx.flow.output(), singleKeyEcho(icon.echoMask, static_cast<char>(key)));
        break;
    }
    case INPUT_LINE:
        readTextLine(ctx.flow.keys(), answer, icon.echoMask, icon.maxLength, icon.foreColor,
                     icon.backColor, icon.option(OPT_CAPITALISE));
        if (timeUsedUp(ctx)) return 0;
        break;
    case INPUT_NUMBER:
        readNumberLine(ctx.flow.keys(), answer, icon.echoMask, icon.maxLength, icon.foreColor,
                       icon.backColor);
        if (timeUsedUp(ctx)) return 0;
        break;
    case INPUT_MENU: {
        std::optional<std::string> choice = runLightBarMenu(ctx, n);
        if (!choice) return 0;
        answer = *choice;
        break;
    }
    default: break;
    }

    // An unknown subtype arrives here with an empty answer, so it clears the variable.
    assignVariable(ctx.script, icon.varName, sep, answer.substr(0, ANSWER_CAPACITY));
    // Back to light grey on black, so the input colours do not carry over into the next icon's
    // output.
    outForeground(ctx.flow.output(), 7);
    outBackground(ctx.flow.output(), 0);
    return icon.next;
}

} // namespace zk
