#pragma once

// The designer's text form of a module: one icon after another, each field
// under its record name, attributed texts with a colour markup. See
// docs/module-source.md. compile(decompile(bytes)) gives bytes back exactly.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/attributed_text.h" // attributeMarkup
#include "engine/icon_record.h"

namespace zk {

// A source that cannot be compiled: where and what.
class ModuleSourceError : public std::runtime_error {
  public:
    ModuleSourceError(std::string file, int line, std::string message);
    const std::string file;
    const int line;
    const std::string message;
};

struct CompiledModule {
    std::vector<uint8_t> bytes;
    int iconCount = 0;
    // Things that compile but look wrong (a next that names no icon),
    // each as "file:line: text".
    std::vector<std::string> warnings;
};

// Throws ModuleSourceError; fileName is only used in messages.
CompiledModule compileModuleSource(std::string_view source, const std::string& fileName);
// The source of a module file's bytes; any length is accepted.
std::string decompileModule(std::span<const uint8_t> bytes);

// Why bytes cannot be a module file ("" when they can): no bytes at all,
// or, unless a short last record is allowed (the node reads one as far as
// it goes), a size that is not a whole number of icon records; more icons
// than a module holds.
std::string moduleSizeProblem(size_t size, bool allowShortLast = false);

// Symbolic names shared with the documentation and the tests.
std::string_view iconTypeName(uint8_t type);                 // "" for an unknown type
std::string_view subtypeName(uint8_t type, uint8_t subtype); // "" when unnamed

} // namespace zk
