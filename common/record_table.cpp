/*
 * Reads, compares and writes single stored values, and matches field names that people type. The
 * decode and encode templates walk a table and call these functions for each entry, passing a
 * variant whose pointer type selects the conversion. Encoding asks sameValue first and calls
 * writeValue only on a difference, so the two must agree on how a value is cut or normalised.
 * Apart from clamping text lengths, nothing here checks bounds; offsets must already fit the
 * bytes.
 */
#include "common/record_table.h"

#include <algorithm>

#include "common/codec.h"

namespace zk::record {

namespace {

// Merges several lambdas into one visitor, so std::visit picks the branch by pointer type. A
// variant alternative without a matching lambda fails to compile.
template <class... F> struct Overload : F... { using F::operator()...; };
template <class... F> Overload(F...) -> Overload<F...>;

// The characters a stored string holds, without copying them; a length
// above the capacity reads as the capacity.
std::string_view storedText(std::span<const uint8_t> b, size_t at, size_t capacity) {
    // A length byte of 200 in a 40-character field gives 40. The view points into b and must not
    // outlive it.
    size_t len = std::min<size_t>(b[at], capacity);
    return {reinterpret_cast<const char*>(b.data() + at + 1), len};
}

} // namespace

void readValue(size_t capacity, std::span<const uint8_t> b, size_t at, Ref to) {
    std::visit(Overload{
                   [&](uint8_t* v) { *v = codec::getU8(b, at); },
                   [&](bool* v) { *v = b[at] != 0; },
                   [&](uint16_t* v) { *v = codec::getU16(b, at); },
                   [&](int32_t* v) { *v = codec::getI32(b, at); },
                   [&](std::string* v) { v->assign(storedText(b, at, capacity)); },
                   [&](std::span<uint8_t> v) {
                       std::copy_n(b.begin() + static_cast<ptrdiff_t>(at), v.size(), v.begin());
                   },
               },
               to);
}

// Compares by decoded meaning, not by raw bytes: a flag stored as 5 equals true, and a text with
// an over-long length byte equals its clamped reading. Such fields count as unchanged and keep
// their original bytes.
bool sameValue(size_t capacity, std::span<const uint8_t> b, size_t at, ConstRef value) {
    return std::visit(
        Overload{
            [&](const uint8_t* v) { return *v == codec::getU8(b, at); },
            [&](const bool* v) { return *v == (b[at] != 0); },
            [&](const uint16_t* v) { return *v == codec::getU16(b, at); },
            [&](const int32_t* v) { return *v == codec::getI32(b, at); },
            [&](const std::string* v) {
                return std::string_view(*v).substr(0, capacity) == storedText(b, at, capacity);
            },
            [&](std::span<const uint8_t> v) {
                return std::equal(v.begin(), v.end(), b.begin() + static_cast<ptrdiff_t>(at));
            },
        },
        value);
}

void writeValue(size_t capacity, std::span<uint8_t> b, size_t at, ConstRef value) {
    std::visit(Overload{
                   [&](const uint8_t* v) { codec::putU8(b, at, *v); },
                   [&](const bool* v) { b[at] = *v ? 1 : 0; },
                   [&](const uint16_t* v) { codec::putU16(b, at, *v); },
                   [&](const int32_t* v) { codec::putI32(b, at, *v); },
                   [&](const std::string* v) {
                       // Only called for a value that differs from the image.
                       std::string_view t = std::string_view(*v).substr(0, capacity);
                       // Only the length and the new characters are written. Shortening "ABCDE" to
                       // "AB" leaves "CDE" in the bytes behind it.
                       b[at] = static_cast<uint8_t>(t.size());
                       std::copy(t.begin(), t.end(), b.begin() + static_cast<ptrdiff_t>(at + 1));
                   },
                   [&](std::span<const uint8_t> v) {
                       std::copy(v.begin(), v.end(), b.begin() + static_cast<ptrdiff_t>(at));
                   },
               },
               value);
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

namespace {

// Edits (insert, delete, change, swap of neighbours) from a to b, letter
// case ignored.
size_t editDistance(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    // d[i][j] holds the edits that turn the first i letters of a into the first j of b.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Swapped neighbours cost one edit instead of two changes, so "huor" is at distance 1
            // from "hour".
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
                lower(a[i - 2]) == lower(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

} // namespace

std::string nearestName(std::span<const std::string> names, std::string_view wanted) {
    // Close enough to be a slip of the fingers: a third of the name.
    const size_t limit = std::max<size_t>(2, wanted.size() / 3);
    std::string best;
    // Starting one above the limit lets the strict comparison accept a distance equal to it. A
    // 5-letter name allows 2 edits, a 12-letter one 4; on a tie the earlier name stays.
    size_t bestDistance = limit + 1;
    for (const std::string& n : names) {
        size_t d = editDistance(n, wanted);
        if (d < bestDistance) {
            bestDistance = d;
            best = n;
        }
    }
    return best;
}

} // namespace zk::record
