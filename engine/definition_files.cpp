#include "engine/definition_files.h"

#include <algorithm>

#include "common/codec.h"
#include "engine/module_files.h"

namespace zk {

namespace {

using namespace codec;

constexpr size_t OFF_JUMP_KEY = 0;
constexpr size_t OFF_JUMP_MIN_LEVEL = 41;
constexpr size_t OFF_JUMP_TARGET = 45;

constexpr size_t OFF_ASSIGN_KEY = 0;
constexpr size_t OFF_ASSIGN_VALUE = 41;

constexpr size_t OFF_MENU_COL = 0;
constexpr size_t OFF_MENU_ROW = 1;
constexpr size_t OFF_MENU_WIDTH = 2;
constexpr size_t OFF_MENU_HEIGHT = 3;
constexpr size_t OFF_MENU_BAR_FORE = 4;
constexpr size_t OFF_MENU_BAR_BACK = 5;
constexpr size_t OFF_MENU_CHOICE = 6;

static_assert(OFF_JUMP_TARGET + 2 + 24 == JUMP_ENTRY_SIZE);
static_assert(OFF_ASSIGN_VALUE + ASSIGN_VALUE_CAPACITY + 1 == ASSIGN_ENTRY_SIZE);
static_assert(OFF_MENU_CHOICE + MENU_CHOICE_CAPACITY + 1 == MENU_ENTRY_SIZE);

// One whole record from the stream, or nothing.
template <size_t N> std::optional<std::array<uint8_t, N>> readRecord(ModuleFiles& files) {
    if (!files.streamOpen() || files.streamAtEnd()) return std::nullopt;
    std::array<uint8_t, N> bytes{};
    if (files.streamRead(bytes) != N) return std::nullopt;
    return bytes;
}

} // namespace

JumpEntry decodeJumpEntry(std::span<const uint8_t, JUMP_ENTRY_SIZE> bytes) {
    JumpEntry e;
    std::copy(bytes.begin(), bytes.end(), e.image.begin());
    e.key = getString(bytes, OFF_JUMP_KEY, DEFINITION_KEY_CAPACITY);
    e.minLevel = getI32(bytes, OFF_JUMP_MIN_LEVEL);
    e.targetIcon = getU16(bytes, OFF_JUMP_TARGET);
    return e;
}

std::array<uint8_t, JUMP_ENTRY_SIZE> encodeJumpEntry(const JumpEntry& entry) {
    std::array<uint8_t, JUMP_ENTRY_SIZE> out = entry.image;
    putString(out, OFF_JUMP_KEY, DEFINITION_KEY_CAPACITY, entry.key);
    putI32(out, OFF_JUMP_MIN_LEVEL, entry.minLevel);
    putU16(out, OFF_JUMP_TARGET, entry.targetIcon);
    return out;
}

AssignEntry decodeAssignEntry(std::span<const uint8_t, ASSIGN_ENTRY_SIZE> bytes) {
    AssignEntry e;
    std::copy(bytes.begin(), bytes.end(), e.image.begin());
    e.key = getString(bytes, OFF_ASSIGN_KEY, DEFINITION_KEY_CAPACITY);
    e.value = getString(bytes, OFF_ASSIGN_VALUE, ASSIGN_VALUE_CAPACITY);
    return e;
}

std::array<uint8_t, ASSIGN_ENTRY_SIZE> encodeAssignEntry(const AssignEntry& entry) {
    std::array<uint8_t, ASSIGN_ENTRY_SIZE> out = entry.image;
    putString(out, OFF_ASSIGN_KEY, DEFINITION_KEY_CAPACITY, entry.key);
    putString(out, OFF_ASSIGN_VALUE, ASSIGN_VALUE_CAPACITY, entry.value);
    return out;
}

MenuEntry decodeMenuEntry(std::span<const uint8_t, MENU_ENTRY_SIZE> bytes) {
    MenuEntry e;
    std::copy(bytes.begin(), bytes.end(), e.image.begin());
    e.col = getU8(bytes, OFF_MENU_COL);
    e.row = getU8(bytes, OFF_MENU_ROW);
    e.width = getU8(bytes, OFF_MENU_WIDTH);
    e.height = getU8(bytes, OFF_MENU_HEIGHT);
    e.barFore = getU8(bytes, OFF_MENU_BAR_FORE);
    e.barBack = getU8(bytes, OFF_MENU_BAR_BACK);
    e.choice = getString(bytes, OFF_MENU_CHOICE, MENU_CHOICE_CAPACITY);
    return e;
}

std::array<uint8_t, MENU_ENTRY_SIZE> encodeMenuEntry(const MenuEntry& entry) {
    std::array<uint8_t, MENU_ENTRY_SIZE> out = entry.image;
    putU8(out, OFF_MENU_COL, entry.col);
    putU8(out, OFF_MENU_ROW, entry.row);
    putU8(out, OFF_MENU_WIDTH, entry.width);
    putU8(out, OFF_MENU_HEIGHT, entry.height);
    putU8(out, OFF_MENU_BAR_FORE, entry.barFore);
    putU8(out, OFF_MENU_BAR_BACK, entry.barBack);
    putString(out, OFF_MENU_CHOICE, MENU_CHOICE_CAPACITY, entry.choice);
    return out;
}

std::optional<JumpEntry> readJumpEntry(ModuleFiles& files) {
    auto bytes = readRecord<JUMP_ENTRY_SIZE>(files);
    if (!bytes) return std::nullopt;
    return decodeJumpEntry(*bytes);
}

std::optional<AssignEntry> readAssignEntry(ModuleFiles& files) {
    auto bytes = readRecord<ASSIGN_ENTRY_SIZE>(files);
    if (!bytes) return std::nullopt;
    return decodeAssignEntry(*bytes);
}

std::optional<MenuEntry> readMenuEntry(ModuleFiles& files) {
    auto bytes = readRecord<MENU_ENTRY_SIZE>(files);
    if (!bytes) return std::nullopt;
    return decodeMenuEntry(*bytes);
}

} // namespace zk
