#pragma once

// The branch icon: a condition written in the icon, a jump table or an
// assignment table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

} // namespace zk
