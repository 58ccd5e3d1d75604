#pragma once

// One icon block of a module source compiled into its record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/icon_record.h"
#include "tools/zkdesign/source_lexer.h"

namespace zk::source {

struct IconImage {
    std::array<uint8_t, ICON_RECORD_SIZE> bytes{};
    size_t length = ICON_RECORD_SIZE; // shorter only for a module's short last record
};

// Throws ModuleSourceError at the line of the fault.
IconImage compileIcon(const Block& block, const std::string& fileName);

} // namespace zk::source
