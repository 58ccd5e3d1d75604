/*
 * Computes a numeric expression one nesting level at a time. A scan splits the text into operands
 * and operators and recurses into each parenthesised group; the values are then combined, "*" and
 * "/" before "+" and "-". An error does not stop the work: a bad operand or failed operation
 * yields a default Number, the flag shared by all levels is cleared, and evaluation goes on.
 */
#include "script/expression.h"

#include "common/strings.h"

#include <vector>

namespace zk {

namespace {

struct Operand {
    std::string_view text; // the characters outside a group
    bool hasGroup = false;
    bool invalid = false;
    Number group;
};

bool isOperator(char c) {
    return c == '+' || c == '-' || c == '*' || c == '/';
}

// Index of the ")" that closes the "(" at open, or npos.
size_t matchingParen(std::string_view text, size_t open) {
    // For "(1+(2))" from index 0 the depth goes 1, 2, 1, 0, and index 6 is returned.
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == '(')
            ++depth;
        else if (text[i] == ')' && --depth == 0)
            return i;
    }
    return std::string_view::npos;
}

Number evaluate(std::string_view text, bool& flag);

Number operandValue(const Operand& op, bool& flag) {
    if (op.invalid) {
        flag = false;
        return Number();
    }
    size_t start = 0;
    while (start < op.text.size() && op.text[start] == ' ')
        ++start;
    std::string_view digits = op.text.substr(start);
    // A group leaves text unset, so this test must come before the empty one, or the group's value
    // would be lost.
    if (op.hasGroup) return op.group; // only blanks may stand before a group
    // An empty operand leaves the flag alone, which lets "-5" through as an empty operand minus 5.
    if (digits.empty()) return Number();
    auto n = parseDecimal(digits);
    if (!n) {
        flag = false;
        return Number();
    }
    return *n;
}

Number applyOperator(char op, const Number& a, const Number& b, bool& flag) {
    std::optional<Number> r;
    switch (op) {
    case '+': r = add(a, b); break;
    case '-': r = subtract(a, b); break;
    case '*': r = multiply(a, b); break;
    default: r = divide(a, b); break;
    }
    if (!r) {
        flag = false; // division by zero or overflow
        return Number();
    }
    return r->truncated(INTERMEDIATE_PLACES);
}

Number evaluate(std::string_view text, bool& flag) {
    std::vector<Operand> operands(1);
    std::vector<char> operators;
    size_t operandStart = 0;
    auto closeOperand = [&](size_t end) {
        Operand& cur = operands.back();
        if (!cur.hasGroup) cur.text = text.substr(operandStart, end - operandStart);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        Operand& cur = operands.back();
        if (isOperator(c)) {
            closeOperand(i);
            operators.push_back(c);
            // This may move the vector's storage, so cur must not be used after it in this pass.
            operands.emplace_back();
            operandStart = i + 1;
        } else if (c == '(') {
            size_t close = matchingParen(text, i);
            if (close == std::string_view::npos) {
                flag = false; // the group runs to the end
                close = text.size();
            }
            bool blanksOnly = true;
            for (size_t k = operandStart; k < i; ++k)
                blanksOnly = blanksOnly && text[k] == ' ';
            if (cur.hasGroup || !blanksOnly) cur.invalid = true;
            cur.hasGroup = true;
            // The recursion has its own operand list, so cur stays valid across it. For an
            // unclosed group, close is the text's size and the rest of the text is evaluated.
            cur.group =
                evaluate(text.substr(i + 1, close - i - 1), flag).truncated(INTERMEDIATE_PLACES);
            // Skips the whole group, so the operators inside it are not seen again at this level.
            i = close;
        } else if (cur.hasGroup) {
            cur.invalid = true; // text after a group, a stray ")" among it
        } else if (c == ')') {
            cur.invalid = true;
        }
    }
    closeOperand(text.size());

    std::vector<Number> values;
    // Each operator opened one operand, so there is one more value than operators and values[k +
    // 1] exists below.
    values.reserve(operands.size());
    for (const Operand& op : operands)
        values.push_back(operandValue(op, flag));
    if (operators.empty()) return values[0]; // a lone number keeps its full value

    // "*" and "/" first, left to right, then "+" and "-".
    std::vector<Number> terms{values[0]};
    // For 2+3*4-1 the terms become 2, 12, 1 with "+" and "-" in additive; the last loop then gives
    // 14 and 13.
    std::vector<char> additive;
    for (size_t k = 0; k < operators.size(); ++k) {
        char op = operators[k];
        if (op == '*' || op == '/') {
            terms.back() = applyOperator(op, terms.back(), values[k + 1], flag);
        } else {
            additive.push_back(op);
            terms.push_back(values[k + 1]);
        }
    }
    Number result = terms[0];
    for (size_t k = 0; k < additive.size(); ++k)
        result = applyOperator(additive[k], result, terms[k + 1], flag);
    return result;
}

} // namespace

Number evaluateNumber(std::string_view text, bool& flag) {
    return evaluate(text.substr(0, MAX_TEXT), flag);
}

} // namespace zk
