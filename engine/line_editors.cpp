/*
 * Reads one line of input into a coloured field, with a single loop behind four thin entry
 * functions that differ in the editor kind they pass. Each key comes from readCallerKey, passes
 * filterKey, and is then appended to the text and echoed. The loop has no session check of its
 * own: it relies on readCallerKey returning Enter when the session must end. F1 also changes the
 * shared output state, so a shut caller stays shut after the editor returns.
 */
#include "engine/key_input.h"

#include "comm/console.h"
#include "comm/port.h"
#include "common/strings.h"

namespace zk {

namespace {

enum class Editor { Text, Name, Number, Date };

constexpr int SCREEN_WIDTH = 80;
// How long the F1 message may take to reach the caller before the output
// buffer is purged.
constexpr int64_t F1_MESSAGE_DRAIN_MS = 2000;

bool isSeparator(char c) {
    return c == ' ' || c == '-' || c == '.';
}

// What the editor appends for a typed key; 0 when it refuses it.
uint8_t filterKey(Editor kind, const std::string& text, uint8_t key, int maxLength,
                  bool capitalise) {
    // A full field refuses every key, and a maxLength of 0 or less accepts none; backspace and
    // Enter never get here.
    if (static_cast<int>(text.size()) >= maxLength) return 0;
    const bool atWordStart = text.empty() || isSeparator(text.back());
    switch (kind) {
    case Editor::Text: return capitalise && atWordStart ? upCaseChar(key) : key;
    case Editor::Name: {
        uint8_t c = upCaseChar(key);
        bool sep = isSeparator(static_cast<char>(c));
        if (!sep && !(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z')) return 0;
        // No leading and no doubled separators.
        if (sep) return atWordStart ? 0 : c;
        // Letters inside a word are always lowered, and without capitalise the first one is too.
        // With it, "JOHN  smith" typed with two blanks becomes "John Smith", the second blank
        // being refused.
        return atWordStart && capitalise ? c : lowCaseChar(c);
    }
    case Editor::Number:
    case Editor::Date: return key >= '0' && key <= '9' ? key : 0;
    }
    return 0;
}

void runEditor(KeyInput& keys, Editor kind, std::string& text, std::string_view echoMask,
               int maxLength, uint8_t fg, uint8_t bg, bool capitalise) {
    OutputPath& out = keys.output();
    text.clear();
    outForeground(out, fg);
    outBackground(out, bg);
    const int column = out.console.cursorColumn();
    const int row = out.console.cursorRow();
    int width = maxLength;
    // Keeps the painted blanks short of the right edge: column 70 with maxLength 20 paints 9
    // blanks. Only the painting shrinks; filterKey still works with maxLength.
    if (maxLength + column >= SCREEN_WIDTH) width = SCREEN_WIDTH - 1 - column;
    // A negative width would turn into a huge size_t in the string built below.
    if (width < 0) width = 0;
    outString(out, std::string(static_cast<size_t>(width), ' '));
    if (kind == Editor::Date)
        outString(out, "\x1B[" + intToStr(width) + "D");
    else
        outGotoXY(out, static_cast<int16_t>(column), static_cast<int16_t>(row));

    const bool masked = !echoMask.empty();
    const uint8_t mask = masked ? static_cast<uint8_t>(echoMask[0]) : 0;
    // A mask of character 0 or 255 echoes nothing in the first three
    // editors; the date editor echoes any mask as it is.
    const bool silent = kind != Editor::Date && masked && (mask == 0 || mask == 255);
    // Masking touches only the screen; the text always receives the real character.
    auto echo = [&](uint8_t c) {
        if (silent) return;
        outChar(out, masked ? mask : c);
    };

    for (;;) {
        uint8_t key = keys.readCallerKey();
        if (key == KEY_ENTER) break;
        // Telnet clients and terminals send DEL for the Backspace key.
        if (key == KEY_BACKSPACE || key == KEY_DELETE) {
            // With nothing typed, the erase sequence would wipe a cell left of the field.
            if (text.empty()) continue;
            text.pop_back();
            // Step left, overwrite with a blank, step left again. A silent field has drawn
            // nothing, so there is nothing to erase.
            if (!silent) outString(out, "\x1B[1D \x1B[1D");
            continue;
        }
        // An extended key comes as 0 followed by its scan code. The code must be read here even
        // when it is ignored, or the next turn would take it for a typed character.
        if (key == 0) {
            uint8_t code = keys.readCallerKey();
            if (code != scan::F1) continue;
            // Taken before the toggle, since the message depends on the old state.
            const bool wasShut = (out.state.ioMode & IO_CALLER_SHUT) != 0;
            out.state.ioMode ^= IO_CALLER_SHUT;
            const char* message = wasShut ? "\r\nUser is permitted to speak" : "\r\nUser is SHUT !";
            if (kind == Editor::Number)
                fossilSendCommand(out.link, message);
            else
                outString(out, message);
            // Input received but not yet read is dropped, so it cannot reach the next prompt.
            fossilPurgeInput(out.link);
            if (kind != Editor::Number) {
                // The message goes out first; only what is left is purged.
                if (out.state.ioMode & IO_REMOTE)
                    fossilWaitOutputDrained(out.link,
                                            keys.clock().monotonicMs() + F1_MESSAGE_DRAIN_MS);
                fossilPurgeOutput(out.link);
            }
            break;
        }
        if (key == KEY_ESC) continue;
        uint8_t c = filterKey(kind, text, key, maxLength, capitalise);
        if (c == 0) continue;
        if (kind == Editor::Date && (text.size() == 2 || text.size() == 5)) {
            // The "-" a backspace took is put back before the digit.
            text += '-';
            echo('-');
            // With maxLength 3, "25-" cut back to "25" takes the "-" again and is full, so the
            // digit is dropped.
            if (static_cast<int>(text.size()) >= maxLength) continue;
        }
        text += static_cast<char>(c);
        echo(c);
        // Typing 2 and 5 shows "25-" at once. The length test keeps a field that ends at this
        // digit from gaining a trailing "-".
        if (kind == Editor::Date && (text.size() == 2 || text.size() == 5) &&
            static_cast<int>(text.size()) < maxLength) {
            text += '-';
            echo('-');
        }
    }

    // Later output must not inherit the field's colours.
    if (kind == Editor::Date) {
        outForeground(out, 7);
        outBackground(out, 0);
    } else {
        outString(out, "\x1B[0m");
    }
}

} // namespace

void readTextLine(KeyInput& keys, std::string& text, std::string_view echoMask, int maxLength,
                  uint8_t fg, uint8_t bg, bool capitalise) {
    runEditor(keys, Editor::Text, text, echoMask, maxLength, fg, bg, capitalise);
}

void readNameLine(KeyInput& keys, std::string& text, std::string_view echoMask, int maxLength,
                  uint8_t fg, uint8_t bg, bool capitalise) {
    runEditor(keys, Editor::Name, text, echoMask, maxLength, fg, bg, capitalise);
}

void readNumberLine(KeyInput& keys, std::string& text, std::string_view echoMask, int maxLength,
                    uint8_t fg, uint8_t bg) {
    // The digit editors pass false because filterKey does not look at capitalise for them.
    runEditor(keys, Editor::Number, text, echoMask, maxLength, fg, bg, false);
}

void readDateLine(KeyInput& keys, std::string& text, std::string_view echoMask, int maxLength,
                  uint8_t fg, uint8_t bg) {
    runEditor(keys, Editor::Date, text, echoMask, maxLength, fg, bg, false);
}

} // namespace zk
