#include "engine/module_source.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "common/codec.h"
#include "common/cp437.h"

namespace zk {

namespace {

namespace off = icon_offset;

// The position is the type number stored in the record, connector 0 up to system 11, so the order
// is part of the file format.
constexpr std::array<std::string_view, ICON_TYPE_COUNT> TYPE_NAMES = {
    "connector", "branch", "input", "display", "program", "userdata",
    "stop",      "module", "exit",  "assign",  "file",    "system"};

struct SubtypeName {
    uint8_t type;
    uint8_t subtype;
    std::string_view name;
};

// A name is unique within its type only: "number" is 3 for an input and 1 for an assign, and
// "file" is a display subtype as well as a type. Lookups therefore go by type and name together.
constexpr SubtypeName SUBTYPE_NAMES[] = {
    {ICON_BRANCH, 1, "jumptable"},
    {ICON_BRANCH, 2, "condition"},
    {ICON_BRANCH, 3, "assigntable"},
    {ICON_INPUT, 1, "key"},
    {ICON_INPUT, 2, "line"},
    {ICON_INPUT, 3, "number"},
    {ICON_INPUT, 4, "menu"},
    {ICON_DISPLAY, 1, "text"},
    {ICON_DISPLAY, 2, "file"},
    {ICON_DISPLAY, 3, "plain"},
    {ICON_USER_DATA, 1, "identify"},
    {ICON_USER_DATA, 2, "newpassword"},
    {ICON_USER_DATA, 3, "password"},
    {ICON_USER_DATA, 4, "terminal"},
    {ICON_USER_DATA, 5, "alias"},
    {ICON_USER_DATA, 6, "phone"},
    {ICON_USER_DATA, 7, "address"},
    {ICON_USER_DATA, 8, "birthdate"},
    {ICON_USER_DATA, 9, "screenlength"},
    {ICON_MODULE, 0, "jump"},
    {ICON_MODULE, 1, "call"},
    {ICON_ASSIGN, 1, "number"},
    {ICON_ASSIGN, 2, "text"},
    {ICON_FILE, 1, "list"},
    {ICON_FILE, 2, "chdir"},
    {ICON_FILE, 3, "mkdir"},
    {ICON_FILE, 4, "rmdir"},
    {ICON_FILE, 5, "curdir"},
    {ICON_FILE, 6, "delete"},
    {ICON_FILE, 7, "rename"},
    {ICON_FILE, 8, "copy"},
    {ICON_FILE, 9, "disksize"},
    {ICON_FILE, 10, "diskfree"},
    {ICON_FILE, 11, "open"},
    {ICON_FILE, 12, "close"},
    {ICON_FILE, 13, "read"},
    {ICON_FILE, 14, "write"},
    {ICON_FILE, 15, "seek"},
    {ICON_FILE, 16, "tell"},
    {ICON_SYSTEM, 1, "wait"},
    {ICON_SYSTEM, 2, "log"},
    {ICON_SYSTEM, 3, "killnode"},
};

// The position is the bit number: swapout is bit 0, packed bit 7. Entries must be lower case,
// since the word from the source is lowered and then compared exactly.
constexpr std::array<std::string_view, 8> OPTION_NAMES = {
    "swapout",       "pause",      "waitkey",     "abortable",
    "casesensitive", "capitalise", "clearscreen", "packed"};

// The position is the colour number in an attribute byte. The first eight can be backgrounds as
// well, which have three bits; the bit above those is blink.
constexpr std::array<std::string_view, 16> COLOUR_NAMES = {
    "black",    "blue",         "green",    "cyan",      "red",        "magenta",
    "brown",    "lightgray",    "darkgray", "lightblue", "lightgreen", "lightcyan",
    "lightred", "lightmagenta", "yellow",   "white"};

// Light grey on black, in force until the first colour markup of a literal.
constexpr uint8_t DEFAULT_ATTRIBUTE = 0x07;

enum class Kind { Type, Subtype, Byte, Word, Str, Body, Separator, Options };

struct FieldDef {
    std::string_view name;
    Kind kind;
    // For strings and the body this is the place of the length byte; the characters follow it.
    size_t offset;
    size_t capacity;
};

constexpr FieldDef FIELDS[] = {
    {"type", Kind::Type, off::TYPE, 0},
    {"text", Kind::Str, off::TEXT, ICON_TEXT_CAPACITY},
    {"foreColorText", Kind::Str, off::FORE_COLOR_TEXT, ICON_COLOR_TEXT_CAPACITY},
    {"backColorText", Kind::Str, off::BACK_COLOR_TEXT, ICON_COLOR_TEXT_CAPACITY},
    {"foreColor", Kind::Byte, off::FORE_COLOR, 0},
    {"backColor", Kind::Byte, off::BACK_COLOR, 0},
    {"maxLength", Kind::Byte, off::MAX_LENGTH, 0},
    {"compareKind", Kind::Byte, off::MAX_LENGTH, 0},
    {"requiredLevel", Kind::Word, off::REQUIRED_LEVEL, 0},
    {"body", Kind::Body, off::BODY, ICON_BODY_CAPACITY},
    {"subtype", Kind::Subtype, off::SUBTYPE, 0},
    {"nextKey", Kind::Str, off::NEXT_KEY, ICON_KEY_CAPACITY},
    {"prevKey", Kind::Str, off::PREV_KEY, ICON_KEY_CAPACITY},
    {"echoMask", Kind::Str, off::ECHO_MASK, ICON_KEY_CAPACITY},
    {"separator", Kind::Separator, off::SEPARATOR, 0},
    {"varName", Kind::Str, off::VAR_NAME, ICON_VAR_NAME_CAPACITY},
    {"next", Kind::Word, off::NEXT, 0},
    {"altNext", Kind::Byte, off::ALT_NEXT, 0},
    {"options", Kind::Options, off::OPTIONS, 0},
    {"posX", Kind::Str, off::POS_X, ICON_POS_CAPACITY},
    {"posY", Kind::Str, off::POS_Y, ICON_POS_CAPACITY},
};

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

const FieldDef* findField(std::string_view name) {
    for (const FieldDef& f : FIELDS)
        if (sameName(f.name, name)) return &f;
    return nullptr;
}

// Whether `body` holds character/attribute pairs for this type and subtype.
bool bodyIsAttributed(uint8_t type, uint8_t subtype) {
    return (type == ICON_INPUT && subtype != 4) || type == ICON_USER_DATA ||
           (type == ICON_DISPLAY && subtype == 1);
}

// Whether bytes 1..10 are read as the two colour texts.
bool usesColourTexts(uint8_t type, uint8_t subtype) {
    return (type == ICON_INPUT && subtype != 4) || type == ICON_USER_DATA ||
           (type == ICON_DISPLAY && subtype == 3);
}

std::string toLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// ---- Tokens -------------------------------------------------------------

struct Token {
    enum Kind { Word, Number, String } kind = Word;
    std::string text; // a word, the digits, or a string's source between the quotes
    int64_t number = 0;
};

struct SourceLine {
    int line = 0;
    std::string key; // "icon", "raw", or a field name
    std::vector<Token> values;
};

struct Block {
    int line = 0;
    // As written; compileModuleSource checks that the numbers run 1, 2, 3.
    int64_t number = 0;
    std::vector<Token> header; // type and subtype
    std::vector<SourceLine> lines;
};

// Works line by line: nextLine loads line_, and the token methods advance col_ within it. No token
// or field spans two lines. Whether field names, types and values make sense is left to
// IconCompiler.
class Parser {
  public:
    Parser(std::string_view source, const std::string& file) : src_(source), file_(file) {}

    // Each "icon" line opens a Block and later lines are added to the last one, so a field needs
    // an icon line before it. The keywords "icon" and "raw" are matched in lower case only, while
    // field names are compared later without regard to case.
    std::vector<Block> parse() {
        std::vector<Block> blocks;
        while (pos_ < src_.size() || !lineDone_) {
            if (!nextLine()) break;
            skipBlanks();
            if (atLineEnd()) continue;
            std::string key = word();
            if (key.empty()) fail("a field name or \"icon\" is expected here");
            if (key == "icon") {
                Block b;
                b.line = lineNo_;
                skipBlanks();
                Token n = value();
                if (n.kind != Token::Number) fail("\"icon\" must be followed by its number");
                b.number = n.number;
                // Blanks are skipped before each end test, so trailing blanks or a # comment end
                // the list.
                while (skipBlanks(), !atLineEnd())
                    b.header.push_back(value());
                if (b.header.size() > 2)
                    fail("an icon line holds its number, a type and a subtype, nothing more");
                blocks.push_back(std::move(b));
                continue;
            }
            if (blocks.empty()) fail("\"" + key + "\" before the first \"icon\" line");
            SourceLine l;
            l.line = lineNo_;
            l.key = key;
            skipBlanks();
            // The offset goes in as the first value and the bytes follow: "raw 12 = 0A FF" gives
            // 12, 0A, FF. IconCompiler::raw counts on that order.
            if (key == "raw") {
                Token at = value();
                if (at.kind != Token::Number) fail("\"raw\" must be followed by an offset");
                l.values.push_back(at);
                skipBlanks();
            }
            if (!expect('=')) fail("\"=\" is expected after \"" + key + "\"");
            while (skipBlanks(), !atLineEnd())
                l.values.push_back(key == "raw" ? hexWord() : value());
            blocks.back().lines.push_back(std::move(l));
        }
        return blocks;
    }

    [[noreturn]] void fail(const std::string& message) const {
        throw ModuleSourceError(file_, lineNo_, message);
    }

  private:
    // Moves to the next line; false at the end of the source.
    bool nextLine() {
        if (lineDone_) {
            if (pos_ >= src_.size()) return false;
            size_t end = src_.find('\n', pos_);
            if (end == std::string_view::npos) end = src_.size();
            line_ = src_.substr(pos_, end - pos_);
            if (!line_.empty() && line_.back() == '\r') line_.remove_suffix(1);
            pos_ = end + 1;
            ++lineNo_;
            col_ = 0;
        }
        lineDone_ = true;
        return true;
    }
    // Commas and plus signs count as blanks, so "pause, waitkey", "pause + waitkey" and "pause
    // waitkey" are the same list.
    void skipBlanks() {
        while (col_ < line_.size() && (line_[col_] == ' ' || line_[col_] == '\t' ||
                                       line_[col_] == ',' || line_[col_] == '+'))
            ++col_;
    }
    // A # starts a comment just where a token could start; inside quotes value() has already
    // passed over it, so "{#1E}" works.
    bool atLineEnd() const { return col_ >= line_.size() || line_[col_] == '#'; }
    bool expect(char c) {
        if (col_ < line_.size() && line_[col_] == c) {
            ++col_;
            return true;
        }
        return false;
    }
    static bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
    std::string word() {
        size_t start = col_;
        if (col_ < line_.size() && std::isalpha(static_cast<unsigned char>(line_[col_])))
            while (col_ < line_.size() && wordChar(line_[col_]))
                ++col_;
        return std::string(line_.substr(start, col_ - start));
    }
    // A raw byte: taken as it stands, checked when it is applied.
    Token hexWord() {
        // value() would refuse 0A and read 10 as ten, so raw bytes have a reader of their own.
        Token t;
        size_t start = col_;
        while (col_ < line_.size() && wordChar(line_[col_]))
            ++col_;
        if (col_ == start) fail(std::string("unexpected character '") + line_[col_] + "'");
        t.text = std::string(line_.substr(start, col_ - start));
        return t;
    }
    Token value() {
        Token t;
        char c = line_[col_];
        if (c == '"') {
            t.kind = Token::String;
            size_t start = ++col_;
            // A backslash takes the next character with it, so \" does not end the string. The
            // text stays undecoded, because whether "{" starts a colour depends on the icon's
            // type, which is not settled here.
            while (col_ < line_.size() && line_[col_] != '"') {
                if (line_[col_] == '\\') ++col_;
                ++col_;
            }
            if (col_ >= line_.size()) fail("the string is not closed with \"");
            t.text = std::string(line_.substr(start, col_ - start));
            ++col_;
            return t;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            t.kind = Token::Number;
            size_t start = col_;
            // Takes letters as well, so that 12ab is refused as one bad number and not split into
            // two tokens.
            while (col_ < line_.size() && wordChar(line_[col_]))
                ++col_;
            t.text = std::string(line_.substr(start, col_ - start));
            std::string digits = toLower(t.text);
            int base = 10;
            size_t i = 0;
            if (digits.size() > 2 && digits[0] == '0' && digits[1] == 'x') {
                base = 16;
                i = 2;
            }
            int64_t v = 0;
            for (; i < digits.size(); ++i) {
                int d = std::isdigit(static_cast<unsigned char>(digits[i])) ? digits[i] - '0'
                        : (base == 16 && digits[i] >= 'a' && digits[i] <= 'f')
                            ? digits[i] - 'a' + 10
                            : -1;
                if (d < 0) fail("\"" + t.text + "\" is not a number");
                v = v * base + d;
                // Tested after each digit: v fits in 32 bits before the next step, so v * base + d
                // stays far inside int64_t.
                if (v > 0xFFFFFFFF) fail("the number " + t.text + " is too large");
            }
            t.number = v;
            return t;
        }
        t.text = word();
        if (t.text.empty()) fail(std::string("unexpected character '") + c + "'");
        return t;
    }

    std::string_view src_;
    const std::string& file_;
    size_t pos_ = 0;
    std::string_view line_;
    size_t col_ = 0;
    int lineNo_ = 0;
    bool lineDone_ = true;
};

// ---- String literals ----------------------------------------------------

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<uint8_t> cp437FromUnicode(char32_t cp) {
    if (cp < 0x80) return static_cast<uint8_t>(cp);
    for (int b = 128; b < 256; ++b)
        if (cp437ToUnicode(static_cast<uint8_t>(b)) == cp) return static_cast<uint8_t>(b);
    if (cp == U'\u2302') return 127;
    return std::nullopt;
}

// limit is 16 for a foreground and 8 for a background: "yellow" is 14 with the first and unknown
// with the second. Numbers of one or two digits work too, and the size test comes before stoi so
// that it cannot overflow.
std::optional<uint8_t> colourByName(std::string_view name, int limit) {
    std::string n = toLower(name);
    if (n == "lightgrey") n = "lightgray";
    if (n == "darkgrey") n = "darkgray";
    for (int i = 0; i < limit; ++i)
        if (COLOUR_NAMES[i] == n) return static_cast<uint8_t>(i);
    if (!n.empty() &&
        std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        n.size() <= 2) {
        int v = std::stoi(n);
        if (v < limit) return static_cast<uint8_t>(v);
    }
    return std::nullopt;
}

// "{yellow}", "{yellow/blue}", "{blink white/red}", "{#1E}".
std::optional<uint8_t> parseMarkup(std::string_view spec) {
    // Outer spaces are dropped, but none may stand around the slash. "{blink white/red}" gives
    // 0x80 | 0x0F | 0x40 = 0xCF and "{yellow/blue}" gives 0x1E.
    std::string s = toLower(spec);
    while (!s.empty() && s.front() == ' ')
        s.erase(0, 1);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    if (s.size() == 3 && s[0] == '#') {
        int hi = hexValue(s[1]), lo = hexValue(s[2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        return static_cast<uint8_t>(hi * 16 + lo);
    }
    uint8_t attr = 0;
    if (s.rfind("blink ", 0) == 0) {
        attr = 0x80;
        s.erase(0, 6);
    }
    size_t slash = s.find('/');
    std::optional<uint8_t> fg = colourByName(s.substr(0, slash), 16);
    if (!fg) return std::nullopt;
    attr = static_cast<uint8_t>(attr | *fg);
    if (slash != std::string::npos) {
        std::optional<uint8_t> bg = colourByName(s.substr(slash + 1), 8);
        if (!bg) return std::nullopt;
        attr = static_cast<uint8_t>(attr | (*bg << 4));
    }
    return attr;
}

// Bytes of a string literal; with `attributed`, character/attribute pairs,
// the attribute set by the colour markup.
std::string decodeLiteral(const Parser& p, std::string_view raw, bool attributed) {
    std::string out;
    uint8_t attr = DEFAULT_ATTRIBUTE;
    // In an attributed body each character is followed by its colour: A{yellow}B becomes A, 07, B,
    // 0E. Markup itself adds no bytes.
    auto emit = [&](uint8_t b) {
        out += static_cast<char>(b);
        if (attributed) out += static_cast<char>(attr);
    };
    for (size_t i = 0; i < raw.size();) {
        unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c == '\\') {
            if (i + 1 >= raw.size()) p.fail("a \"\\\" ends the string");
            char e = raw[i + 1];
            i += 2;
            switch (e) {
            case 'e': emit(27); break;
            case 'r': emit(13); break;
            case 'n': emit(10); break;
            case 't': emit(9); break;
            case '0': emit(0); break;
            case '\\':
            case '"':
            case '{':
            case '}': emit(static_cast<uint8_t>(e)); break;
            case 'x': {
                int hi = i < raw.size() ? hexValue(raw[i]) : -1;
                int lo = i + 1 < raw.size() ? hexValue(raw[i + 1]) : -1;
                if (hi < 0 || lo < 0) p.fail("\"\\x\" must be followed by two hex digits");
                emit(static_cast<uint8_t>(hi * 16 + lo));
                i += 2;
                break;
            }
            default: p.fail(std::string("unknown escape \"\\") + e + "\"");
            }
            continue;
        }
        // In plain strings "{" is an ordinary character. The chosen colour holds until the next
        // markup or the end of the literal.
        if (attributed && c == '{') {
            size_t close = raw.find('}', i);
            if (close == std::string_view::npos) p.fail("a colour \"{\" is not closed with \"}\"");
            std::string_view spec = raw.substr(i + 1, close - i - 1);
            std::optional<uint8_t> a = parseMarkup(spec);
            if (!a) p.fail("unknown colour \"{" + std::string(spec) + "}\"");
            attr = *a;
            i = close + 1;
            continue;
        }
        if (c < 0x80) {
            if (c < 32) p.fail("a control character in a string; write it as an escape");
            emit(c);
            ++i;
            continue;
        }
        // One UTF-8 character: a glyph of the PC character set.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
        if (extra < 0) p.fail("the string is not valid UTF-8");
        // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for two, three
        // or four bytes. For C3 A9 this gives 3, then 3 << 6 | 0x29 = 0xE9, é, which is 130 in
        // code page 437.
        char32_t cp = c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= raw.size()) p.fail("the string is not valid UTF-8");
            unsigned char cc = static_cast<unsigned char>(raw[i + k]);
            if ((cc & 0xC0) != 0x80) p.fail("the string is not valid UTF-8");
            cp = (cp << 6) | (cc & 0x3F);
        }
        std::optional<uint8_t> b = cp437FromUnicode(cp);
        if (!b) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
            p.fail(std::string("the character ") + buf + " is not in the PC character set");
        }
        emit(*b);
        i += extra + 1;
    }
    return out;
}

void appendEscaped(std::string& out, uint8_t b, bool attributed) {
    switch (b) {
    case 27: out += "\\e"; return;
    case 13: out += "\\r"; return;
    case 10: out += "\\n"; return;
    case 9: out += "\\t"; return;
    case 0: out += "\\0"; return;
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    default: break;
    }
    // Braces mean markup in attributed text alone, so plain strings keep them as they are.
    if (attributed && (b == '{' || b == '}')) {
        out += '\\';
        out += static_cast<char>(b);
        return;
    }
    // 127 is a control character in ASCII and 255 a no-break space in code page 437, hard to tell
    // from a blank; both are written as numbers.
    if (b < 32 || b == 127 || b == 255) {
        static const char* HEX = "0123456789ABCDEF";
        out += "\\x";
        out += HEX[b >> 4];
        out += HEX[b & 15];
        return;
    }
    if (b < 128) {
        out += static_cast<char>(b);
        return;
    }
    appendUtf8(out, cp437ToUnicode(b));
}

std::string quotePlain(std::string_view bytes) {
    std::string out = "\"";
    for (char c : bytes)
        appendEscaped(out, static_cast<uint8_t>(c), false);
    return out + "\"";
}

std::string quoteAttributed(std::string_view pairs) {
    std::string out = "\"";
    // Matches no attribute byte, so the first pair always writes its markup, even for the default
    // colour. After that markup appears on a change: A 0E, B 0E, C 07 gives
    // {yellow}AB{lightgray}C.
    int current = -1;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
        uint8_t attr = static_cast<uint8_t>(pairs[i + 1]);
        if (attr != current) {
            out += attributeMarkup(attr);
            current = attr;
        }
        appendEscaped(out, static_cast<uint8_t>(pairs[i]), true);
    }
    return out + "\"";
}

// ---- Compiling one icon -------------------------------------------------

struct IconImage {
    std::array<uint8_t, ICON_RECORD_SIZE> bytes{};
    // Bytes that go into the module; below 291 for a shortened last icon.
    size_t length = ICON_RECORD_SIZE;
};

std::optional<uint8_t> typeByName(const Token& t) {
    // Numbers are taken up to 255 even without a name, so iconHeader can print an unknown type as
    // a number and have it compile again.
    if (t.kind == Token::Number) {
        if (t.number > 255) return std::nullopt;
        return static_cast<uint8_t>(t.number);
    }
    for (size_t i = 0; i < TYPE_NAMES.size(); ++i)
        if (sameName(TYPE_NAMES[i], t.text)) return static_cast<uint8_t>(i);
    return std::nullopt;
}

std::optional<uint8_t> subtypeByName(uint8_t type, const Token& t) {
    if (t.kind == Token::Number) {
        if (t.number > 255) return std::nullopt;
        return static_cast<uint8_t>(t.number);
    }
    for (const SubtypeName& s : SUBTYPE_NAMES)
        if (s.type == type && sameName(s.name, t.text)) return s.subtype;
    return std::nullopt;
}

// Builds the record of one block at a time. The Parser it is given serves for fail() alone; the
// line to blame is set in line_, a variable of compileBlocks, before the steps that can fail.
class IconCompiler {
  public:
    IconCompiler(Parser& parser, int& line) : p_(parser), line_(line) {}

    IconImage compile(const Block& b) {
        IconImage img;
        // Type and subtype first: they decide how `body` is read.
        uint8_t type = 0, subtype = 0;
        line_ = b.line;
        if (!b.header.empty()) type = needType(b.header[0]);
        // A type line overrides the header, and of several the last one counts. They are read
        // before any subtype, because a subtype name is looked up under the final type.
        for (const SourceLine& l : b.lines)
            if (sameName(l.key, "type")) type = (line_ = l.line, needType(one(l)));
        line_ = b.line;
        if (b.header.size() > 1) subtype = needSubtype(type, b.header[1]);
        for (const SourceLine& l : b.lines)
            if (sameName(l.key, "subtype")) subtype = (line_ = l.line, needSubtype(type, one(l)));
        img.bytes[off::TYPE] = type;
        img.bytes[off::SUBTYPE] = subtype;
        const bool attributed = bodyIsAttributed(type, subtype);
        bool haveLength = false;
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
                    p_.fail("length must be a number from 1 to 291");
                img.length = static_cast<size_t>(t.number);
                haveLength = true;
                continue;
            }
            const FieldDef* f = findField(l.key);
            if (!f) p_.fail("unknown field \"" + l.key + "\"");
            apply(*f, l, img, type, attributed);
        }
        (void)haveLength;
        return img;
    }

  private:
    const Token& one(const SourceLine& l) {
        if (l.values.size() != 1) p_.fail(l.key + " takes one value");
        return l.values[0];
    }
    uint8_t needType(const Token& t) {
        std::optional<uint8_t> v = typeByName(t);
        if (!v) p_.fail("unknown icon type \"" + t.text + "\"");
        return *v;
    }
    uint8_t needSubtype(uint8_t type, const Token& t) {
        std::optional<uint8_t> v = subtypeByName(type, t);
        if (!v)
            p_.fail("unknown subtype \"" + t.text + "\" for an icon of type " +
                    std::string(iconTypeName(type).empty() ? std::to_string(type)
                                                           : std::string(iconTypeName(type))));
        return *v;
    }
    // For foreColor and backColor a colour name works as well, so "foreColor = yellow" stores 14.
    // Negative numbers cannot occur, as the parser has no minus sign, so just the upper limit is
    // tested.
    int64_t number(const SourceLine& l, int64_t max) {
        const Token& t = one(l);
        if (t.kind != Token::Number) {
            if (std::optional<uint8_t> c = colourByName(t.text, 16);
                c && (sameName(l.key, "foreColor") || sameName(l.key, "backColor")))
                return *c;
            p_.fail(l.key + " takes a number");
        }
        if (t.number > max)
            p_.fail(l.key + " is at most " + std::to_string(max) + ", not " + t.text);
        return t.number;
    }
    std::string literal(const SourceLine& l, bool attributed) {
        const Token& t = one(l);
        if (t.kind != Token::String) p_.fail(l.key + " takes a string in double quotes");
        return decodeLiteral(p_, t.text, attributed);
    }
    void apply(const FieldDef& f, const SourceLine& l, IconImage& img, uint8_t type,
               bool attributed) {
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
            bool attr = f.kind == Kind::Body && attributed;
            std::string s = literal(l, attr);
            // Capacity counts bytes and an attributed character takes two, so the message halves
            // both figures to speak of characters.
            if (s.size() > f.capacity)
                p_.fail(l.key + " holds at most " +
                        std::to_string(attr ? f.capacity / 2 : f.capacity) +
                        " characters, this is " + std::to_string(attr ? s.size() / 2 : s.size()));
            rec[f.offset] = static_cast<uint8_t>(s.size());
            std::copy(s.begin(), s.end(), rec.begin() + f.offset + 1);
            return;
        }
        case Kind::Separator: {
            // A number or a string of one character: 44 and "," store the same byte. The string is
            // measured after decoding, so an escape or a PC glyph counts as one.
            const Token& t = one(l);
            if (t.kind == Token::Number) {
                rec[f.offset] = static_cast<uint8_t>(number(l, 255));
                return;
            }
            std::string s = literal(l, false);
            if (s.size() != 1) p_.fail("separator is one character");
            rec[f.offset] = static_cast<uint8_t>(s[0]);
            return;
        }
        case Kind::Options: {
            uint8_t bits = 0;
            for (const Token& t : l.values) {
                if (t.kind == Token::Number) {
                    if (t.number > 255) p_.fail("options is at most 255");
                    bits = static_cast<uint8_t>(bits | t.number);
                    continue;
                }
                std::string w = toLower(t.text);
                int bit = -1;
                for (size_t i = 0; i < OPTION_NAMES.size(); ++i)
                    if (OPTION_NAMES[i] == w) bit = static_cast<int>(i);
                if (w == "capitalize") bit = 5;
                // bit0 to bit7 work for any icon; optionsText writes them for file icons. The size
                // test comes first and keeps w[3] in range.
                if (w.size() == 4 && w.rfind("bit", 0) == 0 && w[3] >= '0' && w[3] <= '7')
                    bit = w[3] - '0';
                // Has to come before the test below, since "none" leaves bit at -1.
                if (w == "none") continue;
                if (bit < 0) p_.fail("unknown option \"" + t.text + "\"");
                bits = static_cast<uint8_t>(bits | (1u << bit));
            }
            (void)type;
            // Replaces the byte, so a second options line does not add to the first.
            rec[f.offset] = bits;
            return;
        }
        }
    }
    void raw(const SourceLine& l, IconImage& img) {
        int64_t at = l.values[0].number;
        size_t count = l.values.size() - 1;
        if (count == 0) p_.fail("raw needs at least one byte");
        // Offset 290 takes one byte, 290 + 1 = 291; two would give 292 and fail. The sum is
        // 64-bit, so a large offset cannot wrap past the test.
        if (at + static_cast<int64_t>(count) > static_cast<int64_t>(ICON_RECORD_SIZE))
            p_.fail("raw bytes reach past the end of the 291-byte record");
        for (size_t i = 1; i < l.values.size(); ++i) {
            const Token& t = l.values[i];
            // Bytes are two hex digits each ("0A", "FF", "00").
            int hi = t.text.size() == 2 ? hexValue(t.text[0]) : -1;
            int lo = t.text.size() == 2 ? hexValue(t.text[1]) : -1;
            if (hi < 0 || lo < 0)
                p_.fail("raw bytes are written as two hex digits, not \"" + t.text + "\"");
            img.bytes[static_cast<size_t>(at) + i - 1] = static_cast<uint8_t>(hi * 16 + lo);
        }
    }

    Parser& p_;
    int& line_;
};

} // namespace

// what() carries "file:line: message", while the parts stay available on their own. The base is
// built before the members, so f and m are still whole when it reads them.
ModuleSourceError::ModuleSourceError(std::string f, int l, std::string m)
    : std::runtime_error(f + ":" + std::to_string(l) + ": " + m), file(std::move(f)), line(l),
      message(std::move(m)) {}

std::string_view iconTypeName(uint8_t type) {
    return type < TYPE_NAMES.size() ? TYPE_NAMES[type] : std::string_view();
}

std::string_view subtypeName(uint8_t type, uint8_t subtype) {
    for (const SubtypeName& s : SUBTYPE_NAMES)
        if (s.type == type && s.subtype == subtype) return s.name;
    return {};
}

// Writes what parseMarkup reads: 0x1E is {yellow/blue}, 0xCF is {blink white/red}. A black
// background is left out, as parseMarkup takes a missing one for 0.
std::string attributeMarkup(uint8_t attr) {
    std::string out = "{";
    if (attr & 0x80) out += "blink ";
    out += COLOUR_NAMES[attr & 15];
    if ((attr >> 4) & 7) {
        out += '/';
        out += COLOUR_NAMES[(attr >> 4) & 7];
    }
    return out + "}";
}

namespace {

// Compiles blocks, failing at the line being applied.
std::vector<IconImage> compileBlocks(const std::vector<Block>& blocks, std::string_view source,
                                     const std::string& file) {
    std::vector<IconImage> out;
    // Shared with IconCompiler by reference, so that after a throw it still holds the line being
    // applied. The error is rebuilt from its message alone, since what() already has a file and
    // line in front.
    int line = 0;
    Parser reporter(source, file);
    try {
        IconCompiler c(reporter, line);
        for (const Block& b : blocks)
            out.push_back(c.compile(b));
    } catch (const ModuleSourceError& e) {
        // The reporter knows no line of its own: put the applied one in.
        throw ModuleSourceError(file, line, e.message);
    }
    return out;
}

} // namespace

CompiledModule compileModuleSource(std::string_view source, const std::string& fileName) {
    Parser parser(source, fileName);
    std::vector<Block> blocks = parser.parse();
    // Icons must come as 1, 2, 3 in the order of their records, because the number itself is not
    // stored and next refers to the position.
    for (size_t i = 0; i < blocks.size(); ++i) {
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
    std::vector<IconImage> images = compileBlocks(blocks, source, fileName);
    CompiledModule m;
    m.iconCount = static_cast<int>(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const IconImage& img = images[i];
        // Records are found at multiples of 291 bytes, so a short one in the middle would shift
        // those that follow. A different length can come from a length line alone, so the search
        // below finds one.
        if (img.length != ICON_RECORD_SIZE && i + 1 != images.size()) {
            for (const SourceLine& l : blocks[i].lines)
                if (sameName(l.key, "length"))
                    throw ModuleSourceError(fileName, l.line,
                                            "only the last icon may be shorter than a record");
        }
        m.bytes.insert(m.bytes.end(), img.bytes.begin(), img.bytes.begin() + img.length);
        // References to icons that are not there.
        uint16_t next = codec::getU16(img.bytes, off::NEXT);
        // Points at the last line that names the field, or at the icon line when it was set in
        // another way, such as raw.
        auto warn = [&](const char* field, int target) {
            int line = blocks[i].line;
            for (const SourceLine& l : blocks[i].lines)
                if (sameName(l.key, field)) line = l.line;
            m.warnings.push_back(fileName + ":" + std::to_string(line) + ": " + field +
                                 " names icon " + std::to_string(target) + ", but the module has " +
                                 std::to_string(images.size()) + " icons");
        };
        // Warnings do not stop the compile. In a module of 5 icons a next of 6 is reported; 5
        // passes, and so does 0.
        if (next > images.size()) warn("next", next);
        if (img.bytes[off::TYPE] == ICON_BRANCH && img.bytes[off::SUBTYPE] == 2 &&
            img.bytes[off::ALT_NEXT] > images.size())
            warn("altNext", img.bytes[off::ALT_NEXT]);
    }
    return m;
}

namespace {

// 0x06 is "pause waitkey", or "bit1 bit2" for a file icon; IconCompiler::apply reads both forms
// back.
std::string optionsText(uint8_t type, uint8_t bits) {
    std::string out;
    for (int i = 0; i < 8; ++i) {
        if (!(bits & (1u << i))) continue;
        if (!out.empty()) out += ' ';
        // The file icon gives the bits meanings of its own.
        out += type == ICON_FILE ? "bit" + std::to_string(i) : std::string(OPTION_NAMES[i]);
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

std::string hexByte(uint8_t b) {
    static const char* HEX = "0123456789ABCDEF";
    return std::string{HEX[b >> 4], HEX[b & 15]};
}

// The fields of one record that its type reads, and whatever else is set.
std::string iconFields(const IconRecord& r) {
    // Zero and empty values are left out, since a new image is zero there anyway; next is printed
    // even when it is 0. The order of these lines does not matter to the compiler as long as no
    // two of them set the same byte.
    std::string out;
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
        bool compare = r.type == ICON_BRANCH && r.subtype == 2;
        field(out, compare ? "compareKind" : "maxLength", std::to_string(r.maxLength));
    }
    if (r.requiredLevel) field(out, "requiredLevel", std::to_string(r.requiredLevel));
    if (!r.body.empty()) {
        bool attributed = bodyIsAttributed(r.type, r.subtype);
        std::string_view pairs(r.body);
        // An odd last byte has no partner and cannot be written as a pair. A body of 5 bytes
        // prints 2 characters, and the raw lines put back the length byte and, unless it is 0, the
        // fifth byte.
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
    field(out, "next", std::to_string(r.next));
    return out;
}

std::string iconHeader(int n, const IconRecord& r) {
    std::string out = "icon " + std::to_string(n) + " ";
    std::string_view t = iconTypeName(r.type);
    out += t.empty() ? std::to_string(r.type) : std::string(t);
    std::string_view s = subtypeName(r.type, r.subtype);
    // Subtype 0 is what the compiler assumes without a subtype, so a module jump prints as
    // "module" alone. An unnamed subtype appears as its number unless it is 0.
    if (!s.empty() && !(r.type == ICON_MODULE && r.subtype == 0))
        out += " " + std::string(s);
    else if (r.subtype != 0)
        out += " " + std::to_string(r.subtype);
    return out + "\n";
}

} // namespace

// Each record is handled by itself: its fields become text, that text is compiled, and the result
// is compared with the record. A value the field lines cannot express exactly shows up as raw
// bytes.
std::string decompileModule(std::span<const uint8_t> bytes) {
    std::string out;
    // Rounds up: 600 bytes make (600 + 290) / 291 = 3 records, the last with 600 - 582 = 18 bytes
    // and a length line of 18.
    size_t count = (bytes.size() + ICON_RECORD_SIZE - 1) / ICON_RECORD_SIZE;
    if (count == 0) return out;
    for (size_t i = 0; i < count; ++i) {
        size_t start = i * ICON_RECORD_SIZE;
        size_t length = std::min(ICON_RECORD_SIZE, bytes.size() - start);
        std::array<uint8_t, ICON_RECORD_SIZE> actual{};
        std::copy_n(bytes.begin() + start, length, actual.begin());
        IconRecord r = decodeIconRecord(actual);
        std::string text = iconHeader(static_cast<int>(i + 1), r) + iconFields(r);

        // Whatever the fields above do not reproduce is written byte by byte.
        Parser parser(text, "(decompiled)");
        std::vector<Block> blocks = parser.parse();
        // One block goes in, so the result has one image. The icon number may be anything here, as
        // the 1, 2, 3 check is in compileModuleSource.
        IconImage candidate = compileBlocks(blocks, text, "(decompiled)").at(0);
        std::string rawLines;
        // Stops at length: the padding of a short record is not part of the module and needs no
        // raw line.
        for (size_t at = 0; at < length;) {
            if (candidate.bytes[at] == actual[at]) {
                ++at;
                continue;
            }
            // A run of differing bytes, bridging short equal gaps.
            size_t end = at + 1, last = at;
            // A line covers at most 16 bytes. Differences at 10 and 14 share one, with the 3 equal
            // bytes between them written along; with the next difference at 15 the gap is 4 and a
            // new line starts.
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
        if (length != ICON_RECORD_SIZE) out += "  length = " + std::to_string(length) + "\n";
    }
    return out;
}

} // namespace zk
