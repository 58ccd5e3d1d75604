#pragma once

#include <string>
#include <string_view>

namespace zk {

// A variable value holds at most this many characters.
constexpr size_t MAX_VALUE = 80;

// Field n of a value (0 = the whole value): the text between the (n-1)-th
// and the n-th separator; empty when the value has fewer fields.
std::string selectField(std::string_view value, int n, char separator);

// `current` with field n replaced by `value` (0 = the whole value), missing
// fields in between added empty; leading and trailing spaces removed and the
// result cut to 80 characters.
std::string replaceField(std::string_view current, int n, char separator, std::string_view value);

} // namespace zk
