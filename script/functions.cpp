/*
 * Carries out the text and number functions that scripts can call. callFunction chooses an
 * argument count by name, splits the raw text at commas and only then expands macro codes in each
 * piece, so a comma inside a variable's value does not separate arguments. Numeric arguments go
 * through the expression evaluator, text positions count from 1, and the result is cut to
 * MAX_TEXT.
 */
#include "script/functions.h"

#include "common/strings.h"
#include "script/expression.h"

#include <array>
#include <vector>

namespace zk {

namespace {

constexpr std::array<std::string_view, 14> FUNCTION_NAMES = {
    "LEN", "SUB", "SPACE", "TRIM", "INS",  "DEL", "POS",
    "REP", "CHR", "ORD",   "UPC",  "LOWC", "RND", "ROUND",
};

// The argument text split at commas from the left into count arguments;
// the last takes the rest, commas included; missing ones are empty.
std::vector<std::string_view> splitArguments(std::string_view args, size_t count) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < count) {
        size_t comma = args.find(',');
        if (comma == std::string_view::npos) break;
        out.push_back(args.substr(0, comma));
        args.remove_prefix(comma + 1);
    }
    out.push_back(args);
    // Pads with empty views, so the caller can index up to count - 1 unchecked. With count 3,
    // "A,B,C,D" gives "A", "B" and "C,D".
    out.resize(count);
    return out;
}

// A numeric argument: evaluated (its flag ignored), rounded half away
// from zero and held as int32, saturated.
int64_t numberArgument(std::string_view text) {
    bool flag = true;
    return evaluateNumber(text, flag).rounded().toInt32Saturated();
}

std::string insertText(std::string_view insert, std::string_view text, int64_t position) {
    std::string out(text);
    if (position < 1) position = 1;
    // Any position past the end appends: for "ab", position 2 inserts at index 1, while 3 and
    // above insert at index 2.
    size_t at = static_cast<uint64_t>(position) > out.size() ? out.size()
                                                             : static_cast<size_t>(position - 1);
    out.insert(at, insert);
    return cutTo(out, MAX_TEXT);
}

std::string deleteText(std::string_view text, int64_t position, int64_t count) {
    std::string out(text);
    // Unlike insertText, a position outside the text is not clamped but leaves the text unchanged.
    // A count reaching past the end removes just what is there.
    if (count <= 0 || position < 1 || static_cast<uint64_t>(position) > out.size()) return out;
    out.erase(static_cast<size_t>(position - 1), static_cast<size_t>(count));
    return out;
}

// Seeded from the time of day right before each call, so two calls within
// one hundredth give the same number.
uint32_t randomBelow(const Clock& clock, uint32_t range) {
    DateTime now = clock.now();
    uint32_t seed =
        (static_cast<uint32_t>(now.hour) << 24) | (static_cast<uint32_t>(now.minute) << 16) |
        (static_cast<uint32_t>(now.second) << 8) | static_cast<uint32_t>(now.hundredths);
    // Unsigned arithmetic wraps modulo 2^32, which this generator step relies on.
    seed = seed * 134775813u + 1u;
    // The high half of the 64-bit product scales the seed to 0..range-1: seed 0x80000000 with
    // range 10 gives 5.
    return static_cast<uint32_t>((static_cast<uint64_t>(seed) * range) >> 32);
}

} // namespace

// The comparison is exact and the table is in upper case; expandCalls converts a name before
// asking. A name added to the table also needs a branch in callFunction.
bool isFunctionName(std::string_view name) {
    for (std::string_view f : FUNCTION_NAMES)
        if (f == name) return true;
    return false;
}

std::string callFunction(ScriptContext& ctx, std::string_view name, std::string_view arguments,
                         char separator) {
    // A call made through this overload gets a full budget of its own; expandCalls passes its own
    // along instead, so nested expansion stays bounded.
    ExpansionBudget budget;
    return callFunction(ctx, name, arguments, separator, budget);
}

std::string callFunction(ScriptContext& ctx, std::string_view name, std::string_view arguments,
                         char separator, ExpansionBudget& budget) {
    // With one argument, commas belong to the text: LEN of "a,b" is 3.
    size_t count = 1;
    if (name == "SUB" || name == "INS" || name == "DEL" || name == "REP")
        count = 3;
    else if (name == "SPACE" || name == "POS")
        count = 2;
    std::vector<std::string> a;
    for (std::string_view raw : splitArguments(arguments, count))
        a.push_back(expandMacroCodes(ctx, raw, separator, budget));

    // Stays empty for a name that matches no branch.
    std::string result;
    if (name == "LEN") {
        result = std::to_string(a[0].size());
    } else if (name == "SUB") {
        int64_t start = numberArgument(a[1]);
        int64_t len = numberArgument(a[2]);
        // Raising start does not shorten len, so SUB of "abc" from 0 for 2 gives "ab". A negative
        // len or a start past the end gives an empty result.
        if (start < 1) start = 1;
        if (len >= 0 && static_cast<uint64_t>(start) <= a[0].size())
            result = a[0].substr(static_cast<size_t>(start - 1), static_cast<size_t>(len));
    } else if (name == "SPACE") {
        int64_t n = numberArgument(a[0]);
        // Once the result is 255 characters long it cannot change any more.
        for (int64_t k = 0; k < n && !a[1].empty() && result.size() < MAX_TEXT; ++k)
            result += a[1];
    } else if (name == "TRIM") {
        result = trimBlanks(a[0]);
    } else if (name == "INS") {
        result = insertText(a[0], a[1], numberArgument(a[2]));
    } else if (name == "DEL") {
        result = deleteText(a[0], numberArgument(a[1]), numberArgument(a[2]));
    } else if (name == "POS") {
        // find would report an empty search text at index 0, so that case is handled apart and
        // gives 0.
        size_t at = a[0].empty() ? std::string::npos : a[1].find(a[0]);
        result = std::to_string(at == std::string::npos ? 0 : at + 1);
    } else if (name == "REP") {
        // Overwrites in place by deleting as many characters as go in: "XY" into "abcd" at 2 goes
        // through "ad" to "aXYd". Past the end nothing is deleted and the text is appended.
        int64_t position = numberArgument(a[2]);
        result = insertText(a[0], deleteText(a[1], position, static_cast<int64_t>(a[0].size())),
                            position);
    } else if (name == "CHR") {
        // Just the low byte counts, so 321 gives character 65.
        result =
            std::string(1, static_cast<char>(static_cast<uint8_t>(numberArgument(a[0]) & 0xFF)));
    } else if (name == "ORD") {
        // The cast keeps characters above 127 at 128..255 where char is signed.
        result = std::to_string(a[0].empty() ? 0 : static_cast<uint8_t>(a[0][0]));
    } else if (name == "UPC") {
        result = upperCase(a[0]);
    } else if (name == "LOWC") {
        result = lowerCase(a[0]);
    } else if (name == "RND") {
        // The range is taken modulo 65536, so 65536 becomes 0 and yields 0.
        auto range = static_cast<uint16_t>(numberArgument(a[0]) & 0xFFFF);
        result = std::to_string(range == 0 ? 0 : randomBelow(ctx.clock, range));
    } else if (name == "ROUND") {
        bool flag = true;
        // Works on the Number itself, so the result is not held to int32 as numberArgument's is.
        result = formatNumber(evaluateNumber(a[0], flag).rounded(), 0);
    }
    return cutTo(result, MAX_TEXT);
}

} // namespace zk
