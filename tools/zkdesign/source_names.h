#pragma once

// The names a module source uses for an icon record: types, subtypes,
// options and fields, and which fields a type reads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/icon_record.h"

namespace zk::source {

enum class Kind { Type, Subtype, Byte, Word, Str, Body, Separator, Options };

struct FieldDef {
    std::string_view name;
    Kind kind;
    size_t offset;
    size_t capacity;
};

// The field of a name (any case); nullptr when there is none.
const FieldDef* findField(std::string_view name);

extern const std::array<std::string_view, 8> OPTION_NAMES;

std::optional<uint8_t> typeNamed(std::string_view name);
std::optional<uint8_t> subtypeNamed(uint8_t type, std::string_view name);

// Whether `body` holds character/attribute pairs for this type and subtype.
bool bodyIsAttributed(uint8_t type, uint8_t subtype);
// Whether bytes 1..10 are read as the two colour texts.
bool usesColourTexts(uint8_t type, uint8_t subtype);

bool sameName(std::string_view a, std::string_view b);
std::string toLower(std::string_view s);

} // namespace zk::source
