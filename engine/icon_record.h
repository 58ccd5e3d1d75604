#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace zk {

constexpr size_t ICON_RECORD_SIZE = 291;
constexpr int MAX_ICONS = 100;

// Icon types as the designer writes them.
enum IconType : uint8_t {
    ICON_CONNECTOR = 0,
    ICON_BRANCH = 1,
    ICON_INPUT = 2,
    ICON_DISPLAY = 3,
    ICON_PROGRAM = 4,
    ICON_USER_DATA = 5,
    ICON_STOP = 6,
    ICON_MODULE = 7,
    ICON_EXIT = 8,
    ICON_ASSIGN = 9,
    ICON_FILE = 10,
    ICON_SYSTEM = 11,
};
constexpr int ICON_TYPE_COUNT = 12;

// Bits of `options` (the file icon gives them meanings of its own).
enum IconOption : uint8_t {
    OPT_SWAP_OUT = 1 << 0,
    OPT_PAUSE = 1 << 1,
    OPT_WAIT_KEY = 1 << 2,
    OPT_ABORTABLE = 1 << 3,
    OPT_CASE_SENSITIVE = 1 << 4,
    OPT_CAPITALISE = 1 << 5,
    OPT_CLEAR_SCREEN = 1 << 6,
    OPT_IN_PACKED = 1 << 7,
};

// Field offsets within the 291-byte record.
namespace icon_offset {
constexpr size_t TYPE = 0;
constexpr size_t TEXT = 1; // string[83]
constexpr size_t FORE_COLOR_TEXT = 1;
constexpr size_t BACK_COLOR_TEXT = 6;
constexpr size_t FORE_COLOR = 83;
constexpr size_t BACK_COLOR = 84;
constexpr size_t MAX_LENGTH = 85; // also compareKind
constexpr size_t REQUIRED_LEVEL = 86;
constexpr size_t BODY = 88; // string[160]
constexpr size_t SUBTYPE = 249;
constexpr size_t RESERVED_1 = 250; // 2 bytes
constexpr size_t NEXT_KEY = 252;
constexpr size_t PREV_KEY = 255;
constexpr size_t ECHO_MASK = 258;
constexpr size_t SEPARATOR = 261;
constexpr size_t VAR_NAME = 262;
constexpr size_t NEXT = 267;
constexpr size_t RESERVED_2 = 269; // 2 bytes
constexpr size_t ALT_NEXT = 271;
constexpr size_t OPTIONS = 272;
constexpr size_t POS_X = 273;
constexpr size_t POS_Y = 278;
constexpr size_t RESERVED_3 = 283; // 8 bytes
} // namespace icon_offset

// String capacities.
constexpr size_t ICON_TEXT_CAPACITY = 83;
constexpr size_t ICON_COLOR_TEXT_CAPACITY = 4;
constexpr size_t ICON_BODY_CAPACITY = 160;
constexpr size_t ICON_KEY_CAPACITY = 2;
constexpr size_t ICON_VAR_NAME_CAPACITY = 4;
constexpr size_t ICON_POS_CAPACITY = 4;

// One icon. Several byte ranges are read differently by different types:
// `text` overlays `foreColorText`, `backColorText`, `foreColor` and
// `backColor`; `maxLength` and `compareKind` are one byte. `image` keeps the
// bytes the record was decoded from; encoding writes only the fields that
// differ from it, so reserved bytes and bytes past a string's length survive
// and a changed overlay field wins over the untouched view of the same bytes.
struct IconRecord {
    uint8_t type = 0;
    std::string text;
    std::string foreColorText;
    std::string backColorText;
    uint8_t foreColor = 0;
    uint8_t backColor = 0;
    uint8_t maxLength = 0; // compareKind for the branch condition
    uint16_t requiredLevel = 0;
    std::string body;
    uint8_t subtype = 0;
    std::string nextKey;
    std::string prevKey;
    std::string echoMask;
    uint8_t separator = 0;
    std::string varName;
    uint16_t next = 0;
    uint8_t altNext = 0;
    uint8_t options = 0;
    std::string posX;
    std::string posY;

    std::array<uint8_t, ICON_RECORD_SIZE> image{};

    uint8_t compareKind() const { return maxLength; }
    bool option(uint8_t bit) const { return (options & bit) != 0; }
    char separatorChar() const { return static_cast<char>(separator); }
};

IconRecord decodeIconRecord(std::span<const uint8_t, ICON_RECORD_SIZE> bytes);
std::array<uint8_t, ICON_RECORD_SIZE> encodeIconRecord(const IconRecord& rec);

} // namespace zk
