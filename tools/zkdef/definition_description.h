#pragma once

// Definition files (light-bar menus, jump tables, assignment tables) written
// from a readable description and read back into one: a TOML file naming
// its kind, then one [[entry]] table per record, under the records' own
// field names.
//
//   kind = "menu"             # menu, jump or assign
//   [[entry]]                 # menu: col row width height barFore barBack choice
//   col = 20
//   row = 8
//   width = 30
//   height = 1
//   barFore = "white"         # colour name ("blink white"), or number 0..31
//   barBack = "blue"
//   choice = "D"
//
//   kind = "jump"             # jump: key minLevel targetIcon
//   kind = "assign"           # assign: key value
//
// Entries are written in the order of the description; a key not given is
// zero or empty.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

enum class DefinitionKind { Menu, Jump, Assign };

struct DefinitionDescription {
    DefinitionKind kind = DefinitionKind::Menu;
    std::vector<uint8_t> bytes; // the file: the records back to back
    size_t entryCount = 0;
    // Empty when the description was read; otherwise "FILE:LINE: what".
    std::string error;
};

DefinitionDescription parseDefinitionDescription(std::string_view text, std::string_view source);
// The description of a file's records, which parses back to the same bytes
// for a file this tool wrote (bytes outside the fields, such as reserved
// ones, are not described); nothing (and the reason) when the bytes are
// not whole records of kind.
std::optional<std::string>
describeDefinitionFile(DefinitionKind kind, std::span<const uint8_t> bytes, std::string& error);

std::optional<DefinitionKind> definitionKindNamed(std::string_view name);
std::string_view definitionKindName(DefinitionKind kind);

} // namespace zk
