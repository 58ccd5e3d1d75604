/*
 * Turns module bytes back into source text that compiles to the same bytes. Each record is decoded
 * and written as a header and readable fields; that text is then run through the real lexer and
 * compiler, and wherever the result differs from the record, raw lines supply the actual bytes.
 * The field writers may therefore leave things out, but what they do write must be accepted by the
 * compiler. moduleSizeProblem is the separate check on whether a file's size suits a module.
 */
#include <algorithm>
#include <array>

#include "common/attributed_text.h"
#include "tools/zkdesign/module_source.h"
#include "tools/zkdesign/source_compiler.h"
#include "tools/zkdesign/source_names.h"

namespace zk {

namespace {

using namespace source;

std::string quotePlain(std::string_view bytes) {
    return "\"" + encodeText(bytes, false, true) + "\"";
}

// Expects whole pairs, two bytes per character; iconFields trims an odd byte before calling.
std::string quoteAttributed(std::string_view pairs) {
    return "\"" + encodeText(pairs, true, true) + "\"";
}

// For 130, bits 1 and 7, this gives "pause packed", or "bit1 bit7" for a file icon. Zero gives an
// empty string, and iconFields then writes no options line.
std::string optionsText(uint8_t type, uint8_t bits) {
    std::string out;
    for (int i = 0; i < 8; ++i) {
        if (!(bits & (1u << i))) continue;
        if (!out.empty()) out += ' ';
        // The file icon gives the bits meanings of its own.
        out += type == ICON_FILE ? "bit" + std::to_string(i)
                                 : std::string(OPTION_NAMES[static_cast<size_t>(i)]);
    }
    return out;
}

void field(std::string& out, std::string_view name, const std::string& value) {
    out += "  ";
    out += name;
    out += " = ";
    out += value;
    out += '\n';
}

// Both digits are written even for small values, 10 becoming "0A", because the compiler's raw()
// refuses anything but two.
std::string hexByte(uint8_t b) {
    static const char* HEX = "0123456789ABCDEF";
    return std::string{HEX[b >> 4], HEX[b & 15]};
}

// The fields of one record that its type reads, and whatever else is set.
std::string iconFields(const IconRecord& r) {
    std::string out;
    // Empty and zero fields are left out because the compiler starts from a zeroed record. Only
    // one of the two groups is written, by type; set bytes of the other come back as raw lines.
    const bool colours = usesColourTexts(r.type, r.subtype);
    if (colours) {
        if (!r.foreColorText.empty()) field(out, "foreColorText", quotePlain(r.foreColorText));
        if (!r.backColorText.empty()) field(out, "backColorText", quotePlain(r.backColorText));
        if (r.foreColor) field(out, "foreColor", std::to_string(r.foreColor));
        if (r.backColor) field(out, "backColor", std::to_string(r.backColor));
    } else if (!r.text.empty()) {
        field(out, "text", quotePlain(r.text));
    }
    if (r.maxLength) {
        // Both names stand for the same byte; a branch condition gets the one that fits its use.
        bool compare = r.type == ICON_BRANCH && r.subtype == 2;
        field(out, compare ? "compareKind" : "maxLength", std::to_string(r.maxLength));
    }
    if (r.requiredLevel) field(out, "requiredLevel", std::to_string(r.requiredLevel));
    if (!r.body.empty()) {
        bool attributed = bodyIsAttributed(r.type, r.subtype);
        std::string_view pairs(r.body);
        if (attributed) pairs = pairs.substr(0, pairs.size() & ~size_t{1});
        field(out, "body", attributed ? quoteAttributed(pairs) : quotePlain(r.body));
    }
    if (!r.nextKey.empty()) field(out, "nextKey", quotePlain(r.nextKey));
    if (!r.prevKey.empty()) field(out, "prevKey", quotePlain(r.prevKey));
    if (!r.echoMask.empty()) field(out, "echoMask", quotePlain(r.echoMask));
    if (r.separator) field(out, "separator", quotePlain(std::string(1, r.separatorChar())));
    if (!r.varName.empty()) field(out, "varName", quotePlain(r.varName));
    if (r.altNext) field(out, "altNext", std::to_string(r.altNext));
    if (r.options) field(out, "options", optionsText(r.type, r.options));
    if (!r.posX.empty()) field(out, "posX", quotePlain(r.posX));
    if (!r.posY.empty()) field(out, "posY", quotePlain(r.posY));
    // Written even when 0, unlike the other fields.
    field(out, "next", std::to_string(r.next));
    return out;
}

// Types and subtypes without a name are written as numbers, which the compiler accepts. Subtype 0
// is left out, even for a module icon where it has a name, since the compiler assumes 0.
std::string iconHeader(int n, const IconRecord& r) {
    std::string out = "icon " + std::to_string(n) + " ";
    std::string_view t = iconTypeName(r.type);
    out += t.empty() ? std::to_string(r.type) : std::string(t);
    std::string_view s = subtypeName(r.type, r.subtype);
    if (!s.empty() && !(r.type == ICON_MODULE && r.subtype == 0))
        out += " " + std::string(s);
    else if (r.subtype != 0)
        out += " " + std::to_string(r.subtype);
    return out + "\n";
}

} // namespace

// An empty result means the size is acceptable. With allowShortLast a partial record counts as one
// more icon: 600 bytes make (600 + 290) / 291 = 3.
std::string moduleSizeProblem(size_t size, bool allowShortLast) {
    if (size == 0) return "the file is empty; it is not a module file";
    if (size % ICON_RECORD_SIZE != 0 && !allowShortLast)
        return std::to_string(size) + " bytes is not a whole number of " +
               std::to_string(ICON_RECORD_SIZE) +
               "-byte icon records; it is not a module file (--partial reads a short last "
               "record)";
    // A longer file would give a source that does not compile back.
    if (size_t icons = (size + ICON_RECORD_SIZE - 1) / ICON_RECORD_SIZE; icons > MAX_ICONS)
        return "it holds " + std::to_string(icons) + " icon records; a module holds at most " +
               std::to_string(MAX_ICONS);
    return "";
}

std::string decompileModule(std::span<const uint8_t> bytes) {
    std::string out;
    size_t count = (bytes.size() + ICON_RECORD_SIZE - 1) / ICON_RECORD_SIZE;
    for (size_t i = 0; i < count; ++i) {
        size_t start = i * ICON_RECORD_SIZE;
        size_t length = std::min(ICON_RECORD_SIZE, bytes.size() - start);
        // Zero-filled, so a short last record is decoded as if padded to full size.
        std::array<uint8_t, ICON_RECORD_SIZE> actual{};
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(start), length, actual.begin());
        IconRecord r = decodeIconRecord(actual);
        std::string text = iconHeader(static_cast<int>(i + 1), r) + iconFields(r);

        // Whatever the fields above do not reproduce is written byte by byte.
        std::vector<Block> blocks = lexModuleSource(text, "(decompiled)");
        // The block carries number i + 1 though it stands alone; that is fine here, as only
        // compileModuleSource checks numbering.
        IconImage candidate = compileIcon(blocks.at(0), "(decompiled)");
        std::string rawLines;
        for (size_t at = 0; at < length;) {
            if (candidate.bytes[at] == actual[at]) {
                ++at;
                continue;
            }
            // A run of differing bytes, bridging short equal gaps.
            size_t end = at + 1, last = at;
            // Up to three equal bytes are bridged: differences at 10 and 14 share one line, those
            // at 10 and 15 get two. A line holds at most 16 bytes and ends at the last differing
            // one, so trailing equal bytes are not written.
            while (end < length && end - at < 16) {
                if (candidate.bytes[end] != actual[end])
                    last = end;
                else if (end - last > 3)
                    break;
                ++end;
            }
            rawLines += "  raw " + std::to_string(at) + " =";
            for (size_t k = at; k <= last; ++k)
                rawLines += " " + hexByte(actual[k]);
            rawLines += '\n';
            at = last + 1;
        }
        if (i > 0) out += '\n';
        out += text + rawLines;
        // Lets the compiler cut the record to the same size again. Only the last record can be
        // short.
        if (length != ICON_RECORD_SIZE) out += "  length = " + std::to_string(length) + "\n";
    }
    return out;
}

} // namespace zk
