#pragma once

#include "script/script_context.h"

#include <string>
#include <string_view>

namespace zk {

// Bounds of one expansion, so that a value holding its own code (directly
// or through other variables) or a function whose result calls again ends.
// A text holds at most 63 four-character codes and a value at most 20, so
// texts that do not refer to themselves stay far below these.
constexpr int MAX_MACRO_REPLACEMENTS = 1024;
constexpr int MAX_FUNCTION_CALLS = 256;

// What one top-level expansion may still do; function arguments share it.
// When it runs out, the rest of the text is left as it stands.
struct ExpansionBudget {
    int macroReplacements = MAX_MACRO_REPLACEMENTS;
    int functionCalls = MAX_FUNCTION_CALLS;
};

// Replaces every macro code: the first "^" and the three characters after
// it (fewer at the end of the text) by the variable's value, again from the
// start of the text, so values holding codes are expanded in turn.
std::string expandMacroCodes(ScriptContext& ctx, std::string_view text, char separator);
std::string expandMacroCodes(ScriptContext& ctx, std::string_view text, char separator,
                             ExpansionBudget& budget);

// Replaces every function call '@NAME(...)', the last one first, then every
// macro code. An "@" that begins no call of a known function stays as it is.
std::string expandText(ScriptContext& ctx, std::string_view text, char separator);
std::string expandText(ScriptContext& ctx, std::string_view text, char separator,
                       ExpansionBudget& budget);

// The same on the characters of an attributed text (character, attribute,
// ...): removed characters take their attributes with them, inserted ones
// get the attribute of the "@" or "^" they replace. The result is cut to
// whole pairs within 255 bytes.
std::string expandAttributedText(ScriptContext& ctx, std::string_view text, char separator);
std::string expandAttributedText(ScriptContext& ctx, std::string_view text, char separator,
                                 ExpansionBudget& budget);

} // namespace zk
