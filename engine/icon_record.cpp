#include "engine/icon_record.h"

#include "common/codec.h"

namespace zk {

namespace {

using namespace codec;
namespace off = icon_offset;

static_assert(off::RESERVED_3 + 8 == ICON_RECORD_SIZE);
static_assert(off::BODY + ICON_BODY_CAPACITY + 1 == off::SUBTYPE);
static_assert(off::TEXT + ICON_TEXT_CAPACITY + 1 == off::MAX_LENGTH);

void decodeFields(std::span<const uint8_t> b, IconRecord& r) {
    r.type = getU8(b, off::TYPE);
    r.text = getString(b, off::TEXT, ICON_TEXT_CAPACITY);
    r.foreColorText = getString(b, off::FORE_COLOR_TEXT, ICON_COLOR_TEXT_CAPACITY);
    r.backColorText = getString(b, off::BACK_COLOR_TEXT, ICON_COLOR_TEXT_CAPACITY);
    r.foreColor = getU8(b, off::FORE_COLOR);
    r.backColor = getU8(b, off::BACK_COLOR);
    r.maxLength = getU8(b, off::MAX_LENGTH);
    r.requiredLevel = getU16(b, off::REQUIRED_LEVEL);
    r.body = getString(b, off::BODY, ICON_BODY_CAPACITY);
    r.subtype = getU8(b, off::SUBTYPE);
    r.nextKey = getString(b, off::NEXT_KEY, ICON_KEY_CAPACITY);
    r.prevKey = getString(b, off::PREV_KEY, ICON_KEY_CAPACITY);
    r.echoMask = getString(b, off::ECHO_MASK, ICON_KEY_CAPACITY);
    r.separator = getU8(b, off::SEPARATOR);
    r.varName = getString(b, off::VAR_NAME, ICON_VAR_NAME_CAPACITY);
    r.next = getU16(b, off::NEXT);
    r.altNext = getU8(b, off::ALT_NEXT);
    r.options = getU8(b, off::OPTIONS);
    r.posX = getString(b, off::POS_X, ICON_POS_CAPACITY);
    r.posY = getString(b, off::POS_Y, ICON_POS_CAPACITY);
}

} // namespace

IconRecord decodeIconRecord(std::span<const uint8_t, ICON_RECORD_SIZE> bytes) {
    IconRecord r;
    std::copy(bytes.begin(), bytes.end(), r.image.begin());
    decodeFields(bytes, r);
    return r;
}

std::array<uint8_t, ICON_RECORD_SIZE> encodeIconRecord(const IconRecord& rec) {
    IconRecord was;
    decodeFields(rec.image, was);
    std::array<uint8_t, ICON_RECORD_SIZE> out = rec.image;
    std::span<uint8_t> b(out);
    auto str = [&](const std::string& now, const std::string& before, size_t at, size_t cap) {
        if (now != before) putString(b, at, cap, now);
    };
    auto u8 = [&](uint8_t now, uint8_t before, size_t at) {
        if (now != before) putU8(b, at, now);
    };
    // The wide view first, so that a changed overlay field written after
    // it takes its bytes.
    u8(rec.type, was.type, off::TYPE);
    str(rec.text, was.text, off::TEXT, ICON_TEXT_CAPACITY);
    str(rec.foreColorText, was.foreColorText, off::FORE_COLOR_TEXT, ICON_COLOR_TEXT_CAPACITY);
    str(rec.backColorText, was.backColorText, off::BACK_COLOR_TEXT, ICON_COLOR_TEXT_CAPACITY);
    u8(rec.foreColor, was.foreColor, off::FORE_COLOR);
    u8(rec.backColor, was.backColor, off::BACK_COLOR);
    u8(rec.maxLength, was.maxLength, off::MAX_LENGTH);
    if (rec.requiredLevel != was.requiredLevel) putU16(b, off::REQUIRED_LEVEL, rec.requiredLevel);
    str(rec.body, was.body, off::BODY, ICON_BODY_CAPACITY);
    u8(rec.subtype, was.subtype, off::SUBTYPE);
    str(rec.nextKey, was.nextKey, off::NEXT_KEY, ICON_KEY_CAPACITY);
    str(rec.prevKey, was.prevKey, off::PREV_KEY, ICON_KEY_CAPACITY);
    str(rec.echoMask, was.echoMask, off::ECHO_MASK, ICON_KEY_CAPACITY);
    u8(rec.separator, was.separator, off::SEPARATOR);
    str(rec.varName, was.varName, off::VAR_NAME, ICON_VAR_NAME_CAPACITY);
    if (rec.next != was.next) putU16(b, off::NEXT, rec.next);
    u8(rec.altNext, was.altNext, off::ALT_NEXT);
    u8(rec.options, was.options, off::OPTIONS);
    str(rec.posX, was.posX, off::POS_X, ICON_POS_CAPACITY);
    str(rec.posY, was.posY, off::POS_Y, ICON_POS_CAPACITY);
    return out;
}

} // namespace zk
