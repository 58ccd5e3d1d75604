/*
 * Decides whether a branch icon's condition holds, in two stages. conditionTruthString cuts the
 * text at its connectors, compares the two sides of each part and writes one letter per part into
 * a short string; evaluateTruthString then reduces that string with flips, ands and ors. A
 * comparison that fails is just an "F", while a part without an operator yields no string at all.
 */
#include "engine/icon_branch.h"

#include <array>

#include "common/strings.h"
#include "script/expression.h"

namespace zk {

namespace {

struct OperatorText {
    std::string_view text;
    CompareOperator op;
};

// Two-character operators must stay above the single ones: with "=" first, "a<=b" would split into
// "a<" and "b".
constexpr std::array<OperatorText, 6> OPERATOR_ORDER = {{
    {"<=", CompareOperator::LessEqual},
    {">=", CompareOperator::GreaterEqual},
    {"<>", CompareOperator::NotEqual},
    {"=", CompareOperator::Equal},
    {"<", CompareOperator::Less},
    {">", CompareOperator::Greater},
}};

constexpr std::string_view AND_CONNECTOR = "[AND]";
constexpr std::string_view OR_CONNECTOR = "[OR]";
constexpr std::string_view NOT_PREFIX = "[NOT]";

bool comparisonHolds(std::strong_ordering order, CompareOperator op) {
    switch (op) {
    case CompareOperator::LessEqual: return order <= 0;
    case CompareOperator::GreaterEqual: return order >= 0;
    case CompareOperator::NotEqual: return order != 0;
    case CompareOperator::Equal: return order == 0;
    case CompareOperator::Less: return order < 0;
    case CompareOperator::Greater: return order > 0;
    }
    return false;
}

// The letter at i, or "F" where the string has none.
char letterAt(const std::string& s, size_t i) {
    return i < s.size() ? s[i] : 'F';
}

// Replaces every "letter op letter" by its result, the first one first.
void reduceConnector(std::string& s, char connector, bool isAnd) {
    // Each pass puts one letter in place of at most three characters and removes a connector, so
    // the loop ends: "T*F*T" becomes "F*T", then "F".
    for (size_t at = s.find(connector); at != std::string::npos; at = s.find(connector)) {
        bool before = at > 0 && s[at - 1] == 'T';
        bool after = letterAt(s, at + 1) == 'T';
        bool result = isAnd ? (before && after) : (before || after);
        size_t from = at > 0 ? at - 1 : at;
        size_t to = std::min(s.size(), at + 2);
        s.replace(from, to - from, 1, result ? 'T' : 'F');
    }
}

} // namespace

std::optional<OperatorMatch> findCompareOperator(std::string_view part) {
    // The table's order decides, not the place in the text: "a<b=c" gives "=" at position 3.
    for (const OperatorText& o : OPERATOR_ORDER) {
        size_t at = part.find(o.text);
        if (at != std::string_view::npos) return OperatorMatch{o.op, at, o.text.size()};
    }
    return std::nullopt;
}

bool compareAsText(std::string_view left, std::string_view right, CompareOperator op,
                   bool caseSensitive) {
    std::string a = trimBlanks(caseSensitive ? std::string(left) : upperCase(left));
    std::string b = trimBlanks(caseSensitive ? std::string(right) : upperCase(right));
    if (op == CompareOperator::NotEqual) return a != b;
    return a == b;
}

bool compareAsNumbers(std::string_view left, std::string_view right, CompareOperator op) {
    bool ok = true;
    Number a = evaluateNumber(left, ok);
    Number b = evaluateNumber(right, ok);
    if (!ok) return false;
    return comparisonHolds(a <=> b, op);
}

std::optional<std::string> conditionTruthString(std::string_view condition, uint8_t compareKind,
                                                bool caseSensitive) {
    // "[NOT]A=B[AND]1=1" compared as text gives "~F*T": the connector is found at 8, the prefix
    // leaves "A=B", and the rest is "1=1". evaluateTruthString makes that "T*T" and then "T".
    std::string truth;
    std::string cond(condition);
    while (!cond.empty()) {
        // Positions found in this copy cut cond itself, so both must have the same length; cond
        // keeps its case for comparisons where case counts.
        std::string upper = upperCase(cond);
        size_t andAt = upper.find(AND_CONNECTOR);
        size_t orAt = upper.find(OR_CONNECTOR);
        size_t at = std::min(andAt, orAt);
        const bool connector = at != std::string::npos;
        const bool isAnd = connector && at == andAt;

        std::string part = connector ? cond.substr(0, at) : cond;
        if (connector)
            cond.erase(0, at + (isAnd ? AND_CONNECTOR.size() : OR_CONNECTOR.size()));
        else
            cond.clear();
        if (upperCase(std::string_view(part).substr(0, NOT_PREFIX.size())) == NOT_PREFIX) {
            truth += '~';
            part.erase(0, NOT_PREFIX.size());
        }

        std::optional<OperatorMatch> m = findCompareOperator(part);
        // One part without an operator discards the whole result, even when an earlier part joined
        // by "[OR]" was true.
        if (!m) return std::nullopt;
        std::string_view p(part);
        std::string_view left = p.substr(0, m->position);
        std::string_view right = p.substr(m->position + m->length);
        // False also stands for an unknown compare kind and for numbers that cannot be evaluated,
        // so a "[NOT]" before such a part makes it true.
        bool result = false;
        if (compareKind == COMPARE_TEXT)
            result = compareAsText(left, right, m->op, caseSensitive);
        else if (compareKind == COMPARE_NUMBERS)
            result = compareAsNumbers(left, right, m->op);
        truth += result ? 'T' : 'F';
        if (connector) truth += isAnd ? '*' : '+';
    }
    return truth;
}

bool evaluateTruthString(std::string_view truth) {
    std::string s(truth);
    for (size_t at = s.find('~'); at != std::string::npos; at = s.find('~')) {
        s.erase(at, 1);
        if (at < s.size())
            s[at] = s[at] == 'T' ? 'F' : 'T';
        else
            s += 'T'; // the missing letter is "F", flipped
    }
    // The order gives "and" its precedence: "T+F*F" becomes "T+F", then "T"; reducing "+" first
    // would end in "F".
    reduceConnector(s, '*', true);
    reduceConnector(s, '+', false);
    // An empty condition arrives here as an empty string and is false.
    return s == "T";
}

} // namespace zk
