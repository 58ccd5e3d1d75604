#include "script/expansion.h"

#include "common/strings.h"
#include "script/functions.h"
#include "script/variables.h"

namespace zk {

namespace {

// The attribute a character without one (odd-length input) is shown in.
constexpr char DEFAULT_ATTRIBUTE = 7;

// The character plane of a text being expanded, with the attribute plane
// kept in step when there is one.
struct Planes {
    std::string chars;
    std::string attrs;
    bool attributed = false;

    // Replaces len characters at pos (pos < size) by value; the new
    // characters take the attribute of the first one replaced.
    void replace(size_t pos, size_t len, std::string_view value) {
        if (attributed) {
            char a = attrs[pos];
            attrs.replace(pos, len, value.size(), a);
            if (attrs.size() > MAX_TEXT) attrs.resize(MAX_TEXT);
        }
        chars.replace(pos, len, value);
        if (chars.size() > MAX_TEXT) chars.resize(MAX_TEXT);
    }
};

void expandCodes(ScriptContext& ctx, Planes& p, char separator, ExpansionBudget& budget) {
    for (;;) {
        size_t at = p.chars.find('^');
        if (at == std::string::npos || budget.macroReplacements <= 0) return;
        --budget.macroReplacements;
        size_t len = std::min<size_t>(4, p.chars.size() - at);
        std::string value = readVariable(ctx, std::string_view(p.chars).substr(at, len), separator);
        p.replace(at, len, value);
    }
}

// Function calls from the right. `limit` is where the search for the last
// "@" stops: left of an "@" that began no call, or after the result just
// inserted, which may hold a call of its own.
void expandCalls(ScriptContext& ctx, Planes& p, char separator, ExpansionBudget& budget) {
    size_t limit = p.chars.size();
    while (limit > 0) {
        size_t at = p.chars.rfind('@', limit - 1);
        if (at == std::string::npos) return;
        size_t close = p.chars.find(')', at);
        size_t argsEnd = close == std::string::npos ? p.chars.size() : close;
        size_t callEnd = close == std::string::npos ? p.chars.size() : close + 1;
        size_t open = p.chars.find('(', at);
        if (open == std::string::npos || open > argsEnd) {
            limit = at;
            continue;
        }
        std::string name = upperCase(std::string_view(p.chars).substr(at + 1, open - at - 1));
        if (!isFunctionName(name)) {
            limit = at;
            continue;
        }
        if (budget.functionCalls <= 0) return;
        --budget.functionCalls;
        std::string args = p.chars.substr(open + 1, argsEnd - open - 1);
        std::string result = callFunction(ctx, name, args, separator, budget);
        p.replace(at, callEnd - at, result);
        limit = std::min(at + result.size(), p.chars.size());
    }
}

} // namespace

std::string expandMacroCodes(ScriptContext& ctx, std::string_view text, char separator) {
    ExpansionBudget budget;
    return expandMacroCodes(ctx, text, separator, budget);
}

std::string expandMacroCodes(ScriptContext& ctx, std::string_view text, char separator,
                             ExpansionBudget& budget) {
    Planes p;
    p.chars = cutTo(text, MAX_TEXT);
    expandCodes(ctx, p, separator, budget);
    return p.chars;
}

std::string expandText(ScriptContext& ctx, std::string_view text, char separator) {
    ExpansionBudget budget;
    return expandText(ctx, text, separator, budget);
}

std::string expandText(ScriptContext& ctx, std::string_view text, char separator,
                       ExpansionBudget& budget) {
    Planes p;
    p.chars = cutTo(text, MAX_TEXT);
    expandCalls(ctx, p, separator, budget);
    expandCodes(ctx, p, separator, budget);
    return p.chars;
}

std::string expandAttributedText(ScriptContext& ctx, std::string_view text, char separator) {
    ExpansionBudget budget;
    return expandAttributedText(ctx, text, separator, budget);
}

std::string expandAttributedText(ScriptContext& ctx, std::string_view text, char separator,
                                 ExpansionBudget& budget) {
    Planes p;
    p.attributed = true;
    text = text.substr(0, MAX_TEXT);
    for (size_t i = 0; i < text.size(); i += 2) {
        p.chars += text[i];
        p.attrs += i + 1 < text.size() ? text[i + 1] : DEFAULT_ATTRIBUTE;
    }
    expandCalls(ctx, p, separator, budget);
    expandCodes(ctx, p, separator, budget);
    std::string out;
    size_t pairs = std::min(p.chars.size(), MAX_TEXT / 2);
    for (size_t i = 0; i < pairs; ++i) {
        out += p.chars[i];
        out += p.attrs[i];
    }
    return out;
}

} // namespace zk
