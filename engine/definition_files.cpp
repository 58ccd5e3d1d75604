/*
 * Reads jump, assignment and menu entries from the module stream and converts them to and from
 * their fixed-size bytes. Each kind has a field table that drives both directions through the
 * shared templates. A read fetches one whole record, then decodes it; decoding also keeps the raw
 * bytes in the entry, and encoding starts from them.
 */
#include "engine/definition_files.h"

#include <algorithm>

#include "common/record_table.h"
#include "engine/module_files.h"

namespace zk {

namespace {

using record::scalar;
using record::text;

// A text takes one byte more than its capacity: key fills 0..40, so minLevel starts at 41.
constexpr std::array JUMP_FIELDS = {
    text<&JumpEntry::key>("key", 0, DEFINITION_KEY_CAPACITY),
    scalar<&JumpEntry::minLevel>("minLevel", 41), scalar<&JumpEntry::targetIcon>("targetIcon", 45),
    // 47..70: reserved.
};
static_assert(record::fieldsFit(JUMP_FIELDS, JUMP_ENTRY_SIZE));
static_assert(record::noOverlaps(JUMP_FIELDS));

// No reserved bytes here: value starts at 41 and takes 101, which ends the record at 142.
constexpr std::array ASSIGN_FIELDS = {
    text<&AssignEntry::key>("key", 0, DEFINITION_KEY_CAPACITY),
    text<&AssignEntry::value>("value", 41, ASSIGN_VALUE_CAPACITY),
};
static_assert(record::fieldsFit(ASSIGN_FIELDS, ASSIGN_ENTRY_SIZE));
static_assert(record::noOverlaps(ASSIGN_FIELDS));

constexpr std::array MENU_FIELDS = {
    scalar<&MenuEntry::col>("col", 0),
    scalar<&MenuEntry::row>("row", 1),
    scalar<&MenuEntry::width>("width", 2),
    scalar<&MenuEntry::height>("height", 3),
    scalar<&MenuEntry::barFore>("barFore", 4),
    scalar<&MenuEntry::barBack>("barBack", 5),
    text<&MenuEntry::choice>("choice", 6, MENU_CHOICE_CAPACITY),
};
static_assert(record::fieldsFit(MENU_FIELDS, MENU_ENTRY_SIZE));
static_assert(record::noOverlaps(MENU_FIELDS));

constexpr record::Layout<JumpEntry> JUMP_LAYOUT{JUMP_ENTRY_SIZE, JUMP_FIELDS};
constexpr record::Layout<AssignEntry> ASSIGN_LAYOUT{ASSIGN_ENTRY_SIZE, ASSIGN_FIELDS};
constexpr record::Layout<MenuEntry> MENU_LAYOUT{MENU_ENTRY_SIZE, MENU_FIELDS};

template <class R, size_t N>
R decodeEntry(const record::Layout<R>& layout, std::span<const uint8_t, N> bytes) {
    // The image is filled along with the fields, because encodeEntry builds its output on it.
    R e;
    std::copy(bytes.begin(), bytes.end(), e.image.begin());
    record::decode(layout, bytes, e);
    return e;
}

// N appears only in the return type and can't be deduced, so callers name both template arguments.
// It must equal the size of the entry's image, or the copy below does not compile.
template <class R, size_t N>
std::array<uint8_t, N> encodeEntry(const record::Layout<R>& layout, const R& entry) {
    std::array<uint8_t, N> out = entry.image;
    record::encode(layout, entry, entry.image, out);
    return out;
}

// One whole record from the stream, or nothing.
template <size_t N> std::optional<std::array<uint8_t, N>> readRecord(ModuleFiles& files) {
    // A stream that is not open gives the same empty result as one at its end; callers can't tell
    // the two apart.
    if (!files.streamOpen() || files.streamAtEnd()) return std::nullopt;
    std::array<uint8_t, N> bytes{};
    // A jump table of 150 bytes yields two entries of 71; the 8 bytes left over end the reading.
    if (files.streamRead(bytes) != N) return std::nullopt;
    return bytes;
}

} // namespace

const record::Layout<JumpEntry>& jumpEntryLayout() {
    return JUMP_LAYOUT;
}
const record::Layout<AssignEntry>& assignEntryLayout() {
    return ASSIGN_LAYOUT;
}
const record::Layout<MenuEntry>& menuEntryLayout() {
    return MENU_LAYOUT;
}

JumpEntry decodeJumpEntry(std::span<const uint8_t, JUMP_ENTRY_SIZE> bytes) {
    return decodeEntry(JUMP_LAYOUT, bytes);
}

std::array<uint8_t, JUMP_ENTRY_SIZE> encodeJumpEntry(const JumpEntry& entry) {
    return encodeEntry<JumpEntry, JUMP_ENTRY_SIZE>(JUMP_LAYOUT, entry);
}

AssignEntry decodeAssignEntry(std::span<const uint8_t, ASSIGN_ENTRY_SIZE> bytes) {
    return decodeEntry(ASSIGN_LAYOUT, bytes);
}

std::array<uint8_t, ASSIGN_ENTRY_SIZE> encodeAssignEntry(const AssignEntry& entry) {
    return encodeEntry<AssignEntry, ASSIGN_ENTRY_SIZE>(ASSIGN_LAYOUT, entry);
}

MenuEntry decodeMenuEntry(std::span<const uint8_t, MENU_ENTRY_SIZE> bytes) {
    return decodeEntry(MENU_LAYOUT, bytes);
}

std::array<uint8_t, MENU_ENTRY_SIZE> encodeMenuEntry(const MenuEntry& entry) {
    return encodeEntry<MenuEntry, MENU_ENTRY_SIZE>(MENU_LAYOUT, entry);
}

// Reading goes on from where the stream stands, so it must be at the start of a record.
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

// No check here tells the three kinds of records apart: the caller has to pick the reader that
// fits the open item.
std::optional<MenuEntry> readMenuEntry(ModuleFiles& files) {
    auto bytes = readRecord<MENU_ENTRY_SIZE>(files);
    if (!bytes) return std::nullopt;
    return decodeMenuEntry(*bytes);
}

} // namespace zk
