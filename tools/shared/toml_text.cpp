/*
 * Formats source places for messages and CP437 bytes as quoted TOML strings.
 */
#include "tools/shared/toml_text.h"

#include <fmt/format.h>

#include "common/cp437.h"

namespace zk {

std::string tomlWhere(std::string_view source, const toml::source_region& r) {
    // toml++ counts lines from 1, so 0 means no known place.
    if (r.begin.line == 0) return std::string(source);
    return fmt::format("{}:{}", source, r.begin.line);
}

std::string tomlQuoted(std::string_view cp437) {
    std::string out = "\"";
    for (char ch : cp437) {
        // Unsigned, or bytes from 128 up could count as control bytes.
        auto c = static_cast<uint8_t>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 32 || c == 127) {
            out += fmt::format("\\u{:04X}", c);
        } else {
            out += cp437ToUtf8(c);
        }
    }
    return out + "\"";
}

} // namespace zk
