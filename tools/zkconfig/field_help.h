#pragma once

// How the full-screen editor presents the fields of the record tables: the
// page a field is on, its help line, names for the values of a number and
// for the bits of a flag byte. Keyed by the tables' own field names (a test
// checks that every field of each table has exactly one entry here).

#include <span>
#include <string>
#include <string_view>

namespace zk {

enum class ConfigPage {
    Board,
    Paths,
    Modem,
    Callers,
    Messages,
    MessageModules,
    Hotkeys,
    Events,
};

struct FieldHelp {
    std::string_view name;
    std::string_view help;
    ConfigPage page = ConfigPage::Board; // configuration fields only
    // Names of the values 1, 2, ... of a number; of the bits 0, 1, ... of
    // a flag byte (bits set).
    std::span<const std::string_view> values = {};
    std::span<const std::string_view> bits = {};
};

std::span<const FieldHelp> configFieldHelp();
std::span<const FieldHelp> userFieldHelp();
std::span<const FieldHelp> limitFieldHelp();

// The entry of a field by name in one of the tables; nullptr when none.
const FieldHelp* findFieldHelp(std::span<const FieldHelp> table, std::string_view name);

// A field name as a label: "boardName" -> "Board name", "msgTimeUp" -> "Time up".
std::string fieldLabel(std::string_view name);

std::string_view pageTitle(ConfigPage page);

} // namespace zk
