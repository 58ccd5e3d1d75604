#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/record_table.h"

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

namespace icon_layout {

using I = IconRecord;
using record::scalar;
using record::text;

// The wide view before the narrow ones laid over it, so that a changed
// overlay field, written after it, takes its bytes.
inline constexpr std::array FIELDS = {
    scalar<&I::type>("type", 0), text<&I::text>("text", 1, ICON_TEXT_CAPACITY),
    text<&I::foreColorText>("foreColorText", 1, ICON_COLOR_TEXT_CAPACITY),
    text<&I::backColorText>("backColorText", 6, ICON_COLOR_TEXT_CAPACITY),
    scalar<&I::foreColor>("foreColor", 83), scalar<&I::backColor>("backColor", 84),
    scalar<&I::maxLength>("maxLength", 85), // also compareKind
    scalar<&I::requiredLevel>("requiredLevel", 86), text<&I::body>("body", 88, ICON_BODY_CAPACITY),
    scalar<&I::subtype>("subtype", 249),
    // 250..251: reserved.
    text<&I::nextKey>("nextKey", 252, ICON_KEY_CAPACITY),
    text<&I::prevKey>("prevKey", 255, ICON_KEY_CAPACITY),
    text<&I::echoMask>("echoMask", 258, ICON_KEY_CAPACITY), scalar<&I::separator>("separator", 261),
    text<&I::varName>("varName", 262, ICON_VAR_NAME_CAPACITY), scalar<&I::next>("next", 267),
    // 269..270: reserved.
    scalar<&I::altNext>("altNext", 271), scalar<&I::options>("options", 272),
    text<&I::posX>("posX", 273, ICON_POS_CAPACITY), text<&I::posY>("posY", 278, ICON_POS_CAPACITY),
    // 283..290: reserved.
};
static_assert(record::fieldsFit(FIELDS, ICON_RECORD_SIZE));

constexpr size_t offsetOf(std::string_view name) {
    return record::offsetOf(FIELDS, name);
}

} // namespace icon_layout

// Field offsets within the 291-byte record, for code that looks at a raw
// image.
namespace icon_offset {
constexpr size_t TYPE = icon_layout::offsetOf("type");
constexpr size_t TEXT = icon_layout::offsetOf("text");
constexpr size_t FORE_COLOR_TEXT = icon_layout::offsetOf("foreColorText");
constexpr size_t BACK_COLOR_TEXT = icon_layout::offsetOf("backColorText");
constexpr size_t FORE_COLOR = icon_layout::offsetOf("foreColor");
constexpr size_t BACK_COLOR = icon_layout::offsetOf("backColor");
constexpr size_t MAX_LENGTH = icon_layout::offsetOf("maxLength");
constexpr size_t REQUIRED_LEVEL = icon_layout::offsetOf("requiredLevel");
constexpr size_t BODY = icon_layout::offsetOf("body");
constexpr size_t SUBTYPE = icon_layout::offsetOf("subtype");
constexpr size_t NEXT_KEY = icon_layout::offsetOf("nextKey");
constexpr size_t PREV_KEY = icon_layout::offsetOf("prevKey");
constexpr size_t ECHO_MASK = icon_layout::offsetOf("echoMask");
constexpr size_t SEPARATOR = icon_layout::offsetOf("separator");
constexpr size_t VAR_NAME = icon_layout::offsetOf("varName");
constexpr size_t NEXT = icon_layout::offsetOf("next");
constexpr size_t ALT_NEXT = icon_layout::offsetOf("altNext");
constexpr size_t OPTIONS = icon_layout::offsetOf("options");
constexpr size_t POS_X = icon_layout::offsetOf("posX");
constexpr size_t POS_Y = icon_layout::offsetOf("posY");
} // namespace icon_offset

const record::Layout<IconRecord>& iconLayout();

IconRecord decodeIconRecord(std::span<const uint8_t, ICON_RECORD_SIZE> bytes);
std::array<uint8_t, ICON_RECORD_SIZE> encodeIconRecord(const IconRecord& rec);

} // namespace zk
