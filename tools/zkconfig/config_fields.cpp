/*
 * Reads and writes single configuration fields as text, addressed by name. A name is resolved
 * against the record's layout to a field and an entry index, and the storage at that entry then
 * passes through showFieldValue or storeFieldValue. Both directions take their style from
 * configFieldStyle, so display and input follow the same rules for escapes and ranges. The last
 * four functions convert whole texts instead, with or without colour markup.
 */
#include "tools/zkconfig/config_fields.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <variant>

#include "common/attributed_text.h"

namespace zk {

namespace {

// Paths and file names are shown as they are (DOS paths are full of "\");
// modem strings and other texts use escapes.
constexpr std::string_view PLAIN_TEXTS[] = {
    "systemPath",  "textPath",    "definitionPath", "modulePath",
    "firstModule", "badListFile", "goodListFile",   "messageModules",
};

// Numbers whose sensible values are narrower than their field.
struct Narrower {
    std::string_view name;
    ValueRange range;
};
// Rows are matched against the field's own name, not against an entry's name, so a row holds for
// every entry of its field. The inactivityMinutes limit is INT32_MAX / 60 rounded down: 35791394 *
// 60 = 2147483640 still fits, one minute more gives 2147483700 and does not.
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

} // namespace

FieldStyle configFieldStyle(const record::Field<ConfigRecord>& f) {
    FieldStyle style;
    style.plainText =
        std::find(std::begin(PLAIN_TEXTS), std::end(PLAIN_TEXTS), f.name) != std::end(PLAIN_TEXTS);
    // A field without a row keeps the narrower value that FieldStyle starts with.
    for (const Narrower& n : NARROWER)
        if (n.name == f.name) style.narrower = n.range;
    return style;
}

std::vector<std::string> configFieldNames() {
    return record::entryNames(configLayout());
}

std::string unknownConfigField(std::string_view name) {
    std::vector<std::string> names = configFieldNames();
    std::string near = record::nearestName(names, name);
    if (!near.empty()) return fmt::format("no field \"{}\"; did you mean {}?", name, near);
    return fmt::format("no field \"{}\" (zkconfig fields lists them)", name);
}

// nullopt means that the name is unknown; a field holding an empty text is still a result.
std::optional<std::string> getConfigField(const ConfigRecord& rec, std::string_view name) {
    auto at = record::locate(configLayout(), name);
    if (!at) return std::nullopt;
    return showFieldValue(*at->field, at->field->cref(rec, at->entry),
                          configFieldStyle(*at->field));
}

// An unknown name returns its message before the record is touched.
std::string setConfigField(ConfigRecord& rec, std::string_view name, std::string_view value) {
    auto at = record::locate(configLayout(), name);
    if (!at) return unknownConfigField(name);
    return storeFieldValue(*at->field, record::entryName(*at->field, at->entry),
                           at->field->ref(rec, at->entry), value, configFieldStyle(*at->field),
                           false);
}

// Texts and messages are written as in module sources.
std::string escapeText(std::string_view bytes) {
    return encodeText(bytes, false, false);
}

// nullopt marks text that does not decode, so an empty result stays distinguishable as the
// decoding of valid input.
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
