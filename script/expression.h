#pragma once

#include "script/number.h"

#include <string_view>

namespace zk {

// Places to which every operator result and every parenthesised group is
// truncated toward zero.
constexpr int INTERMEDIATE_PLACES = 5;

// Evaluates a numeric expression of unsigned decimal operands, "+", "-",
// "*", "/" and parentheses; macro codes and function calls have been
// replaced before. Clears `flag` on an invalid operand, an unmatched "(",
// a division by zero or an overflow, and goes on to the end: it always
// returns a value and never sets the flag. Only the first 255 characters of
// the text count.
Number evaluateNumber(std::string_view text, bool& flag);

} // namespace zk
