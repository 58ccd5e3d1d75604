/*
 * Maps a 48-byte format record to and from FormatRecord through one field table that decoding and
 * encoding share.
 */
#include "common/format_record.h"

#include <algorithm>

namespace zk {

namespace {

using record::scalar;
using record::text;
using F = FormatRecord;

// varCode takes a length byte and four characters, bytes 0 to 4, so size follows at 5.
constexpr std::array FORMAT_FIELDS = {
    text<&F::varCode>("varCode", 0, FORMAT_CODE_CAPACITY),
    scalar<&F::size>("size", 5),
    // 6..46: the designer's description of the field; the node reads none of it.
    scalar<&F::type>("type", 47),
};
static_assert(record::fieldsFit(FORMAT_FIELDS, FORMAT_RECORD_SIZE));
static_assert(record::noOverlaps(FORMAT_FIELDS));

constexpr record::Layout<FormatRecord> FORMAT_LAYOUT{FORMAT_RECORD_SIZE, FORMAT_FIELDS};

} // namespace

const record::Layout<FormatRecord>& formatLayout() {
    return FORMAT_LAYOUT;
}

FormatRecord decodeFormatRecord(std::span<const uint8_t, FORMAT_RECORD_SIZE> b) {
    FormatRecord f;
    std::copy(b.begin(), b.end(), f.image.begin());
    record::decode(FORMAT_LAYOUT, b, f);
    return f;
}

std::array<uint8_t, FORMAT_RECORD_SIZE> encodeFormatRecord(const FormatRecord& f) {
    // Starting from the image carries bytes 6 to 46 through unchanged, as no table entry covers
    // them.
    std::array<uint8_t, FORMAT_RECORD_SIZE> out = f.image;
    record::encode(FORMAT_LAYOUT, f, f.image, out);
    return out;
}

} // namespace zk
