/*
 * Translates between the binary menu, jump and assign files and a TOML text with a kind and one
 * [[entry]] table per record. Both directions are driven by the record layouts: the fields of a
 * layout give the keys, and styleOf adds the allowed range, the preset and whether a number is
 * written as a colour. parseDefinitionDescription checks the top level, reads each table into an
 * entry and appends its encoded bytes; describeDefinitionFile cuts the bytes into records and
 * writes each one out. Readers return an error text, empty on success, and the place in the source
 * travels separately until the two are joined.
 */
#include "tools/zkdef/definition_description.h"

#include <algorithm>
#include <limits>
#include <variant>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "common/attributed_text.h"
#include "common/cp437.h"
#include "engine/definition_files.h"
#include "tools/shared/toml_text.h"

namespace zk {

namespace {

// Colours by the names of the shared colour markup; a foreground of 16..31
// blinks and is written "blink NAME".
std::string colourText(uint8_t c) {
    // 4 is written as the name of colour 4, and 20 as "blink " with that same name, since 20 - 16
    // = 4. From 32 up there is no name, so the bare number is shown.
    if (c < 16) return tomlQuoted(colourName(c));
    if (c < 32) return tomlQuoted("blink " + std::string(colourName(static_cast<uint8_t>(c - 16))));
    return std::to_string(c);
}

// Each reader returns the error text without its place, empty on success.
std::string readNumber(const toml::node& v, int64_t low, int64_t high, int64_t& out) {
    // value_exact does not convert, so 3.0 or "3" is refused where 3 is meant. out is written only
    // on success.
    auto n = v.value_exact<int64_t>();
    if (!n) return "must be a whole number";
    if (*n < low || *n > high) return fmt::format("must be {}..{}", low, high);
    out = *n;
    return {};
}

std::string readColour(const toml::node& v, int64_t high, uint8_t& out) {
    if (auto s = v.value_exact<std::string>()) {
        std::string_view name = *s;
        uint8_t blink = 0;
        // The prefix is accepted only when blinking is allowed and a known colour follows. Setting
        // bit 0x20 turns "B" into "b", so "Blink" matches too, and the space, which already has
        // that bit, stays a space. The size test keeps substr and the comparison within the text.
        if (high >= 31 && name.size() > 6 && colourNamed(name.substr(6), 16) &&
            std::equal(name.begin(), name.begin() + 6, "blink ",
                       [](char a, char b) { return (a | 0x20) == b; })) {
            blink = 16;
            name.remove_prefix(6);
        }
        // Names only: a number is written as a TOML number.
        std::optional<uint8_t> c = colourNamed(name, high < 15 ? 8 : 16);
        if (c && !name.empty() && !(name[0] >= '0' && name[0] <= '9')) {
            // A blinking name is its colour plus 16, so colour 4 is stored as 20.
            out = static_cast<uint8_t>(*c + blink);
            return {};
        }
        return fmt::format("\"{}\" is not a colour name{}", *s,
                           high < 15 ? " for a background (black .. lightgray)" : "");
    }
    int64_t n = 0;
    std::string err = readNumber(v, 0, high, n);
    out = static_cast<uint8_t>(n);
    // Drops the 8 characters of "must be " to join the texts: "must be 0..31" becomes "is a colour
    // name or 0..31".
    return err.empty() ? err : "is a colour name or " + err.substr(8);
}

std::string readText(const toml::node& v, size_t capacity, std::string& out) {
    auto s = v.value_exact<std::string>();
    if (!s) return "must be a text";
    // The capacity counts characters of the PC set, so the length is checked after the conversion;
    // in UTF-8 an accented letter takes two bytes but only one here.
    auto text = utf8ToCp437(*s);
    if (!text) return "holds a character the PC character set does not have";
    if (text->size() > capacity) return fmt::format("holds at most {} characters", capacity);
    out = *text;
    return {};
}

// What zkdef knows of a field beyond its kind: the values that make sense
// and how it is written.
struct FieldStyle {
    std::string_view name;
    int64_t low;
    int64_t high;
    int64_t preset = 0; // the value of a key not given
    bool colour = false;
};
// Fields are found here by name, whichever layout they come from. The presets of 1 keep a position
// or size that was not given inside its own range, which does not contain 0.
constexpr FieldStyle STYLES[] = {
    {"col", 1, 80, 1},
    {"row", 1, 25, 1},
    {"width", 1, 80, 1},
    {"height", 1, 25, 1},
    {"barFore", 0, 31, 0, true},
    {"barBack", 0, 7, 0, true},
    // A module holds at most 100 icons; 0 ends the flow.
    {"targetIcon", 0, 100},
};

// A named entry wins over the field's kind. Without one the range is what the integer can hold,
// with a preset of 0.
template <class R> FieldStyle styleOf(const record::Field<R>& f) {
    for (const FieldStyle& s : STYLES)
        if (s.name == f.name) return s;
    switch (f.kind) {
    case record::Kind::Word: return {f.name, 0, 65535};
    case record::Kind::Int32:
        return {f.name, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    default: return {f.name, 0, 255};
    }
}

// Joins several lambdas into one callable, so std::visit picks the one that fits the type held.
// The line below lets the compiler work out the template arguments.
template <class... F> struct Overload : F... { using F::operator()...; };
template <class... F> Overload(F...) -> Overload<F...>;

// Stores a number the style allows into whichever integer holds the field.
void storeNumber(record::Ref to, int64_t n) {
    std::visit(Overload{
                   [&](uint8_t* p) { *p = static_cast<uint8_t>(n); },
                   [&](bool* p) { *p = n != 0; },
                   [&](uint16_t* p) { *p = static_cast<uint16_t>(n); },
                   [&](int32_t* p) { *p = static_cast<int32_t>(n); },
                   [](std::string*) {},
                   [](std::span<uint8_t>) {},
               },
               to);
}

// Text and byte areas have no number and give 0, so a caller sorts out texts first.
int64_t numberOf(record::ConstRef v) {
    return std::visit(Overload{
                          [](const uint8_t* p) -> int64_t { return *p; },
                          [](const bool* p) -> int64_t { return *p ? 1 : 0; },
                          [](const uint16_t* p) -> int64_t { return *p; },
                          [](const int32_t* p) -> int64_t { return *p; },
                          [](const std::string*) -> int64_t { return 0; },
                          [](std::span<const uint8_t>) -> int64_t { return 0; },
                      },
                      v);
}

template <class R> std::string knownKeys(const record::Layout<R>& layout) {
    std::string names;
    for (const record::Field<R>& f : layout.fields)
        names += (names.empty() ? "" : ", ") + std::string(f.name);
    return names;
}

// One [[entry]] table into an entry, key by key through the entry's table.
template <class R>
std::string readEntry(const record::Layout<R>& layout, const toml::table& t, std::string& at,
                      std::string_view source, R& e) {
    // The presets go in before any key is read, so a key left out keeps its preset. Texts are
    // passed over and keep what the new entry holds.
    for (const record::Field<R>& f : layout.fields)
        if (!record::isText(f.kind)) storeNumber(f.ref(e, 0), styleOf(f).preset);
    // toml++ keeps the keys of a table sorted, so with several mistakes the first in the alphabet
    // is reported, not the first in the text.
    for (const auto& [k, v] : t) {
        std::string key(k.str());
        // Moved to the value being read before it is checked, so that an error returned from this
        // loop points at it.
        at = tomlWhere(source, v.source());
        auto field = std::find_if(layout.fields.begin(), layout.fields.end(),
                                  [&](const auto& f) { return f.name == key; });
        if (field == layout.fields.end())
            return fmt::format("unknown key \"{}\" ({})", key, knownKeys(layout));
        const FieldStyle style = styleOf(*field);
        record::Ref to = field->ref(e, 0);
        std::string err;
        // The type held decides: a text field goes by its capacity, and only numbers use the
        // style's range or colour names.
        if (auto* text = std::get_if<std::string*>(&to)) {
            err = readText(v, field->capacity, **text);
        } else if (style.colour) {
            uint8_t c = 0;
            err = readColour(v, style.high, c);
            // Stored even when the colour was refused; the error returned below makes the caller
            // drop the entry.
            storeNumber(to, c);
        } else {
            int64_t n = 0;
            err = readNumber(v, style.low, style.high, n);
            if (err.empty()) storeNumber(to, n);
        }
        // The readers' texts begin without a subject, so the key is put in front, as in "width
        // must be 1..80".
        if (!err.empty()) return key + " " + err;
    }
    // Back to the start of the table, so that a check on the whole entry, such as the bar's size,
    // is reported there and not at the last key.
    at = tomlWhere(source, t.source());
    return {};
}

// The entry as the [[entry]] table that reads back to it.
template <class R> std::string describeEntry(const record::Layout<R>& layout, const R& e) {
    std::string out;
    for (const record::Field<R>& f : layout.fields) {
        record::ConstRef v = f.cref(e, 0);
        std::string value;
        // Texts must be tested before numberOf, which would turn them into 0.
        if (auto* text = std::get_if<const std::string*>(&v))
            value = tomlQuoted(**text);
        else if (styleOf(f).colour)
            value = colourText(static_cast<uint8_t>(numberOf(v)));
        else
            value = std::to_string(numberOf(v));
        out += fmt::format("{} = {}\n", f.name, value);
    }
    return out;
}

std::string readMenuEntry(const toml::table& t, std::string& at, std::string_view source,
                          MenuEntry& e) {
    // Each key has passed its own range here; what remains is whether position and size fit
    // together.
    std::string err = readEntry(menuEntryLayout(), t, at, source, e);
    if (!err.empty()) return err;
    // The first column counts as part of the width: column 70 with width 11 ends at 80 and fits,
    // width 12 ends at 81 and does not. Rows work the same way against 25.
    if (e.col + e.width - 1 > 80) return "the bar runs past column 80";
    if (e.row + e.height - 1 > 25) return "the bar runs past row 25";
    return {};
}

// The array's size is part of its type, so records of each kind's length go through this one
// function.
template <size_t N> void append(std::vector<uint8_t>& out, const std::array<uint8_t, N>& b) {
    out.insert(out.end(), b.begin(), b.end());
}

size_t recordSize(DefinitionKind kind) {
    switch (kind) {
    case DefinitionKind::Menu: return MENU_ENTRY_SIZE;
    case DefinitionKind::Jump: return JUMP_ENTRY_SIZE;
    case DefinitionKind::Assign: return ASSIGN_ENTRY_SIZE;
    }
    // Not reached for the three kinds above; it gives the function a result for any other value of
    // the enum.
    return MENU_ENTRY_SIZE;
}

} // namespace

// Only the exact lower-case words are known; "Menu" gives nothing.
std::optional<DefinitionKind> definitionKindNamed(std::string_view name) {
    if (name == "menu") return DefinitionKind::Menu;
    if (name == "jump") return DefinitionKind::Jump;
    if (name == "assign") return DefinitionKind::Assign;
    return std::nullopt;
}

std::string_view definitionKindName(DefinitionKind kind) {
    switch (kind) {
    case DefinitionKind::Menu: return "menu";
    case DefinitionKind::Jump: return "jump";
    case DefinitionKind::Assign: return "assign";
    }
    return "menu";
}

DefinitionDescription parseDefinitionDescription(std::string_view text, std::string_view source) {
    DefinitionDescription out;
    // Clears whatever earlier entries had added, so a result with an error never carries half a
    // file. The kind stays as far as it was read.
    auto failWith = [&](const std::string& error) {
        out.error = error;
        out.bytes.clear();
        out.entryCount = 0;
        return out;
    };
    toml::table root;
    try {
        // parse throws on bad syntax; the exception is turned into an ordinary error text with its
        // place, so callers only need to look at error.
        root = toml::parse(text, source);
    } catch (const toml::parse_error& e) {
        return failWith(fmt::format("{}: {}", tomlWhere(source, e.source()), e.description()));
    }
    const toml::node* kindNode = root.get("kind");
    if (!kindNode)
        return failWith(std::string(source) + ": kind = \"menu\", \"jump\" or \"assign\"?");
    auto kindName = kindNode->value_exact<std::string>();
    // A kind that is not a string and one with an unknown word end in the same message.
    auto kind = kindName ? definitionKindNamed(*kindName) : std::nullopt;
    if (!kind)
        return failWith(tomlWhere(source, kindNode->source()) +
                        ": kind is \"menu\", \"jump\" or \"assign\"");
    out.kind = *kind;
    // Anything else at the top level is refused, so a misspelt "entry" is reported and does not
    // pass as an empty file.
    for (const auto& [k, v] : root)
        if (k.str() != "kind" && k.str() != "entry")
            return failWith(fmt::format("{}: unknown key \"{}\" (kind, then [[entry]] tables)",
                                        tomlWhere(source, v.source()), k.str()));
    const toml::node* entries = root.get("entry");
    if (!entries) return out; // an empty file: a menu of no entries is allowed
    if (!entries->is_array())
        return failWith(tomlWhere(source, entries->source()) + ": entry must be [[entry]] tables");
    for (const toml::node& n : *entries->as_array()) {
        std::string at = tomlWhere(source, n.source());
        // An array may also hold plain values, as in entry = [1]; those are refused here.
        const toml::table* t = n.as_table();
        if (!t) return failWith(at + ": entry must be [[entry]] tables");
        std::string err;
        switch (out.kind) {
        case DefinitionKind::Menu: {
            MenuEntry e;
            err = readMenuEntry(*t, at, source, e);
            // The bytes are added before err is looked at. That does no harm, because failWith
            // empties them again; the same holds for the other two kinds.
            append(out.bytes, encodeMenuEntry(e));
            break;
        }
        case DefinitionKind::Jump: {
            JumpEntry e;
            err = readEntry(jumpEntryLayout(), *t, at, source, e);
            append(out.bytes, encodeJumpEntry(e));
            break;
        }
        case DefinitionKind::Assign: {
            AssignEntry e;
            err = readEntry(assignEntryLayout(), *t, at, source, e);
            append(out.bytes, encodeAssignEntry(e));
            break;
        }
        }
        if (!err.empty()) return failWith(at + ": " + err);
        // Counted only after the check, so on success entryCount times the record size is the
        // length of bytes.
        ++out.entryCount;
    }
    return out;
}

std::optional<std::string>
describeDefinitionFile(DefinitionKind kind, std::span<const uint8_t> bytes, std::string& error) {
    size_t size = recordSize(kind);
    // A length that does not divide evenly is refused as a whole. This also makes sure that each
    // subspan below is a full record. No bytes at all pass and give just the kind line, which
    // parses back to an empty file.
    if (bytes.size() % size != 0) {
        error = fmt::format("{} bytes is not a whole number of {}-byte {} records", bytes.size(),
                            size, definitionKindName(kind));
        return std::nullopt;
    }
    std::string out = fmt::format("kind = \"{}\"\n", definitionKindName(kind));
    for (size_t at = 0; at < bytes.size(); at += size) {
        auto rec = bytes.subspan(at, size);
        out += "\n[[entry]]\n";
        switch (kind) {
        case DefinitionKind::Menu: {
            // first with a constant gives a span of fixed length, as the decoder for this kind
            // expects; the length matches because recordSize chose it for the same kind.
            out += describeEntry(menuEntryLayout(), decodeMenuEntry(rec.first<MENU_ENTRY_SIZE>()));
            break;
        }
        case DefinitionKind::Jump: {
            out += describeEntry(jumpEntryLayout(), decodeJumpEntry(rec.first<JUMP_ENTRY_SIZE>()));
            break;
        }
        case DefinitionKind::Assign: {
            out += describeEntry(assignEntryLayout(),
                                 decodeAssignEntry(rec.first<ASSIGN_ENTRY_SIZE>()));
            break;
        }
        }
    }
    return out;
}

} // namespace zk
