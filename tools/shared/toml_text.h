#pragma once

#include <string>
#include <string_view>

#include <toml++/toml.h>

namespace zk {

// "FILE:LINE" of a place in a TOML description, for error messages.
std::string tomlWhere(std::string_view source, const toml::source_region& region);

// A CP437 text as a TOML string: UTF-8 glyphs, escapes for quotes,
// backslashes and control bytes.
std::string tomlQuoted(std::string_view cp437);

} // namespace zk
