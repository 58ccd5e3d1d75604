#pragma once

// A record field's value as text and back, for any record table: numbers
// in decimal within a range, flags as 0 or 1, bit sets as one number (least
// significant byte first), texts either as they are (paths and names) or
// written as in module sources (escapes, UTF-8 glyphs, colour markup).

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/attributed_text.h"
#include "common/record_table.h"

namespace zk {

struct ValueRange {
    int64_t lo = 0;
    int64_t hi = 0;
};

// How a field is written: plain texts are shown byte for byte.
struct FieldStyle {
    bool plainText = false;
    std::optional<ValueRange> narrower; // a range narrower than the field's kind
};

std::optional<int64_t> parseFieldNumber(std::string_view s);
ValueRange kindRange(record::Kind kind, size_t capacity);

namespace detail {
template <class... F> struct Overload : F... { using F::operator()...; };
template <class... F> Overload(F...) -> Overload<F...>;
} // namespace detail

template <class R> ValueRange fieldRange(const record::Field<R>& f, const FieldStyle& style) {
    return style.narrower ? *style.narrower : kindRange(f.kind, f.capacity);
}

template <class R>
std::string showFieldValue(const record::Field<R>& f, record::ConstRef v, const FieldStyle& style) {
    using record::Kind;
    return std::visit(detail::Overload{
                          [](const uint8_t* n) { return std::to_string(*n); },
                          [](const bool* b) { return std::string(*b ? "1" : "0"); },
                          [](const uint16_t* n) { return std::to_string(*n); },
                          [](const int32_t* n) { return std::to_string(*n); },
                          [&](const std::string* t) {
                              if (f.kind == Kind::Attributed) return encodeText(*t, true, false);
                              return style.plainText ? *t : encodeText(*t, false, false);
                          },
                          [](std::span<const uint8_t> bytes) {
                              uint64_t n = 0;
                              for (size_t i = bytes.size(); i-- > 0;)
                                  n = n << 8 | bytes[i];
                              return std::to_string(n);
                          },
                      },
                      v);
}

// Stores a raw value: a text's bytes as they are, a number from its digits.
// Empty on success, otherwise what is wrong, naming the field as `name`.
template <class R>
std::string storeFieldValue(const record::Field<R>& f, const std::string& name, record::Ref to,
                            std::string_view value, const FieldStyle& style, bool rawText) {
    using record::Kind;
    if (auto* t = std::get_if<std::string*>(&to)) {
        TextDecoded text;
        if (rawText || style.plainText)
            text.bytes = std::string(value);
        else
            text = decodeText(value, f.kind == Kind::Attributed);
        if (!text.ok()) return name + ": " + text.error;
        if (text.bytes.size() > f.capacity)
            return fmt::format("{} holds at most {} characters", name,
                               f.kind == Kind::Attributed ? f.capacity / 2 : f.capacity);
        **t = text.bytes;
        return {};
    }
    const ValueRange r = fieldRange(f, style);
    auto n = parseFieldNumber(value);
    if (f.kind == Kind::Bool) {
        if (value != "0" && value != "1") return name + " must be 0 or 1";
    } else if (!n || *n < r.lo || *n > r.hi) {
        return fmt::format("{} must be a number from {} to {}", name, r.lo, r.hi);
    }
    std::visit(detail::Overload{
                   [&](uint8_t* p) { *p = static_cast<uint8_t>(*n); },
                   [&](bool* p) { *p = value == "1"; },
                   [&](uint16_t* p) { *p = static_cast<uint16_t>(*n); },
                   [&](int32_t* p) { *p = static_cast<int32_t>(*n); },
                   [](std::string*) {},
                   [&](std::span<uint8_t> bytes) {
                       for (size_t i = 0; i < bytes.size(); ++i)
                           bytes[i] = static_cast<uint8_t>(*n >> (8 * i));
                   },
               },
               to);
    return {};
}

// Whether entry i of field f holds the same value in a and b.
template <class R> bool sameFieldValue(const record::Field<R>& f, const R& a, const R& b, int i) {
    record::ConstRef x = f.cref(a, i), y = f.cref(b, i);
    return std::visit(
        [&](auto p) {
            using P = decltype(p);
            auto q = std::get<P>(y);
            if constexpr (std::is_same_v<P, std::span<const uint8_t>>)
                return std::equal(p.begin(), p.end(), q.begin(), q.end());
            else
                return *p == *q;
        },
        x);
}

// Copies entry i of field f from `from` into `to`.
template <class R> void copyFieldValue(const record::Field<R>& f, const R& from, R& to, int i) {
    record::ConstRef x = f.cref(from, i);
    record::Ref y = f.ref(to, i);
    std::visit(
        [&](auto p) {
            using P = decltype(p);
            if constexpr (std::is_same_v<P, std::span<uint8_t>>) {
                auto src = std::get<std::span<const uint8_t>>(x);
                std::copy(src.begin(), src.end(), p.begin());
            } else {
                *p = *std::get<std::add_pointer_t<std::add_const_t<std::remove_pointer_t<P>>>>(x);
            }
        },
        y);
}

// Every field entry where `before` and `after` differ, copied into `current`:
// a change made on an old copy laid over the record as it is now, so the
// fields somebody else changed meanwhile stay theirs.
template <class R>
void applyChangedFields(const record::Layout<R>& layout, const R& before, const R& after,
                        R& current) {
    for (const auto& f : layout.fields)
        for (int i = 0; i < f.count; ++i)
            if (!sameFieldValue(f, before, after, i)) copyFieldValue(f, after, current, i);
}

} // namespace zk
