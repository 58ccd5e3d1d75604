/*
 * Chooses the next icon from a condition or from a table. A condition is expanded, cut at its
 * connectors into parts, and written as a string of truth letters and signs that is then reduced
 * to a single letter. A table is read entry by entry from the module stream until an expanded key
 * equals the value of the icon's variable. The stream is shared with whatever else the node loads,
 * so it is closed before a result is acted on.
 */
#include "icons/icon_branch.h"

#include <array>

#include "common/config_record.h"
#include "common/stops.h"
#include "common/strings.h"
#include "engine/definition_files.h"
#include "engine/flow.h"
#include "engine/module_files.h"
#include "platform/termination.h"
#include "script/expansion.h"
#include "script/expression.h"
#include "script/variables.h"

namespace zk {

namespace {

struct OperatorText {
    std::string_view text;
    CompareOperator op;
};

// The search goes by this order and not by position in the text, so the two-character operators
// must stay ahead of the single characters they contain. In "A=B<>C" the match is "<>" at position
// 3, and "A=B" is the left side.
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
    // Each round puts one letter in place of the connector and its neighbours, so the string loses
    // a connector every time and the loop ends. "T*F*T" becomes "F*T" and then "F".
    for (size_t at = s.find(connector); at != std::string::npos; at = s.find(connector)) {
        bool before = at > 0 && s[at - 1] == 'T';
        bool after = letterAt(s, at + 1) == 'T';
        bool result = isAnd ? (before && after) : (before || after);
        size_t from = at > 0 ? at - 1 : at;
        // Clipped for a connector at the end: in "T*" the replaced range is 0 to 2, and the
        // missing letter has already counted as "F".
        size_t to = std::min(s.size(), at + 2);
        s.replace(from, to - from, 1, result ? 'T' : 'F');
    }
}

bool keysEqual(std::string key, std::string_view wanted, bool caseSensitive) {
    if (caseSensitive) return key == wanted;
    return upperCase(key) == upperCase(wanted);
}

} // namespace

std::optional<OperatorMatch> findCompareOperator(std::string_view part) {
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
    // Text has no order here: "<" and ">=" hold for equal texts just as "=" does.
    if (op == CompareOperator::NotEqual) return a != b;
    return a == b;
}

bool compareAsNumbers(std::string_view left, std::string_view right, CompareOperator op) {
    bool ok = true;
    Number a = evaluateNumber(left, ok);
    Number b = evaluateNumber(right, ok);
    // One flag serves both sides. An operand that cannot be evaluated makes even "<>" false, and a
    // "[NOT]" before the part then turns that into true.
    if (!ok) return false;
    return comparisonHolds(a <=> b, op);
}

std::optional<std::string> conditionTruthString(std::string_view condition, uint8_t compareKind,
                                                bool caseSensitive) {
    std::string truth;
    std::string cond(condition);
    // An empty condition skips the loop and gives an empty truth string, which evaluates to false
    // and so leads to altNext, without the fatal stop.
    while (!cond.empty()) {
        // Connectors are looked for in the upper-cased text but cut out of the original, which a
        // case-sensitive comparison still needs. The positions fit both only because upper-casing
        // keeps the length.
        std::string upper = upperCase(cond);
        size_t andAt = upper.find(AND_CONNECTOR);
        size_t orAt = upper.find(OR_CONNECTOR);
        // npos is the largest size_t, so the minimum is the nearer connector, or npos when neither
        // occurs.
        size_t at = std::min(andAt, orAt);
        const bool connector = at != std::string::npos;
        const bool isAnd = connector && at == andAt;

        std::string part = connector ? cond.substr(0, at) : cond;
        if (connector)
            cond.erase(0, at + (isAnd ? AND_CONNECTOR.size() : OR_CONNECTOR.size()));
        else
            cond.clear();
        // Only the part's very first characters count as the prefix. It is removed before the
        // operator search so that it does not become part of the left operand.
        if (upperCase(std::string_view(part).substr(0, NOT_PREFIX.size())) == NOT_PREFIX) {
            truth += '~';
            part.erase(0, NOT_PREFIX.size());
        }

        std::optional<OperatorMatch> m = findCompareOperator(part);
        if (!m) return std::nullopt;
        std::string_view p(part);
        std::string_view left = p.substr(0, m->position);
        std::string_view right = p.substr(m->position + m->length);
        bool result = false;
        if (compareKind == COMPARE_TEXT)
            result = compareAsText(left, right, m->op, caseSensitive);
        else if (compareKind == COMPARE_NUMBERS)
            result = compareAsNumbers(left, right, m->op);
        truth += result ? 'T' : 'F';
        // A connector at the end of the condition leaves nothing for another round, so "1=1[AND]"
        // gives "T*".
        if (connector) truth += isAnd ? '*' : '+';
    }
    return truth;
}

bool evaluateTruthString(std::string_view truth) {
    std::string s(truth);
    // Negation goes first, so it binds to its own letter and not to a joined result: "~T*F"
    // becomes "F*F", where negating the whole would have given "T".
    for (size_t at = s.find('~'); at != std::string::npos; at = s.find('~')) {
        s.erase(at, 1);
        if (at < s.size())
            s[at] = s[at] == 'T' ? 'F' : 'T';
        else
            s += 'T'; // the missing letter is "F", flipped
    }
    // The order of these two calls gives "[AND]" precedence. "T+T*F" becomes "T+F" and then "T";
    // joined the other way round it would end as "F".
    reduceConnector(s, '*', true);
    reduceConnector(s, '+', false);
    return s == "T";
}

JumpResult searchJumpTable(ModuleFiles& files, std::string_view wanted, bool caseSensitive,
                           int32_t callerLevel, const KeyExpander& expandKey) {
    // A table of millions of entries is given up when the node must stop.
    while (std::optional<JumpEntry> e = readJumpEntry(files)) {
        if (terminationRequested()) break;
        if (!keysEqual(expandKey(e->key), wanted, caseSensitive)) continue;
        if (e->minLevel <= callerLevel) return {JumpOutcome::Match, e->targetIcon};
        return {JumpOutcome::Refused, 0};
    }
    // A search broken off by a termination request looks the same as a table without the key, so
    // the icon then carries on with next.
    return {};
}

std::optional<std::string> searchAssignTable(ModuleFiles& files, std::string_view wanted,
                                             bool caseSensitive, const KeyExpander& expandKey) {
    while (std::optional<AssignEntry> e = readAssignEntry(files)) {
        if (terminationRequested()) break;
        if (keysEqual(expandKey(e->key), wanted, caseSensitive)) return e->value;
    }
    return std::nullopt;
}

namespace {

uint16_t runCondition(IconContext& ctx, const IconRecord& icon, int n) {
    const std::string cond = expandText(ctx.script, icon.text, icon.separatorChar());
    std::optional<std::string> truth =
        conditionTruthString(cond, icon.compareKind(), icon.option(OPT_CASE_SENSITIVE));
    // The string is dereferenced right below, so this relies on fatalStop not returning.
    if (!truth)
        fatalStop("Module: " + ctx.flow.state().currentModuleName + ", Icon: " + std::to_string(n) +
                  " - No comparation mark!");
    return evaluateTruthString(*truth) ? icon.next : icon.altNext;
}

uint16_t runTable(IconContext& ctx, const IconRecord& icon, int n) {
    const bool jump = icon.subtype == BRANCH_JUMP_TABLE;
    const bool inPacked = icon.option(OPT_IN_PACKED);
    const bool caseSensitive = icon.option(OPT_CASE_SENSITIVE);
    const char sep = icon.separatorChar();
    const FileKind kind = ctx.files.containerFileKind(icon.text, inPacked, DIR_DEFINITION);
    // The kind is tested before the open so that a missing file and one that is not regular get
    // different log lines.
    if (kind != FileKind::Regular) {
        if (kind == FileKind::Other)
            ctx.flow.logNotRegularFile(n, icon.text);
        else
            ctx.flow.logMissingFile(n, icon.text);
        return jump ? 0 : icon.next;
    }
    (void)ctx.files.openStream(icon.text, inPacked, DIR_DEFINITION); // gone since: read as empty
    // Read once, before the search, while each entry's key is expanded as it is reached.
    const std::string wanted = readVariable(ctx.script, icon.varName, sep);
    KeyExpander expand = [&](std::string_view key) { return expandText(ctx.script, key, sep); };

    if (!jump) {
        std::optional<std::string> value =
            searchAssignTable(ctx.files, wanted, caseSensitive, expand);
        ctx.files.closeStream();
        // Without a match the target variable keeps its old value. A value found is stored as the
        // table holds it; only keys are expanded.
        if (value)
            assignVariable(ctx.script, std::string_view(icon.body).substr(0, ASSIGN_TARGET_LENGTH),
                           sep, *value);
        return icon.next;
    }

    JumpResult r =
        searchJumpTable(ctx.files, wanted, caseSensitive, ctx.script.callerLevel(), expand);
    // Closed before the message: its module reuses the stream.
    ctx.files.closeStream();
    switch (r.outcome) {
    case JumpOutcome::Match: return r.targetIcon;
    case JumpOutcome::Refused: ctx.flow.showBuiltInMessage(MSG_NO_SECURITY); return icon.next;
    case JumpOutcome::NoMatch: return icon.next;
    }
    return icon.next;
}

} // namespace

uint16_t runBranchIcon(IconContext& ctx, int n) {
    // A copy: the refusal's message module may reload the icons.
    const IconRecord icon = ctx.flow.state().icons[static_cast<size_t>(n)];
    switch (icon.subtype) {
    case BRANCH_CONDITION: return runCondition(ctx, icon, n);
    case BRANCH_JUMP_TABLE:
    case BRANCH_ASSIGN_TABLE: return runTable(ctx, icon, n);
    default: return icon.next;
    }
}

} // namespace zk
