#include "tools/zkdesign/source_names.h"

#include <algorithm>

#include "tools/zkdesign/module_source.h"

namespace zk {

namespace source {

namespace {

// The position is the type byte, "connector" being 0 and "system" 11, so entries must keep their
// order.
constexpr std::array<std::string_view, ICON_TYPE_COUNT> TYPE_NAMES = {
    "connector", "branch", "input", "display", "program", "userdata",
    "stop",      "module", "exit",  "assign",  "file",    "system"};

struct SubtypeName {
    uint8_t type;
    uint8_t subtype;
    std::string_view name;
};

// Names are unique only within a type: "number" is 3 for input and 1 for assign. Searches
// therefore match on the type too, and the order of rows does not matter.
constexpr SubtypeName SUBTYPE_NAMES[] = {
    {ICON_BRANCH, 1, "jumptable"},
    {ICON_BRANCH, 2, "condition"},
    {ICON_BRANCH, 3, "assigntable"},
    {ICON_INPUT, 1, "key"},
    {ICON_INPUT, 2, "line"},
    {ICON_INPUT, 3, "number"},
    {ICON_INPUT, 4, "menu"},
    {ICON_DISPLAY, 1, "text"},
    {ICON_DISPLAY, 2, "file"},
    {ICON_DISPLAY, 3, "plain"},
    {ICON_USER_DATA, 1, "identify"},
    {ICON_USER_DATA, 2, "newpassword"},
    {ICON_USER_DATA, 3, "password"},
    {ICON_USER_DATA, 4, "terminal"},
    {ICON_USER_DATA, 5, "alias"},
    {ICON_USER_DATA, 6, "phone"},
    {ICON_USER_DATA, 7, "address"},
    {ICON_USER_DATA, 8, "birthdate"},
    {ICON_USER_DATA, 9, "screenlength"},
    {ICON_MODULE, 0, "jump"},
    {ICON_MODULE, 1, "call"},
    {ICON_ASSIGN, 1, "number"},
    {ICON_ASSIGN, 2, "text"},
    {ICON_FILE, 1, "list"},
    {ICON_FILE, 2, "chdir"},
    {ICON_FILE, 3, "mkdir"},
    {ICON_FILE, 4, "rmdir"},
    {ICON_FILE, 5, "curdir"},
    {ICON_FILE, 6, "delete"},
    {ICON_FILE, 7, "rename"},
    {ICON_FILE, 8, "copy"},
    {ICON_FILE, 9, "disksize"},
    {ICON_FILE, 10, "diskfree"},
    {ICON_FILE, 11, "open"},
    {ICON_FILE, 12, "close"},
    {ICON_FILE, 13, "read"},
    {ICON_FILE, 14, "write"},
    {ICON_FILE, 15, "seek"},
    {ICON_FILE, 16, "tell"},
    {ICON_SYSTEM, 1, "wait"},
    {ICON_SYSTEM, 2, "log"},
    {ICON_SYSTEM, 3, "killnode"},
};

// How the source writes a field of the icon record: most as the record
// stores them, a few in words of their own.
constexpr Kind sourceKind(const record::Field<IconRecord>& f) {
    // Names are tested before the stored kind, since these fields would otherwise be treated as
    // ordinary strings or bytes. Any other kind that is neither word nor text is written as a
    // byte.
    if (f.name == "type") return Kind::Type;
    if (f.name == "subtype") return Kind::Subtype;
    if (f.name == "body") return Kind::Body;
    if (f.name == "separator") return Kind::Separator;
    if (f.name == "options") return Kind::Options;
    switch (f.kind) {
    case record::Kind::Word: return Kind::Word;
    case record::Kind::Text:
    case record::Kind::Attributed: return Kind::Str;
    default: return Kind::Byte;
    }
}

// Capacity is set only for text fields and is 0 for the rest. The name is passed separately so
// that one field can be listed under two names.
constexpr FieldDef fieldDef(const record::Field<IconRecord>& f, std::string_view name) {
    return {name, sourceKind(f), f.offset, record::isText(f.kind) ? f.capacity : 0};
}

// Every field of the icon record's table under its own name, and the
// branch condition's compareKind, which is maxLength's byte.
constexpr auto FIELDS = [] {
    constexpr auto& table = icon_layout::FIELDS;
    // The extra slot is for compareKind. It is filled only if the layout has a field called
    // maxLength; renaming that field would leave the slot blank.
    std::array<FieldDef, table.size() + 1> out{};
    for (size_t i = 0; i < table.size(); ++i)
        out[i] = fieldDef(table[i], table[i].name);
    // Both entries share one offset, so if a block sets maxLength and compareKind, the later line
    // wins.
    for (const auto& f : table)
        if (f.name == "maxLength") out[table.size()] = fieldDef(f, "compareKind");
    return out;
}();

} // namespace

// The position is the bit number, "swapout" being bit 0 and "packed" bit 7. Entries must be lower
// case, as the compiler lowers the source word and then compares exactly.
const std::array<std::string_view, 8> OPTION_NAMES = {"swapout",     "pause",         "waitkey",
                                                      "abortable",   "casesensitive", "capitalise",
                                                      "clearscreen", "packed"};

bool sameName(std::string_view a, std::string_view b) {
    // Sizes are compared first because std::equal is given no end for b and would read past a
    // shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string toLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The pointer refers to a table that lasts as long as the program, so callers may keep it. Null
// means an unknown field.
const FieldDef* findField(std::string_view name) {
    for (const FieldDef& f : FIELDS)
        if (sameName(f.name, name)) return &f;
    return nullptr;
}

std::optional<uint8_t> typeNamed(std::string_view name) {
    for (size_t i = 0; i < TYPE_NAMES.size(); ++i)
        if (sameName(TYPE_NAMES[i], name)) return static_cast<uint8_t>(i);
    return std::nullopt;
}

// Needs the type settled beforehand, because the same word can mean different numbers. An unnamed
// type matches no row.
std::optional<uint8_t> subtypeNamed(uint8_t type, std::string_view name) {
    for (const SubtypeName& s : SUBTYPE_NAMES)
        if (s.type == type && sameName(s.name, name)) return s.subtype;
    return std::nullopt;
}

bool bodyIsAttributed(uint8_t type, uint8_t subtype) {
    return (type == ICON_INPUT && subtype != 4) || type == ICON_USER_DATA ||
           (type == ICON_DISPLAY && subtype == 1);
}

// Differs from bodyIsAttributed only for display icons: subtype 3, "plain", has colour texts,
// while subtype 1, "text", has the attributed body.
bool usesColourTexts(uint8_t type, uint8_t subtype) {
    return (type == ICON_INPUT && subtype != 4) || type == ICON_USER_DATA ||
           (type == ICON_DISPLAY && subtype == 3);
}

} // namespace source

// The bounds test matters because a type byte read from a record can be any value up to 255.
// Callers write the number when the name is empty.
std::string_view iconTypeName(uint8_t type) {
    return type < source::TYPE_NAMES.size() ? source::TYPE_NAMES[type] : std::string_view();
}

std::string_view subtypeName(uint8_t type, uint8_t subtype) {
    for (const source::SubtypeName& s : source::SUBTYPE_NAMES)
        if (s.type == type && s.subtype == subtype) return s.name;
    return {};
}

} // namespace zk
