#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/record_table.h"

namespace zk {

// One field of a data file's record, as a format file describes it: a
// sequence of these, one per field, in record order.
constexpr size_t FORMAT_RECORD_SIZE = 48;
constexpr size_t FORMAT_CODE_CAPACITY = 4;

// How a field is stored in the data file.
enum FieldType : uint8_t {
    FIELD_STRING = 1,   // length byte and `size` characters
    FIELD_CHAR = 2,     // one character
    FIELD_UNSIGNED = 3, // 1 or 2 bytes unsigned; 4 bytes read as signed
    FIELD_SIGNED = 4,   // 1, 2 or 4 bytes two's complement
    FIELD_REAL = 5,     // the 6-byte real
};

// `image` keeps the bytes read (bytes 6..46 are the designer's, not ours).
struct FormatRecord {
    std::string varCode; // the field's macro code, "^NA0"
    uint8_t size = 0;    // string capacity, or 1, 2, 4 for the integers
    uint8_t type = 0;    // FieldType

    std::array<uint8_t, FORMAT_RECORD_SIZE> image{};
};

const record::Layout<FormatRecord>& formatLayout();

FormatRecord decodeFormatRecord(std::span<const uint8_t, FORMAT_RECORD_SIZE> bytes);
std::array<uint8_t, FORMAT_RECORD_SIZE> encodeFormatRecord(const FormatRecord& rec);

} // namespace zk
