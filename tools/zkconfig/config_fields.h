#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/config_record.h"
#include "tools/zkconfig/field_values.h"

namespace zk {

// The configuration's fields by name, as text, for the configuration
// editor's command-line form. Paths and file names are shown as they are;
// other texts and the attributed messages are written as in module sources
// (common/attributed_text.h): UTF-8 glyphs, C escapes and, in messages, the
// colour markup ({yellow/blue}, {#1E}, {14}).
// Names are matched in any letter case; the table of the record is walked,
// so a field's name is the one its layout gives.
std::vector<std::string> configFieldNames();
// "no field ..." with the nearest name, for a name that is not one.
std::string unknownConfigField(std::string_view name);
std::optional<std::string> getConfigField(const ConfigRecord& rec, std::string_view name);
// Empty on success, otherwise what is wrong.
std::string setConfigField(ConfigRecord& rec, std::string_view name, std::string_view value);

// How each field is written and the range of its numbers.
FieldStyle configFieldStyle(const record::Field<ConfigRecord>& f);

std::string escapeText(std::string_view bytes);
std::optional<std::string> unescapeText(std::string_view text);
std::string attributedToMarkup(std::string_view attributed);
std::optional<std::string> markupToAttributed(std::string_view markup);

} // namespace zk
