/*
 * Expands the icon's text, turns it into a value as the subtype asks and stores that in the icon's
 * variable. The flow goes on to the icon's next whatever the result was.
 */
#include "icons/icon_assign.h"

#include "script/expansion.h"
#include "script/expression.h"
#include "script/variables.h"

namespace zk {

std::optional<std::string> assignmentResult(std::string_view expanded, uint8_t subtype,
                                            uint8_t decimals) {
    switch (subtype) {
    case ASSIGN_NUMERIC: {
        bool ok = true;
        Number value = evaluateNumber(expanded, ok);
        // A bad expression still yields a value, so the variable is overwritten; another subtype
        // yields none and leaves it untouched.
        if (!ok) return std::string("E");
        return formatNumber(value, decimals);
    }
    case ASSIGN_TEXT: return std::string(expanded);
    default: return std::nullopt;
    }
}

uint16_t assignIconVariable(ScriptContext& script, const IconRecord& icon) {
    const char sep = icon.separatorChar();
    std::string s = expandText(script, icon.text, sep);
    // altNext is the count of decimals here.
    if (auto result = assignmentResult(s, icon.subtype, icon.altNext))
        assignVariable(script, icon.varName, sep, *result);
    return icon.next;
}

uint16_t runAssignmentIcon(IconContext& ctx, int n) {
    return assignIconVariable(ctx.script, iconAt(ctx, n));
}

} // namespace zk
