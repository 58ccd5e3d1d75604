#pragma once

// The records of the definition files that branch and input icons consult:
// jump tables, assignment tables and light-bar menus. Each is a plain
// sequence of fixed records, read through the module stream.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/record_table.h"

namespace zk {

class ModuleFiles;

constexpr size_t JUMP_ENTRY_SIZE = 71;
constexpr size_t ASSIGN_ENTRY_SIZE = 142;
constexpr size_t MENU_ENTRY_SIZE = 47;
constexpr size_t DEFINITION_KEY_CAPACITY = 40;
constexpr size_t ASSIGN_VALUE_CAPACITY = 100;
constexpr size_t MENU_CHOICE_CAPACITY = 40;

// One entry of a jump table: a key (expanded before it is compared), the
// lowest level allowed to take it and the icon to continue at.
struct JumpEntry {
    std::string key;
    int32_t minLevel = 0;
    uint16_t targetIcon = 0;
    std::array<uint8_t, JUMP_ENTRY_SIZE> image{};
};

// One entry of an assignment table: a key and the text stored on a match.
struct AssignEntry {
    std::string key;
    std::string value;
    std::array<uint8_t, ASSIGN_ENTRY_SIZE> image{};
};

// One rectangle of a light-bar menu, its highlight colours and the value
// stored when it is chosen.
struct MenuEntry {
    uint8_t col = 0;
    uint8_t row = 0;
    uint8_t width = 0;
    uint8_t height = 0;
    uint8_t barFore = 0;
    uint8_t barBack = 0;
    std::string choice;
    std::array<uint8_t, MENU_ENTRY_SIZE> image{};
};

// The field tables of the three kinds of entries.
const record::Layout<JumpEntry>& jumpEntryLayout();
const record::Layout<AssignEntry>& assignEntryLayout();
const record::Layout<MenuEntry>& menuEntryLayout();

JumpEntry decodeJumpEntry(std::span<const uint8_t, JUMP_ENTRY_SIZE> bytes);
std::array<uint8_t, JUMP_ENTRY_SIZE> encodeJumpEntry(const JumpEntry& entry);
AssignEntry decodeAssignEntry(std::span<const uint8_t, ASSIGN_ENTRY_SIZE> bytes);
std::array<uint8_t, ASSIGN_ENTRY_SIZE> encodeAssignEntry(const AssignEntry& entry);
MenuEntry decodeMenuEntry(std::span<const uint8_t, MENU_ENTRY_SIZE> bytes);
std::array<uint8_t, MENU_ENTRY_SIZE> encodeMenuEntry(const MenuEntry& entry);

// The next whole record of the open stream; nothing at the end of the item.
// A short record at the end (a file that is not a whole number of records)
// is never used: its missing bytes would come from whatever follows it.
std::optional<JumpEntry> readJumpEntry(ModuleFiles& files);
std::optional<AssignEntry> readAssignEntry(ModuleFiles& files);
std::optional<MenuEntry> readMenuEntry(ModuleFiles& files);

} // namespace zk
