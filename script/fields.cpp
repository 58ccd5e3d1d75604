/*
 * Reads or rewrites one field of a value split by a separator, working on a copy. Fields count
 * from 1, and an n of 0 or less stands for the whole value.
 */
#include "script/fields.h"

#include "common/strings.h"

namespace zk {

std::string selectField(std::string_view value, int n, char separator) {
    if (n <= 0) return std::string(value);
    std::string w(value);
    // Lets the last field end at a separator like the others; one already there is not doubled.
    if (w.empty() || w.back() != separator) w += separator;
    size_t start = 0;
    for (int k = 1; k < n; ++k) {
        size_t sep = w.find(separator, start);
        if (sep == std::string::npos) return {};
        start = sep + 1;
    }
    size_t end = w.find(separator, start);
    if (end == std::string::npos) return {};
    return w.substr(start, end - start);
}

std::string replaceField(std::string_view current, int n, char separator, std::string_view value) {
    if (n <= 0) return cutTo(value, MAX_VALUE);
    std::string w(current);
    w += separator;
    // Find the start of field n: just after the (n-1)-th separator.
    size_t start = 0;
    int found = 0;
    while (found < n - 1) {
        size_t sep = w.find(separator, start);
        if (sep == std::string::npos) break;
        start = sep + 1;
        ++found;
    }
    if (found == n - 1) {
        size_t end = w.find(separator, start);
        // Field n starts right after the final separator, so the value is appended.
        if (end == std::string::npos) end = w.size();
        w.replace(start, end - start, value);
    } else {
        // Field 4 of "a" with separator ",": one separator found, two more added, giving "a,,,"
        // before the value.
        w.append(static_cast<size_t>(n - 1 - found), separator);
        w += value;
    }
    return cutTo(trimBlanks(w), MAX_VALUE);
}

} // namespace zk
