#pragma once

// The input icon: a single key, a line of text, a number, or a light-bar
// menu over rectangles of the screen; the answer goes into a variable.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "icons/icon_context.h"
#include "script/script_context.h"

namespace zk {

constexpr uint8_t INPUT_KEY = 1;
constexpr uint8_t INPUT_LINE = 2;
constexpr uint8_t INPUT_NUMBER = 3;
constexpr uint8_t INPUT_MENU = 4;

constexpr size_t ANSWER_CAPACITY = 80;

// A colour field of an icon: its number, or the number in the variable a
// "^" code names; 0 for anything that is no number.
uint8_t colourFromField(ScriptContext& script, std::string_view field, char separator);

// What a single key echoes: the key itself for an empty mask, nothing for
// a mask that is exactly character 0 or 255, the whole mask otherwise.
std::string singleKeyEcho(std::string_view echoMask, char key);

// Icon n of the running module; returns its next, or 0 when the caller's
// time ran out while waiting.
uint16_t runInputIcon(IconContext& ctx, int n);

// The light-bar menu of icon n: its choice, or nothing when time ran out.
// A menu file without entries has nothing to move over: Enter chooses the
// empty text.
std::optional<std::string> runLightBarMenu(IconContext& ctx, int n);

} // namespace zk
