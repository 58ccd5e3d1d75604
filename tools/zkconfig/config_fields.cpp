#include "tools/zkconfig/config_fields.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <variant>

#include "common/attributed_text.h"

namespace zk {

namespace {

using record::Kind;

std::optional<int64_t> parseNumber(std::string_view s) {
    if (s.empty()) return std::nullopt;
    bool neg = s[0] == '-';
    if (neg) s.remove_prefix(1);
    if (s.empty() || s.size() > 12) return std::nullopt;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return neg ? -v : v;
}

// Paths and file names are shown as they are (DOS paths are full of "");
// modem strings and other texts use escapes.
constexpr std::string_view PLAIN_TEXTS[] = {
    "systemPath",  "textPath",    "definitionPath", "modulePath",
    "firstModule", "badListFile", "goodListFile",   "messageModules",
};

bool isPlain(const record::Field<ConfigRecord>& f) {
    return std::find(std::begin(PLAIN_TEXTS), std::end(PLAIN_TEXTS), f.name) !=
           std::end(PLAIN_TEXTS);
}

struct Range {
    int64_t lo;
    int64_t hi;
};

// Numbers whose sensible values are narrower than their field.
struct Narrower {
    std::string_view name;
    Range range;
};
constexpr Narrower NARROWER[] = {
    {"comPort", {1, 8}},
    {"portSpeed", {0, INT32_MAX}},
    {"minimumSpeed", {0, INT32_MAX}},
    {"modemReinitMinutes", {0, INT32_MAX}},
    // Minutes that still fit in a signed 32-bit count of seconds.
    {"inactivityMinutes", {0, 35791394}},
    {"carrierWaitExtra", {0, INT32_MAX}},
    {"emulation", {1, 3}},
    {"hour", {0, 23}},
    {"minute", {0, 59}},
};

Range rangeOf(const record::Field<ConfigRecord>& f) {
    for (const Narrower& n : NARROWER)
        if (n.name == f.name) return n.range;
    switch (f.kind) {
    case Kind::Byte: return {0, 255};
    case Kind::Bool: return {0, 1};
    case Kind::Word: return {0, 65535};
    case Kind::Int32: return {INT32_MIN, INT32_MAX};
    case Kind::Bits: return {0, (int64_t{1} << (8 * f.capacity)) - 1};
    case Kind::Text:
    case Kind::Attributed: break;
    }
    return {0, 0};
}

template <class... F> struct Overload : F... { using F::operator()...; };
template <class... F> Overload(F...) -> Overload<F...>;

std::string show(const record::Field<ConfigRecord>& f, record::ConstRef v) {
    return std::visit(Overload{
                          [](const uint8_t* n) { return std::to_string(*n); },
                          [](const bool* b) { return std::string(*b ? "1" : "0"); },
                          [](const uint16_t* n) { return std::to_string(*n); },
                          [](const int32_t* n) { return std::to_string(*n); },
                          [&](const std::string* t) {
                              if (f.kind == Kind::Attributed) return attributedToMarkup(*t);
                              return isPlain(f) ? *t : escapeText(*t);
                          },
                          [](std::span<const uint8_t> bytes) {
                              // A bit set as one number, least significant byte first.
                              uint64_t n = 0;
                              for (size_t i = bytes.size(); i-- > 0;)
                                  n = n << 8 | bytes[i];
                              return std::to_string(n);
                          },
                      },
                      v);
}

std::string store(const record::Field<ConfigRecord>& f, const std::string& name, record::Ref to,
                  std::string_view value) {
    if (auto* t = std::get_if<std::string*>(&to)) {
        TextDecoded text;
        if (isPlain(f))
            text.bytes = std::string(value);
        else
            text = decodeText(value, f.kind == Kind::Attributed);
        if (!text.ok()) return name + ": " + text.error;
        if (text.bytes.size() > f.capacity)
            return fmt::format("{} holds at most {} characters", name,
                               f.kind == Kind::Attributed ? f.capacity / 2 : f.capacity);
        **t = text.bytes;
        return {};
    }
    const Range r = rangeOf(f);
    auto n = parseNumber(value);
    if (f.kind == Kind::Bool) {
        if (value != "0" && value != "1") return name + " must be 0 or 1";
    } else if (!n || *n < r.lo || *n > r.hi) {
        return fmt::format("{} must be a number from {} to {}", name, r.lo, r.hi);
    }
    std::visit(Overload{
                   [&](uint8_t* p) { *p = static_cast<uint8_t>(*n); },
                   [&](bool* p) { *p = value == "1"; },
                   [&](uint16_t* p) { *p = static_cast<uint16_t>(*n); },
                   [&](int32_t* p) { *p = static_cast<int32_t>(*n); },
                   [](std::string*) {},
                   [&](std::span<uint8_t> bytes) {
                       for (size_t i = 0; i < bytes.size(); ++i)
                           bytes[i] = static_cast<uint8_t>(*n >> (8 * i));
                   },
               },
               to);
    return {};
}

} // namespace

std::vector<std::string> configFieldNames() {
    return record::entryNames(configLayout());
}

std::string unknownConfigField(std::string_view name) {
    std::vector<std::string> names = configFieldNames();
    std::string near = record::nearestName(names, name);
    if (!near.empty()) return fmt::format("no field \"{}\"; did you mean {}?", name, near);
    return fmt::format("no field \"{}\" (zkconfig fields lists them)", name);
}

std::optional<std::string> getConfigField(const ConfigRecord& rec, std::string_view name) {
    auto at = record::locate(configLayout(), name);
    if (!at) return std::nullopt;
    return show(*at->field, at->field->cref(rec, at->entry));
}

std::string setConfigField(ConfigRecord& rec, std::string_view name, std::string_view value) {
    auto at = record::locate(configLayout(), name);
    if (!at) return unknownConfigField(name);
    return store(*at->field, record::entryName(*at->field, at->entry),
                 at->field->ref(rec, at->entry), value);
}

// Texts and messages are written as in module sources.
std::string escapeText(std::string_view bytes) {
    return encodeText(bytes, false, false);
}

std::optional<std::string> unescapeText(std::string_view text) {
    TextDecoded t = decodeText(text, false);
    if (!t.ok()) return std::nullopt;
    return t.bytes;
}

std::string attributedToMarkup(std::string_view attributed) {
    return encodeText(attributed, true, false);
}

std::optional<std::string> markupToAttributed(std::string_view markup) {
    TextDecoded t = decodeText(markup, true);
    if (!t.ok()) return std::nullopt;
    return t.bytes;
}

} // namespace zk
