/*
 * Reads and writes record fields byte by byte with shifts, so neither the host's byte order nor
 * alignment matters. The numeric functions check no bounds: the whole field must lie inside rec.
 */
#include "common/codec.h"

#include <algorithm>
#include <cassert>

namespace zk::codec {

uint8_t getU8(std::span<const uint8_t> rec, size_t off) {
    return rec[off];
}

uint16_t getU16(std::span<const uint8_t> rec, size_t off) {
    return static_cast<uint16_t>(rec[off] | (rec[off + 1] << 8));
}

int16_t getI16(std::span<const uint8_t> rec, size_t off) {
    return static_cast<int16_t>(getU16(rec, off));
}

uint32_t getU32(std::span<const uint8_t> rec, size_t off) {
    // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit
    // a signed int.
    return static_cast<uint32_t>(rec[off]) | (static_cast<uint32_t>(rec[off + 1]) << 8) |
           (static_cast<uint32_t>(rec[off + 2]) << 16) |
           (static_cast<uint32_t>(rec[off + 3]) << 24);
}

int32_t getI32(std::span<const uint8_t> rec, size_t off) {
    return static_cast<int32_t>(getU32(rec, off));
}

std::string getString(std::span<const uint8_t> rec, size_t off, size_t capacity) {
    // The extra 1 is the length byte: a string[40] at offset 0 takes bytes 0 to 40.
    assert(off + capacity + 1 <= rec.size());
    size_t len = std::min<size_t>(rec[off], capacity);
    return std::string(reinterpret_cast<const char*>(rec.data() + off + 1), len);
}

void putU8(std::span<uint8_t> rec, size_t off, uint8_t v) {
    rec[off] = v;
}

void putU16(std::span<uint8_t> rec, size_t off, uint16_t v) {
    rec[off] = static_cast<uint8_t>(v);
    rec[off + 1] = static_cast<uint8_t>(v >> 8);
}

void putI16(std::span<uint8_t> rec, size_t off, int16_t v) {
    putU16(rec, off, static_cast<uint16_t>(v));
}

void putU32(std::span<uint8_t> rec, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        rec[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

void putI32(std::span<uint8_t> rec, size_t off, int32_t v) {
    putU32(rec, off, static_cast<uint32_t>(v));
}

void putString(std::span<uint8_t> rec, size_t off, size_t capacity, std::string_view value) {
    if (value.size() > capacity) value = value.substr(0, capacity);
    // Compared after the cut, so an overlong value whose kept part is already stored changes
    // nothing.
    if (getString(rec, off, capacity) == value) return;
    // Bytes past the new length keep their old content: "AB" written over "HELLO" leaves 2, A, B,
    // L, L, O.
    rec[off] = static_cast<uint8_t>(value.size());
    std::copy(value.begin(), value.end(), rec.begin() + off + 1);
}

} // namespace zk::codec
