#pragma once

// The branch icon: a condition written in the icon, a jump table or an
// assignment table.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "icons/icon_context.h"
#include "script/script_context.h"

namespace zk {

// The comparison operators, in the order a part is searched for them.
enum class CompareOperator : uint8_t {
    LessEqual,
    GreaterEqual,
    NotEqual,
    Equal,
    Less,
    Greater,
};

struct OperatorMatch {
    CompareOperator op = CompareOperator::Equal;
    size_t position = 0; // of the operator's first character in the part
    size_t length = 0;
};

// compareKind of a condition icon.
constexpr uint8_t COMPARE_TEXT = 1;
constexpr uint8_t COMPARE_NUMBERS = 2;

constexpr uint8_t BRANCH_JUMP_TABLE = 1;
constexpr uint8_t BRANCH_CONDITION = 2;
constexpr uint8_t BRANCH_ASSIGN_TABLE = 3;
// Characters of `body` that name an assignment table's target variable.
constexpr size_t ASSIGN_TARGET_LENGTH = 4;

// The part's operator: the first of "<=", ">=", "<>", "=", "<", ">" that
// occurs anywhere in it (so a<=b is "<=", never "<"); nothing when none does.
std::optional<OperatorMatch> findCompareOperator(std::string_view part);

// Text comparison: blanks trimmed at both ends, upper-cased unless case
// counts; "<>" is true when the two differ, every other operator when they
// are equal.
bool compareAsText(std::string_view left, std::string_view right, CompareOperator op,
                   bool caseSensitive);
// Both sides evaluated as expressions; false when either cannot be.
bool compareAsNumbers(std::string_view left, std::string_view right, CompareOperator op);

// The truth string of an expanded condition: "T" or "F" per part, "~" before
// a part that begins with "[NOT]", "*" for "[AND]" and "+" for "[OR]" between
// parts (connectors found in any case). Nothing when a part has no operator.
// A compare kind other than text or numbers makes every comparison false.
std::optional<std::string> conditionTruthString(std::string_view condition, uint8_t compareKind,
                                                bool caseSensitive);

// "~" flips the letter after it, then "*" (both "T") before "+" (either
// "T"); true when a single "T" remains. A letter missing beside a connector
// (a condition ending in "[AND]") counts as "F".
bool evaluateTruthString(std::string_view truth);

class Flow;
class ModuleFiles;

// Turns a table entry's key into the text compared (variable references
// expanded with the icon's separator).
using KeyExpander = std::function<std::string(std::string_view key)>;

enum class JumpOutcome : uint8_t {
    NoMatch,
    Match,
    // The first entry with the wanted key asks for a higher level than the
    // caller's: the search stops there, without a match.
    Refused,
};

struct JumpResult {
    JumpOutcome outcome = JumpOutcome::NoMatch;
    uint16_t targetIcon = 0;
};

// Reads the jump table open in files from its current position: the first
// entry whose expanded key equals wanted (both upper-cased unless case
// counts) decides.
JumpResult searchJumpTable(ModuleFiles& files, std::string_view wanted, bool caseSensitive,
                           int32_t callerLevel, const KeyExpander& expandKey);

// The value of the first entry of the open assignment table whose key
// matches, by the same rule; nothing when none does.
std::optional<std::string> searchAssignTable(ModuleFiles& files, std::string_view wanted,
                                             bool caseSensitive, const KeyExpander& expandKey);

// Icon n of the running module: the next icon by its condition or table.
// A condition part without an operator is fatal; a missing jump table ends
// the flow (0), a missing assignment table only continues.
uint16_t runBranchIcon(IconContext& ctx, int n);

} // namespace zk
