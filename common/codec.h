#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zk {

// Little-endian fields and length-prefixed strings at fixed offsets of a
// record image. A string[N] takes N + 1 bytes; a stored length above N reads
// as N, so a bad length never reaches past the field.
namespace codec {

uint8_t getU8(std::span<const uint8_t> rec, size_t off);
uint16_t getU16(std::span<const uint8_t> rec, size_t off);
int16_t getI16(std::span<const uint8_t> rec, size_t off);
uint32_t getU32(std::span<const uint8_t> rec, size_t off);
int32_t getI32(std::span<const uint8_t> rec, size_t off);
std::string getString(std::span<const uint8_t> rec, size_t off, size_t capacity);

void putU8(std::span<uint8_t> rec, size_t off, uint8_t v);
void putU16(std::span<uint8_t> rec, size_t off, uint16_t v);
void putI16(std::span<uint8_t> rec, size_t off, int16_t v);
void putU32(std::span<uint8_t> rec, size_t off, uint32_t v);
void putI32(std::span<uint8_t> rec, size_t off, int32_t v);
// Writes length and characters (cut to capacity). When the field already
// decodes to value, the bytes stay exactly as they are (bytes past the
// length, an over-long length byte), so a record read and written back is
// byte-identical.
void putString(std::span<uint8_t> rec, size_t off, size_t capacity, std::string_view value);

} // namespace codec

} // namespace zk
