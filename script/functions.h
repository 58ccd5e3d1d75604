#pragma once

#include "script/expansion.h"

#include <string>
#include <string_view>

namespace zk {

// Whether name (upper-cased) is one of the fourteen text functions.
bool isFunctionName(std::string_view name);

// Evaluates one text function. `name` is upper-cased; `arguments` is the
// raw text between the parentheses, split at commas from the left (the last
// argument takes the rest); each argument has its macro codes expanded with
// `separator` before use. An unknown name gives the empty text.
std::string callFunction(ScriptContext& ctx, std::string_view name, std::string_view arguments,
                         char separator);
std::string callFunction(ScriptContext& ctx, std::string_view name, std::string_view arguments,
                         char separator, ExpansionBudget& budget);

} // namespace zk
