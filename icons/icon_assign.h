#pragma once

// The assignment icon: a variable set from a numeric expression or a text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/icon_record.h"
#include "icons/icon_context.h"
#include "script/script_context.h"

namespace zk {

constexpr uint8_t ASSIGN_NUMERIC = 1;
constexpr uint8_t ASSIGN_TEXT = 2;

// What the icon stores for its expanded text: the expression's value with
// `decimals` places (truncated), "E" when it cannot be evaluated, or the
// text itself; nothing for another subtype.
std::optional<std::string> assignmentResult(std::string_view expanded, uint8_t subtype,
                                            uint8_t decimals);

// Sets the icon's variable; returns its `next`.
uint16_t assignIconVariable(ScriptContext& script, const IconRecord& icon);

// The handler of icon type 9.
uint16_t runAssignmentIcon(IconContext& ctx, int n);

} // namespace zk
