#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/screen_draw.h"
#include "ui/ui_keys.h"

namespace zk {

// The edit colours (the field once touched) and the idle colours (the
// proposed text before the first key).
struct FieldColours {
    int editFg = 15, editBg = 1;
    int idleFg = 7, idleBg = 1;
};

// How an edit ended: stored (Enter, or one of the caller's exit keys) or
// left with Esc, and the key that ended it.
struct FieldResult {
    bool stored = false;
    KeyCode key{};
};

// The cell shown after the text.
constexpr uint8_t FIELD_FILL = 176;

// Keys that end an edit as Enter does (a form moves on with them); the
// key is not typed.
using FieldExitKeys = std::function<bool(KeyCode)>;

// The one-line input field at column x, row y, w cells wide. Typing at
// first replaces the proposed text; Enter stores at most w characters in
// text, Esc leaves it as it was. Home, End, Left, Right, Backspace, Del,
// Ins (insert or overwrite), Ctrl+P (the character picker), Ctrl+Enter
// types a carriage return. The cursor is hidden at the end.
FieldResult editField(ScreenDraw& draw, UiKeys& keys, int x, int y, int w,
                      const FieldColours& colours, std::string& text,
                      const FieldExitKeys& exitKeys = {});

// The grid of all 256 characters: the arrows move, Enter takes the one
// chosen, Esc takes none. The screen is as it was afterwards.
std::optional<uint8_t> pickCharacter(ScreenDraw& draw, UiKeys& keys, uint8_t start = 0);

} // namespace zk
