/*
 * Turns module source text into the bytes of a module: icon records laid end to end.
 * compileModuleSource has the lexer split the text into blocks, checks their numbering, has
 * compileIcon build one record per block from zeros, then joins the records and collects warnings
 * about references to absent icons. Within a block the type and subtype are settled first; the
 * other lines are then applied in order, so a later line overwrites what an earlier one set.
 * Source faults are thrown as ModuleSourceError with file and line, while dangling references only
 * warn.
 */
#include "tools/zkdesign/source_compiler.h"

#include <algorithm>
#include <optional>

#include "common/attributed_text.h"
#include "common/codec.h"
#include "tools/zkdesign/module_source.h"
#include "tools/zkdesign/source_names.h"

namespace zk {

namespace source {

namespace {

namespace off = icon_offset;

// Gives -1 for anything but a hex digit, which raw() turns into an error. Both letter cases count,
// so 'a' and 'A' are 10.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Compiles one block. fail() reports whatever line_ holds, so line_ must be set before anything
// that may fail. file_ is a reference, so the name must outlive the object.
class IconCompiler {
  public:
    explicit IconCompiler(const std::string& file) : file_(file) {}

    IconImage compile(const Block& b) {
        IconImage img;
        // Type and subtype first: they decide how `body` is read.
        uint8_t type = 0, subtype = 0;
        line_ = b.line;
        if (!b.header.empty()) type = needType(b.header[0]);
        // A type line overrides the header, and the last of several wins. The comma expression
        // moves line_ first, so a bad value is reported at its own line.
        for (const SourceLine& l : b.lines)
            if (sameName(l.key, "type")) type = (line_ = l.line, needType(one(l)));
        // The loop may have moved line_, and the header is read next.
        line_ = b.line;
        // Subtype names are looked up under the final type: "text" is 1 for a display icon but 2
        // for an assign icon.
        if (b.header.size() > 1) subtype = needSubtype(type, b.header[1]);
        for (const SourceLine& l : b.lines)
            if (sameName(l.key, "subtype")) subtype = (line_ = l.line, needSubtype(type, one(l)));
        img.bytes[off::TYPE] = type;
        img.bytes[off::SUBTYPE] = subtype;
        // Settled by the named type and subtype; a raw line that overwrites those two bytes does
        // not change how body is read.
        const bool attributed = bodyIsAttributed(type, subtype);
        for (const SourceLine& l : b.lines) {
            line_ = l.line;
            if (l.key == "raw") {
                raw(l, img);
                continue;
            }
            if (sameName(l.key, "length")) {
                const Token& t = one(l);
                if (t.kind != Token::Number || t.number < 1 ||
                    t.number > static_cast<int64_t>(ICON_RECORD_SIZE))
                    fail("length must be a number from 1 to 291");
                // Only noted here: the record is still built in full, and compileModuleSource cuts
                // it when joining.
                img.length = static_cast<size_t>(t.number);
                continue;
            }
            const FieldDef* f = findField(l.key);
            if (!f) fail("unknown field \"" + l.key + "\"");
            apply(*f, l, img, attributed);
        }
        return img;
    }

  private:
    [[noreturn]] void fail(const std::string& message) const {
        throw ModuleSourceError(file_, line_, message);
    }
    const Token& one(const SourceLine& l) {
        if (l.values.size() != 1) fail(l.key + " takes one value");
        return l.values[0];
    }
    // A number up to 255 is taken even if the type has no name. A larger one leaves v empty and
    // fails like an unknown name.
    uint8_t needType(const Token& t) {
        std::optional<uint8_t> v;
        if (t.kind == Token::Number) {
            if (t.number <= 255) v = static_cast<uint8_t>(t.number);
        } else {
            v = typeNamed(t.text);
        }
        if (!v) fail("unknown icon type \"" + t.text + "\"");
        return *v;
    }
    uint8_t needSubtype(uint8_t type, const Token& t) {
        std::optional<uint8_t> v;
        if (t.kind == Token::Number) {
            if (t.number <= 255) v = static_cast<uint8_t>(t.number);
        } else {
            v = subtypeNamed(type, t.text);
        }
        if (!v)
            fail("unknown subtype \"" + t.text + "\" for an icon of type " +
                 std::string(iconTypeName(type).empty() ? std::to_string(type)
                                                        : std::string(iconTypeName(type))));
        return *v;
    }
    // A word is accepted only for foreColor and backColor, where it must name a colour. No lower
    // bound is tested, as the lexer yields no negative numbers.
    int64_t number(const SourceLine& l, int64_t max) {
        const Token& t = one(l);
        if (t.kind != Token::Number) {
            if (std::optional<uint8_t> c = colourNamed(t.text, 16);
                c && (sameName(l.key, "foreColor") || sameName(l.key, "backColor")))
                return *c;
            fail(l.key + " takes a number");
        }
        if (t.number > max) fail(l.key + " is at most " + std::to_string(max) + ", not " + t.text);
        return t.number;
    }
    std::string literal(const SourceLine& l, bool attributed) {
        const Token& t = one(l);
        if (t.kind != Token::String) fail(l.key + " takes a string in double quotes");
        TextDecoded d = decodeText(t.text, attributed);
        // The token's column is that of the first character inside the quotes, so column 11 with
        // errorAt 3 is reported as 14.
        if (d.utf8 != Utf8Fault::None)
            fail("malformed UTF-8 at column " +
                 std::to_string(t.column + static_cast<int>(d.errorAt)) + " (" +
                 std::string(utf8FaultText(d.utf8)) + ")");
        if (!d.ok()) fail(d.error);
        return d.bytes;
    }
    void apply(const FieldDef& f, const SourceLine& l, IconImage& img, bool attributed) {
        std::span<uint8_t> rec(img.bytes);
        switch (f.kind) {
        case Kind::Type:
        case Kind::Subtype: return; // done above
        case Kind::Byte: codec::putU8(rec, f.offset, static_cast<uint8_t>(number(l, 255))); return;
        case Kind::Word:
            codec::putU16(rec, f.offset, static_cast<uint16_t>(number(l, 65535)));
            return;
        case Kind::Str:
        case Kind::Body: {
            // Capacity counts bytes, and attributed text spends two per character, so the message
            // halves both figures: a capacity of 200 would read as 100 characters.
            bool attr = f.kind == Kind::Body && attributed;
            std::string s = literal(l, attr);
            if (s.size() > f.capacity)
                fail(l.key + " holds at most " +
                     std::to_string(attr ? f.capacity / 2 : f.capacity) + " characters, this is " +
                     std::to_string(attr ? s.size() / 2 : s.size()));
            // The length byte comes first and the text follows it. Bytes of the field past the
            // text keep their earlier value, zero unless another line set them.
            rec[f.offset] = static_cast<uint8_t>(s.size());
            std::copy(s.begin(), s.end(), rec.begin() + static_cast<std::ptrdiff_t>(f.offset) + 1);
            return;
        }
        case Kind::Separator: {
            const Token& t = one(l);
            // An unquoted number is the byte value itself, so 59 stores byte 59, whereas a quoted
            // "5" goes through the decoder as a character.
            if (t.kind == Token::Number) {
                rec[f.offset] = static_cast<uint8_t>(number(l, 255));
                return;
            }
            std::string s = literal(l, false);
            if (s.size() != 1) fail("separator is one character");
            rec[f.offset] = static_cast<uint8_t>(s[0]);
            return;
        }
        case Kind::Options: {
            uint8_t bits = 0;
            // Values are OR-ed, so order and repeats do not matter: "pause packed" sets bits 1 and
            // 7, giving 130. An empty list stores 0.
            for (const Token& t : l.values) {
                if (t.kind == Token::Number) {
                    if (t.number > 255) fail("options is at most 255");
                    bits = static_cast<uint8_t>(bits | t.number);
                    continue;
                }
                std::string w = toLower(t.text);
                int bit = -1;
                for (size_t i = 0; i < OPTION_NAMES.size(); ++i)
                    if (OPTION_NAMES[i] == w) bit = static_cast<int>(i);
                // A second spelling; 5 must stay the position of "capitalise" in OPTION_NAMES.
                if (w == "capitalize") bit = 5;
                // bit0 to bit7 is the form optionsText writes for file icons.
                if (w.size() == 4 && w.rfind("bit", 0) == 0 && w[3] >= '0' && w[3] <= '7')
                    bit = w[3] - '0';
                if (w == "none") continue;
                if (bit < 0) fail("unknown option \"" + t.text + "\"");
                bits = static_cast<uint8_t>(bits | (1u << bit));
            }
            rec[f.offset] = bits;
            return;
        }
        }
    }
    // values[0] is the offset, which the lexer has already checked to be a number. The sum is made
    // in 64 bits and cannot wrap; offset 290 with two bytes gives 292 and is refused.
    void raw(const SourceLine& l, IconImage& img) {
        int64_t at = l.values[0].number;
        size_t count = l.values.size() - 1;
        if (count == 0) fail("raw needs at least one byte");
        if (at + static_cast<int64_t>(count) > static_cast<int64_t>(ICON_RECORD_SIZE))
            fail("raw bytes reach past the end of the 291-byte record");
        for (size_t i = 1; i < l.values.size(); ++i) {
            const Token& t = l.values[i];
            // Bytes are two hex digits each ("0A", "FF", "00").
            int hi = t.text.size() == 2 ? hexValue(t.text[0]) : -1;
            int lo = t.text.size() == 2 ? hexValue(t.text[1]) : -1;
            if (hi < 0 || lo < 0)
                fail("raw bytes are written as two hex digits, not \"" + t.text + "\"");
            // Data starts at values[1], hence the minus one: "raw 10 = 0A FF" stores 10 at offset
            // 10 and 255 at offset 11.
            img.bytes[static_cast<size_t>(at) + i - 1] = static_cast<uint8_t>(hi * 16 + lo);
        }
    }

    const std::string& file_;
    int line_ = 0;
};

} // namespace

IconImage compileIcon(const Block& block, const std::string& fileName) {
    return IconCompiler(fileName).compile(block);
}

} // namespace source

// The base class is initialised before the members, so f and m are still whole when the message is
// joined and are moved from only afterwards.
ModuleSourceError::ModuleSourceError(std::string f, int l, std::string m)
    : std::runtime_error(f + ":" + std::to_string(l) + ": " + m), file(std::move(f)), line(l),
      message(std::move(m)) {}

CompiledModule compileModuleSource(std::string_view text, const std::string& fileName) {
    using namespace source;
    std::vector<Block> blocks = lexModuleSource(text, fileName);
    for (size_t i = 0; i < blocks.size(); ++i) {
        // Numbers must run 1, 2, 3 without gaps or repeats, because an icon's number is its
        // position in the module.
        if (blocks[i].number != static_cast<int64_t>(i + 1))
            throw ModuleSourceError(fileName, blocks[i].line,
                                    "icon " + std::to_string(i + 1) +
                                        " is expected here, not icon " +
                                        std::to_string(blocks[i].number));
        if (i + 1 > static_cast<size_t>(MAX_ICONS))
            throw ModuleSourceError(fileName, blocks[i].line,
                                    "a module holds at most " + std::to_string(MAX_ICONS) +
                                        " icons");
    }
    if (blocks.empty()) throw ModuleSourceError(fileName, 1, "the module has no icons");
    std::vector<IconImage> images;
    for (const Block& b : blocks)
        images.push_back(compileIcon(b, fileName));
    CompiledModule m;
    m.iconCount = static_cast<int>(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const IconImage& img = images[i];
        // A short record in the middle would shift the records after it. A length below the full
        // size can only come from a length line, so the search finds one to report.
        if (img.length != ICON_RECORD_SIZE && i + 1 != images.size()) {
            for (const SourceLine& l : blocks[i].lines)
                if (sameName(l.key, "length"))
                    throw ModuleSourceError(fileName, l.line,
                                            "only the last icon may be shorter than a record");
        }
        m.bytes.insert(m.bytes.end(), img.bytes.begin(),
                       img.bytes.begin() + static_cast<std::ptrdiff_t>(img.length));
        // References to icons that are not there.
        uint16_t next = codec::getU16(img.bytes, off::NEXT);
        // Reports the last line that sets the field, or the icon line if none does, as when a raw
        // line supplied the bytes.
        auto warn = [&](const char* field, int target) {
            int line = blocks[i].line;
            for (const SourceLine& l : blocks[i].lines)
                if (sameName(l.key, field)) line = l.line;
            m.warnings.push_back(fileName + ":" + std::to_string(line) + ": " + field +
                                 " names icon " + std::to_string(target) + ", but the module has " +
                                 std::to_string(images.size()) + " icons");
        };
        // Icon numbers start at 1, so a target equal to the count is valid, and 0 draws no
        // warning.
        if (next > images.size()) warn("next", next);
        if (img.bytes[off::TYPE] == ICON_BRANCH && img.bytes[off::SUBTYPE] == 2 &&
            img.bytes[off::ALT_NEXT] > images.size())
            warn("altNext", img.bytes[off::ALT_NEXT]);
    }
    return m;
}

} // namespace zk
