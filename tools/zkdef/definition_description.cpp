#include "tools/zkdef/definition_description.h"

#include <algorithm>
#include <limits>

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
    if (c < 16) return tomlQuoted(colourName(c));
    if (c < 32) return tomlQuoted("blink " + std::string(colourName(static_cast<uint8_t>(c - 16))));
    return std::to_string(c);
}

// Each reader returns the error text without its place, empty on success.
std::string readNumber(const toml::node& v, int64_t low, int64_t high, int64_t& out) {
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
        if (high >= 31 && name.size() > 6 && colourNamed(name.substr(6), 16) &&
            std::equal(name.begin(), name.begin() + 6, "blink ",
                       [](char a, char b) { return (a | 0x20) == b; })) {
            blink = 16;
            name.remove_prefix(6);
        }
        // Names only: a number is written as a TOML number.
        std::optional<uint8_t> c = colourNamed(name, high < 15 ? 8 : 16);
        if (c && !name.empty() && !(name[0] >= '0' && name[0] <= '9')) {
            out = static_cast<uint8_t>(*c + blink);
            return {};
        }
        return fmt::format("\"{}\" is not a colour name{}", *s,
                           high < 15 ? " for a background (black .. lightgray)" : "");
    }
    int64_t n = 0;
    std::string err = readNumber(v, 0, high, n);
    out = static_cast<uint8_t>(n);
    return err.empty() ? err : "is a colour name or " + err.substr(8);
}

std::string readText(const toml::node& v, size_t capacity, std::string& out) {
    auto s = v.value_exact<std::string>();
    if (!s) return "must be a text";
    auto text = utf8ToCp437(*s);
    if (!text) return "holds a character the PC character set does not have";
    if (text->size() > capacity) return fmt::format("holds at most {} characters", capacity);
    out = *text;
    return {};
}

std::string badKey(const std::string& key, std::string_view known) {
    return fmt::format("unknown key \"{}\" ({})", key, known);
}

std::string readMenuEntry(const toml::table& t, std::string& at, std::string_view source,
                          MenuEntry& e) {
    int64_t col = 1, row = 1, width = 1, height = 1;
    for (const auto& [k, v] : t) {
        std::string key(k.str());
        at = tomlWhere(source, v.source());
        std::string err;
        if (key == "col")
            err = readNumber(v, 1, 80, col);
        else if (key == "row")
            err = readNumber(v, 1, 25, row);
        else if (key == "width")
            err = readNumber(v, 1, 80, width);
        else if (key == "height")
            err = readNumber(v, 1, 25, height);
        else if (key == "barFore")
            err = readColour(v, 31, e.barFore);
        else if (key == "barBack")
            err = readColour(v, 7, e.barBack);
        else if (key == "choice")
            err = readText(v, MENU_CHOICE_CAPACITY, e.choice);
        else
            return badKey(key, "col, row, width, height, barFore, barBack, choice");
        if (!err.empty()) return key + " " + err;
    }
    at = tomlWhere(source, t.source());
    if (col + width - 1 > 80) return "the bar runs past column 80";
    if (row + height - 1 > 25) return "the bar runs past row 25";
    e.col = static_cast<uint8_t>(col);
    e.row = static_cast<uint8_t>(row);
    e.width = static_cast<uint8_t>(width);
    e.height = static_cast<uint8_t>(height);
    return {};
}

std::string readJumpEntry(const toml::table& t, std::string& at, std::string_view source,
                          JumpEntry& e) {
    for (const auto& [k, v] : t) {
        std::string key(k.str());
        at = tomlWhere(source, v.source());
        std::string err;
        int64_t n = 0;
        if (key == "key") {
            err = readText(v, DEFINITION_KEY_CAPACITY, e.key);
        } else if (key == "minLevel") {
            err = readNumber(v, std::numeric_limits<int32_t>::min(),
                             std::numeric_limits<int32_t>::max(), n);
            e.minLevel = static_cast<int32_t>(n);
        } else if (key == "targetIcon") {
            // A module holds at most 100 icons; 0 ends the flow.
            err = readNumber(v, 0, 100, n);
            e.targetIcon = static_cast<uint16_t>(n);
        } else {
            return badKey(key, "key, minLevel, targetIcon");
        }
        if (!err.empty()) return key + " " + err;
    }
    return {};
}

std::string readAssignEntry(const toml::table& t, std::string& at, std::string_view source,
                            AssignEntry& e) {
    for (const auto& [k, v] : t) {
        std::string key(k.str());
        at = tomlWhere(source, v.source());
        std::string err;
        if (key == "key")
            err = readText(v, DEFINITION_KEY_CAPACITY, e.key);
        else if (key == "value")
            err = readText(v, ASSIGN_VALUE_CAPACITY, e.value);
        else
            return badKey(key, "key, value");
        if (!err.empty()) return key + " " + err;
    }
    return {};
}

template <size_t N> void append(std::vector<uint8_t>& out, const std::array<uint8_t, N>& b) {
    out.insert(out.end(), b.begin(), b.end());
}

size_t recordSize(DefinitionKind kind) {
    switch (kind) {
    case DefinitionKind::Menu: return MENU_ENTRY_SIZE;
    case DefinitionKind::Jump: return JUMP_ENTRY_SIZE;
    case DefinitionKind::Assign: return ASSIGN_ENTRY_SIZE;
    }
    return MENU_ENTRY_SIZE;
}

} // namespace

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
    auto failWith = [&](const std::string& error) {
        out.error = error;
        out.bytes.clear();
        out.entryCount = 0;
        return out;
    };
    toml::table root;
    try {
        root = toml::parse(text, source);
    } catch (const toml::parse_error& e) {
        return failWith(fmt::format("{}: {}", tomlWhere(source, e.source()), e.description()));
    }
    const toml::node* kindNode = root.get("kind");
    if (!kindNode)
        return failWith(std::string(source) + ": kind = \"menu\", \"jump\" or \"assign\"?");
    auto kindName = kindNode->value_exact<std::string>();
    auto kind = kindName ? definitionKindNamed(*kindName) : std::nullopt;
    if (!kind)
        return failWith(tomlWhere(source, kindNode->source()) +
                        ": kind is \"menu\", \"jump\" or \"assign\"");
    out.kind = *kind;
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
        const toml::table* t = n.as_table();
        if (!t) return failWith(at + ": entry must be [[entry]] tables");
        std::string err;
        switch (out.kind) {
        case DefinitionKind::Menu: {
            MenuEntry e;
            err = readMenuEntry(*t, at, source, e);
            append(out.bytes, encodeMenuEntry(e));
            break;
        }
        case DefinitionKind::Jump: {
            JumpEntry e;
            err = readJumpEntry(*t, at, source, e);
            append(out.bytes, encodeJumpEntry(e));
            break;
        }
        case DefinitionKind::Assign: {
            AssignEntry e;
            err = readAssignEntry(*t, at, source, e);
            append(out.bytes, encodeAssignEntry(e));
            break;
        }
        }
        if (!err.empty()) return failWith(at + ": " + err);
        ++out.entryCount;
    }
    return out;
}

std::optional<std::string>
describeDefinitionFile(DefinitionKind kind, std::span<const uint8_t> bytes, std::string& error) {
    size_t size = recordSize(kind);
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
            MenuEntry e = decodeMenuEntry(rec.first<MENU_ENTRY_SIZE>());
            out += fmt::format("col = {}\nrow = {}\nwidth = {}\nheight = {}\nbarFore = {}\n"
                               "barBack = {}\nchoice = {}\n",
                               e.col, e.row, e.width, e.height, colourText(e.barFore),
                               colourText(e.barBack), tomlQuoted(e.choice));
            break;
        }
        case DefinitionKind::Jump: {
            JumpEntry e = decodeJumpEntry(rec.first<JUMP_ENTRY_SIZE>());
            out += fmt::format("key = {}\nminLevel = {}\ntargetIcon = {}\n", tomlQuoted(e.key),
                               e.minLevel, e.targetIcon);
            break;
        }
        case DefinitionKind::Assign: {
            AssignEntry e = decodeAssignEntry(rec.first<ASSIGN_ENTRY_SIZE>());
            out += fmt::format("key = {}\nvalue = {}\n", tomlQuoted(e.key), tomlQuoted(e.value));
            break;
        }
        }
    }
    return out;
}

} // namespace zk
