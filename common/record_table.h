#pragma once

// One table per on-disk record: each field named once, with its offset and
// kind. Decoding, encoding, the configuration editor's field names and the
// start-up checks all walk the table, so a field's place is written down in
// exactly one line.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace zk::record {

enum class Kind : uint8_t {
    Byte,       // unsigned 8-bit
    Bool,       // one byte, true when not 0
    Word,       // unsigned 16-bit
    Int32,      // signed 32-bit
    Text,       // string[capacity]: a length byte, then capacity bytes
    Attributed, // string[capacity] of character/attribute pairs
    Bits,       // a bit set of capacity bytes, bit n in byte n div 8
};

constexpr bool isText(Kind k) {
    return k == Kind::Text || k == Kind::Attributed;
}

// Bytes one entry of a field takes.
constexpr size_t kindWidth(Kind k, size_t capacity) {
    switch (k) {
    case Kind::Byte:
    case Kind::Bool: return 1;
    case Kind::Word: return 2;
    case Kind::Int32: return 4;
    case Kind::Text:
    case Kind::Attributed: return capacity + 1;
    case Kind::Bits: return capacity;
    }
    return 0;
}

// Where a field's value lives in the decoded struct.
using Ref = std::variant<uint8_t*, bool*, uint16_t*, int32_t*, std::string*, std::span<uint8_t>>;
using ConstRef = std::variant<const uint8_t*, const bool*, const uint16_t*, const int32_t*,
                              const std::string*, std::span<const uint8_t>>;

template <class R> struct Field {
    std::string_view group; // the array of records a nested field sits in ("events")
    std::string_view name;
    size_t offset = 0; // of the first entry
    Kind kind = Kind::Byte;
    size_t capacity = 0; // characters of a text, bytes of a bit set
    int count = 1;       // entries of a repeated field
    size_t stride = 0;   // bytes from one entry to the next
    // Names of the entries, when they have names rather than numbers.
    std::span<const std::string_view> entryNames;
    Ref (*ref)(R&, int) = nullptr;
    ConstRef (*cref)(const R&, int) = nullptr;

    constexpr size_t width() const { return kindWidth(kind, capacity); }
    constexpr size_t at(int entry) const { return offset + stride * static_cast<size_t>(entry); }
};

template <class R> struct Layout {
    size_t size = 0;
    std::span<const Field<R>> fields;
};

// The field and entry a full name ("guestLevel", "hotkeyCommands.3",
// "events.2.hour") stands for.
template <class R> struct Located {
    const Field<R>* field = nullptr;
    int entry = 0;
};

namespace detail {

template <class T> struct MemberOf;
template <class C, class T> struct MemberOf<T C::*> {
    using Class = C;
    using Type = T;
};

template <class T> struct ArrayOf {
    static constexpr bool value = false;
    using Element = T;
    static constexpr int count = 1;
};
template <class T, size_t N> struct ArrayOf<std::array<T, N>> {
    static constexpr bool value = true;
    using Element = T;
    static constexpr int count = static_cast<int>(N);
};

template <class T> constexpr Kind scalarKind() {
    if constexpr (std::is_same_v<T, bool>)
        return Kind::Bool;
    else if constexpr (std::is_same_v<T, uint8_t>)
        return Kind::Byte;
    else if constexpr (std::is_same_v<T, uint16_t>)
        return Kind::Word;
    else {
        static_assert(std::is_same_v<T, int32_t>, "a field is bool, uint8_t, uint16_t or int32_t");
        return Kind::Int32;
    }
}

// The field held in member M; a std::array member is a repeated field, one
// entry per element, stride bytes apart.
template <auto M>
constexpr Field<typename MemberOf<decltype(M)>::Class>
make(std::string_view name, size_t offset, Kind kind, size_t capacity, size_t stride) {
    using R = typename MemberOf<decltype(M)>::Class;
    using T = typename MemberOf<decltype(M)>::Type;
    Field<R> f;
    f.name = name;
    f.offset = offset;
    f.kind = kind;
    f.capacity = capacity;
    if constexpr (ArrayOf<T>::value) {
        f.count = ArrayOf<T>::count;
        f.stride = stride;
        f.ref = [](R& r, int i) -> Ref { return &(r.*M)[static_cast<size_t>(i)]; };
        f.cref = [](const R& r, int i) -> ConstRef { return &(r.*M)[static_cast<size_t>(i)]; };
    } else {
        f.ref = [](R& r, int) -> Ref { return &(r.*M); };
        f.cref = [](const R& r, int) -> ConstRef { return &(r.*M); };
    }
    return f;
}

} // namespace detail

// A number or flag; its kind follows from the member's type.
template <auto M> constexpr auto scalar(std::string_view name, size_t offset, size_t stride = 0) {
    using T = typename detail::ArrayOf<typename detail::MemberOf<decltype(M)>::Type>::Element;
    return detail::make<M>(name, offset, detail::scalarKind<T>(), 0, stride);
}

template <auto M>
constexpr auto text(std::string_view name, size_t offset, size_t capacity, size_t stride = 0) {
    using T = typename detail::ArrayOf<typename detail::MemberOf<decltype(M)>::Type>::Element;
    static_assert(std::is_same_v<T, std::string>, "a text field is held in a std::string");
    return detail::make<M>(name, offset, Kind::Text, capacity, stride);
}

template <auto M> constexpr auto attributed(std::string_view name, size_t offset, size_t capacity) {
    static_assert(std::is_same_v<typename detail::MemberOf<decltype(M)>::Type, std::string>);
    return detail::make<M>(name, offset, Kind::Attributed, capacity, 0);
}

// A bit set held in a std::array<uint8_t, N> member.
template <auto M> constexpr auto bits(std::string_view name, size_t offset) {
    using R = typename detail::MemberOf<decltype(M)>::Class;
    using T = typename detail::MemberOf<decltype(M)>::Type;
    static_assert(detail::ArrayOf<T>::value &&
                  std::is_same_v<typename detail::ArrayOf<T>::Element, uint8_t>);
    Field<R> f;
    f.name = name;
    f.offset = offset;
    f.kind = Kind::Bits;
    f.capacity = static_cast<size_t>(detail::ArrayOf<T>::count);
    f.ref = [](R& r, int) -> Ref { return std::span<uint8_t>(r.*M); };
    f.cref = [](const R& r, int) -> ConstRef { return std::span<const uint8_t>(r.*M); };
    return f;
}

// Field K of an inner record's table, in every element of the array member M
// (an array of inner records that starts at offset, stride bytes apart).
template <auto M, const auto& INNER, size_t K>
constexpr auto nested(std::string_view group, size_t offset, size_t stride) {
    using R = typename detail::MemberOf<decltype(M)>::Class;
    using T = typename detail::MemberOf<decltype(M)>::Type;
    static_assert(detail::ArrayOf<T>::value);
    static_assert(INNER[K].count == 1, "a nested field is not itself repeated");
    Field<R> f;
    f.group = group;
    f.name = INNER[K].name;
    f.offset = offset + INNER[K].offset;
    f.kind = INNER[K].kind;
    f.capacity = INNER[K].capacity;
    f.count = detail::ArrayOf<T>::count;
    f.stride = stride;
    f.ref = [](R& r, int i) -> Ref { return INNER[K].ref((r.*M)[static_cast<size_t>(i)], 0); };
    f.cref = [](const R& r, int i) -> ConstRef {
        return INNER[K].cref((r.*M)[static_cast<size_t>(i)], 0);
    };
    return f;
}

// Checks for the static_asserts beside each table.
template <class R, size_t N>
constexpr bool fieldsFit(const std::array<Field<R>, N>& fields, size_t size) {
    for (const Field<R>& f : fields) {
        if (f.count < 1 || f.ref == nullptr || f.cref == nullptr) return false;
        if (f.count > 1 && f.stride < f.width()) return false;
        if (f.at(f.count - 1) + f.width() > size) return false;
    }
    return true;
}

// True when no two fields share a byte (records without overlaid views).
template <class R, size_t N> constexpr bool noOverlaps(const std::array<Field<R>, N>& fields) {
    for (size_t a = 0; a < N; ++a)
        for (int ea = 0; ea < fields[a].count; ++ea)
            for (size_t b = a; b < N; ++b)
                for (int eb = a == b ? ea + 1 : 0; eb < fields[b].count; ++eb) {
                    size_t s1 = fields[a].at(ea), e1 = s1 + fields[a].width();
                    size_t s2 = fields[b].at(eb), e2 = s2 + fields[b].width();
                    if (s1 < e2 && s2 < e1) return false;
                }
    return true;
}

// The offset of a field by name, for code that looks at raw bytes; a name
// not in the table does not compile.
template <class R, size_t N>
constexpr size_t offsetOf(const std::array<Field<R>, N>& fields, std::string_view name) {
    for (const Field<R>& f : fields)
        if (f.group.empty() && f.name == name) return f.offset;
    throw "no field of that name";
}

// Shape-only operations, one per kind, shared by every table.
void readValue(size_t capacity, std::span<const uint8_t> bytes, size_t at, Ref to);
bool sameValue(size_t capacity, std::span<const uint8_t> bytes, size_t at, ConstRef value);
void writeValue(size_t capacity, std::span<uint8_t> bytes, size_t at, ConstRef value);

template <class R> void decode(const Layout<R>& layout, std::span<const uint8_t> bytes, R& rec) {
    for (const Field<R>& f : layout.fields)
        for (int i = 0; i < f.count; ++i)
            readValue(f.capacity, bytes, f.at(i), f.ref(rec, i));
}

// out starts as the image the record was read from; only the fields whose
// value differs from the image's are written, in table order. So reserved
// bytes, bytes past a string's length and over-long length bytes survive,
// and of two overlaid views the one that was changed wins.
template <class R>
void encode(const Layout<R>& layout, const R& rec, std::span<const uint8_t> image,
            std::span<uint8_t> out) {
    for (const Field<R>& f : layout.fields)
        for (int i = 0; i < f.count; ++i) {
            ConstRef v = f.cref(rec, i);
            if (!sameValue(f.capacity, image, f.at(i), v)) writeValue(f.capacity, out, f.at(i), v);
        }
}

// The full name of one entry: "name", "name.N" (counted from 1, or the
// entry's own name) or "group.N.name".
template <class R> std::string entryName(const Field<R>& f, int entry) {
    std::string index = f.entryNames.empty()
                            ? std::to_string(entry + 1)
                            : std::string(f.entryNames[static_cast<size_t>(entry)]);
    if (!f.group.empty()) return std::string(f.group) + "." + index + "." + std::string(f.name);
    if (f.count > 1) return std::string(f.name) + "." + index;
    return std::string(f.name);
}

// Every entry's full name in the order of the record; the fields of one
// nested record stay together ("events.1.hour", "events.1.minute", ...).
template <class R> std::vector<std::string> entryNames(const Layout<R>& layout) {
    std::vector<std::string> names;
    const auto& fields = layout.fields;
    for (size_t k = 0; k < fields.size();) {
        size_t end = k + 1;
        if (!fields[k].group.empty())
            while (end < fields.size() && fields[end].group == fields[k].group)
                ++end;
        for (int i = 0; i < fields[k].count; ++i)
            for (size_t j = k; j < end; ++j)
                names.push_back(entryName(fields[j], i));
        k = end;
    }
    return names;
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b);

// The entry a full name stands for, in any letter case.
template <class R>
std::optional<Located<R>> locate(const Layout<R>& layout, std::string_view name) {
    for (const Field<R>& f : layout.fields)
        for (int i = 0; i < f.count; ++i)
            if (sameNameIgnoringCase(entryName(f, i), name)) return Located<R>{&f, i};
    return std::nullopt;
}

// The known name closest to a mistyped one, for "did you mean"; empty when
// none is close.
std::string nearestName(std::span<const std::string> names, std::string_view wanted);

// The text fields whose stored length byte is larger than their capacity.
template <class R>
std::vector<std::string> overlongTexts(const Layout<R>& layout, std::span<const uint8_t> bytes) {
    std::vector<std::string> bad;
    for (const Field<R>& f : layout.fields)
        if (isText(f.kind))
            for (int i = 0; i < f.count; ++i)
                if (bytes[f.at(i)] > f.capacity) bad.push_back(entryName(f, i));
    return bad;
}

} // namespace zk::record
