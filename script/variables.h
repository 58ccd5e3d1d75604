#pragma once

#include "script/script_context.h"

#include <string>
#include <string_view>

namespace zk {

// The field number a selector character gives: its code minus 48, modulo
// 256 ("0" the whole value, "1".."9" fields, "A" field 17).
int fieldNumber(char selector);

// The value of the variable a code names ("^", two name characters, a
// selector; case does not matter), whole or one field of it, at most 80
// characters. An unknown name gives the empty text; a code without its
// selector gives the whole value.
std::string readVariable(ScriptContext& ctx, std::string_view code, char separator);

// Stores value into the variable, whole or into one field, and updates what
// a built-in code is bound to. Read-only and computed codes are left alone;
// a new name becomes a user variable while fewer than 100 exist. A code
// that does not start with "^" and two name characters names nothing and
// is dropped.
void assignVariable(ScriptContext& ctx, std::string_view code, char separator,
                    std::string_view value);

} // namespace zk
