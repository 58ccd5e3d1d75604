#pragma once

// Checks a record's field table against a layout written down separately
// in the test, from the format's own layout tables: each row names the
// field, its offset, kind and capacity, and the struct member the test
// expects to hold it. Moving any offset, changing a kind or tying a field
// to the wrong member fails.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/record_table.h"

namespace zk::golden {

using record::Kind;
using record::Ref;

template <class R> struct Row {
    const char* name; // "group.name" for a field of a nested record
    size_t offset;
    Kind kind;
    size_t capacity = 0;
    int count = 1;
    size_t stride = 0;
    Ref (*member)(R&, int) = nullptr;
};

// The member of a row, written in the test: M is the member (or array of
// them); NESTED, when given, the member of the inner record.
template <auto M> constexpr auto member() {
    return record::scalar<M>("", 0).ref;
}
template <auto M> constexpr auto textMember() {
    return record::text<M>("", 0, 1).ref;
}
template <auto M> constexpr auto bitsMember() {
    return record::bits<M>("", 0).ref;
}
template <auto M, auto INNER> constexpr auto nestedMember() {
    using Outer = typename record::detail::MemberOf<decltype(M)>::Class;
    return +[](Outer& r, int i) -> Ref { return &((r.*M)[static_cast<size_t>(i)].*INNER); };
}

inline std::string rowName(std::string_view group, std::string_view name) {
    return group.empty() ? std::string(name) : std::string(group) + "." + std::string(name);
}

// The table holds exactly the rows, in any order.
template <class R>
void expectTableIs(const record::Layout<R>& layout, size_t size, std::span<const Row<R>> rows) {
    EXPECT_EQ(layout.size, size);
    EXPECT_EQ(layout.fields.size(), rows.size()) << "fields in the table";
    for (const Row<R>& row : rows) {
        const record::Field<R>* found = nullptr;
        for (const record::Field<R>& f : layout.fields)
            if (rowName(f.group, f.name) == row.name) found = &f;
        ASSERT_NE(found, nullptr) << row.name << " is not in the table";
        EXPECT_EQ(found->offset, row.offset) << row.name;
        EXPECT_EQ(found->kind, row.kind) << row.name;
        EXPECT_EQ(found->capacity, row.capacity) << row.name;
        EXPECT_EQ(found->count, row.count) << row.name;
        if (row.count > 1) {
            EXPECT_EQ(found->stride, row.stride) << row.name;
        }
    }
}

// The bytes a distinct value of the row's kind is stored as, written out
// independently of the codecs.
inline std::vector<uint8_t> expectedBytes(Kind kind, size_t capacity, uint32_t seed) {
    switch (kind) {
    case Kind::Byte: return {static_cast<uint8_t>(0x40 + seed % 0xB0)};
    case Kind::Bool: return {1};
    case Kind::Word: return {static_cast<uint8_t>(0x21 + seed), 0x9A};
    case Kind::Int32: return {static_cast<uint8_t>(0x31 + seed), 0x62, 0x73, 0x84};
    case Kind::Bits: {
        std::vector<uint8_t> b(capacity);
        for (size_t i = 0; i < capacity; ++i)
            b[i] = static_cast<uint8_t>(0xA5 + i + seed);
        return b;
    }
    case Kind::Text:
    case Kind::Attributed: {
        size_t len = std::min<size_t>(capacity, 3);
        std::vector<uint8_t> b{static_cast<uint8_t>(len)};
        for (size_t i = 0; i < len; ++i)
            b.push_back(static_cast<uint8_t>('A' + (seed + i) % 26));
        return b;
    }
    }
    return {};
}

// Sets the member to the value whose bytes expectedBytes gives.
inline void setDistinct(Ref ref, Kind kind, size_t capacity, uint32_t seed) {
    std::vector<uint8_t> b = expectedBytes(kind, capacity, seed);
    if (auto p = std::get_if<uint8_t*>(&ref)) **p = b[0];
    if (auto p = std::get_if<bool*>(&ref)) **p = true;
    if (auto p = std::get_if<uint16_t*>(&ref)) **p = static_cast<uint16_t>(b[0] | b[1] << 8);
    if (auto p = std::get_if<int32_t*>(&ref))
        **p =
            static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
    if (auto p = std::get_if<std::string*>(&ref)) **p = std::string(b.begin() + 1, b.end());
    if (auto p = std::get_if<std::span<uint8_t>>(&ref)) std::copy(b.begin(), b.end(), p->begin());
}

// Each member set on its own lands at its row's offset, and nowhere else.
template <class R, size_t N, class Decode, class Encode>
void expectMembersAtOffsets(std::span<const Row<R>> rows, Decode decode, Encode encode) {
    const std::array<uint8_t, N> zero{};
    uint32_t seed = 0;
    for (const Row<R>& row : rows) {
        ASSERT_NE(row.member, nullptr) << row.name;
        for (int entry = 0; entry < row.count; ++entry, ++seed) {
            R rec = decode(zero);
            setDistinct(row.member(rec, entry), row.kind, row.capacity, seed);
            std::array<uint8_t, N> out = encode(rec);
            std::vector<uint8_t> want = expectedBytes(row.kind, row.capacity, seed);
            size_t at = row.offset + row.stride * static_cast<size_t>(entry);
            for (size_t i = 0; i < N; ++i) {
                uint8_t expected = i >= at && i < at + want.size() ? want[i - at] : 0;
                if (out[i] != expected) {
                    ADD_FAILURE() << row.name << " entry " << entry + 1 << ": byte " << i << " is "
                                  << int(out[i]) << ", expected " << int(expected);
                    break;
                }
            }
        }
    }
}

} // namespace zk::golden
