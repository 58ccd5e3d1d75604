/*
 * Splits module source into blocks, one line at a time. lex() takes each line's first word: "icon"
 * opens a block, and anything else becomes a field line of the block opened last. nextLine() sets
 * line_ and resets col_, and the small readers each move col_ past what they take. Tokens are only
 * split here: whether a field exists or a value suits it is decided by the compiler, and string
 * escapes stay undecoded.
 */
#include "tools/zkdesign/source_lexer.h"

#include <cctype>

#include "tools/zkdesign/module_source.h"
#include "tools/zkdesign/source_names.h"

namespace zk::source {

namespace {

class Lexer {
  public:
    Lexer(std::string_view source, const std::string& file) : src_(source), file_(file) {}

    std::vector<Block> lex() {
        std::vector<Block> blocks;
        while (nextLine()) {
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
                // Blanks are skipped before each end test, so trailing blanks or a comment do not
                // start another token.
                while (skipBlanks(), !atLineEnd())
                    b.header.push_back(value());
                if (b.header.size() > 2)
                    fail("an icon line holds its number, a type and a subtype, nothing more");
                blocks.push_back(std::move(b));
                continue;
            }
            // Also ensures that blocks.back() below has a block to refer to.
            if (blocks.empty()) fail("\"" + key + "\" before the first \"icon\" line");
            SourceLine l;
            l.line = lineNo_;
            l.key = key;
            skipBlanks();
            if (key == "raw") {
                Token at = value();
                if (at.kind != Token::Number) fail("\"raw\" must be followed by an offset");
                // The offset becomes values[0] and the bytes follow it, the order the compiler's
                // raw() depends on.
                l.values.push_back(at);
                skipBlanks();
            }
            if (!expect('=')) fail("\"=\" is expected after \"" + key + "\"");
            // Raw bytes need their own reader: value() would refuse "0A" as a bad number and read
            // "10" as decimal ten. The list may stay empty; the compiler decides whether that is
            // allowed.
            while (skipBlanks(), !atLineEnd())
                l.values.push_back(key == "raw" ? hexWord() : value());
            blocks.back().lines.push_back(std::move(l));
        }
        return blocks;
    }

  private:
    [[noreturn]] void fail(const std::string& message) const {
        throw ModuleSourceError(file_, lineNo_, message);
    }
    // Moves to the next line; false at the end of the source.
    bool nextLine() {
        if (pos_ >= src_.size()) return false;
        size_t end = src_.find('\n', pos_);
        if (end == std::string_view::npos) end = src_.size();
        line_ = src_.substr(pos_, end - pos_);
        if (!line_.empty() && line_.back() == '\r') line_.remove_suffix(1);
        // Steps over the newline, so a final newline adds no extra empty line. Without one, pos_
        // ends past the source and the next call returns false.
        pos_ = end + 1;
        ++lineNo_;
        col_ = 0;
        return true;
    }
    // Commas and plus signs count as blanks, so "pause, packed" and "pause + packed" read like
    // "pause packed".
    void skipBlanks() {
        while (col_ < line_.size() && (line_[col_] == ' ' || line_[col_] == '\t' ||
                                       line_[col_] == ',' || line_[col_] == '+'))
            ++col_;
    }
    // '#' begins a comment only between tokens; inside quotes it is consumed by value() and never
    // tested here.
    bool atLineEnd() const { return col_ >= line_.size() || line_[col_] == '#'; }
    bool expect(char c) {
        if (col_ < line_.size() && line_[col_] == c) {
            ++col_;
            return true;
        }
        return false;
    }
    // The cast matters: isalnum is undefined for negative char values, which bytes above 127 can
    // be.
    static bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
    // Must start with a letter; otherwise it returns an empty string without moving, and the
    // callers report that as an error.
    std::string word() {
        size_t start = col_;
        if (col_ < line_.size() && std::isalpha(static_cast<unsigned char>(line_[col_])))
            while (col_ < line_.size() && wordChar(line_[col_]))
                ++col_;
        return std::string(line_.substr(start, col_ - start));
    }
    // A raw byte: taken as it stands, checked when it is applied.
    Token hexWord() {
        Token t;
        t.column = static_cast<int>(col_) + 1;
        size_t start = col_;
        while (col_ < line_.size() && wordChar(line_[col_]))
            ++col_;
        if (col_ == start) fail(std::string("unexpected character '") + line_[col_] + "'");
        t.text = std::string(line_.substr(start, col_ - start));
        return t;
    }
    Token value() {
        Token t;
        t.column = static_cast<int>(col_) + 1;
        // Nothing left ("icon" alone): an empty word, which the caller refuses
        // with its own message.
        if (col_ >= line_.size()) return t;
        char c = line_[col_];
        if (c == '"') {
            t.kind = Token::String;
            size_t start = ++col_;
            // Column of the first character after the quote, counted from 1, to which the compiler
            // adds its error offsets.
            t.column = static_cast<int>(start) + 1;
            while (col_ < line_.size() && line_[col_] != '"') {
                // Skips the character after a backslash, so \" does not end the string. A
                // backslash at the very end pushes col_ past the line, which the check below
                // catches.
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
            // Takes the whole run of word characters, so "12ab" is refused as one bad number and
            // not split in two.
            while (col_ < line_.size() && wordChar(line_[col_]))
                ++col_;
            t.text = std::string(line_.substr(start, col_ - start));
            std::string digits = toLower(t.text);
            int base = 10;
            size_t i = 0;
            // "0x1F" gives 1 * 16 + 15 = 31. A bare "0x" is too short for the prefix and fails as
            // a decimal at the x.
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
                // Tested after each digit, so v is below 2^32 before the next multiplication and
                // cannot overflow 64 bits.
                if (v > 0xFFFFFFFF) fail("the number " + t.text + " is too large");
            }
            t.number = v;
            return t;
        }
        t.text = word();
        if (t.text.empty()) fail(std::string("unexpected character '") + c + "'");
        return t;
    }

    // line_ is a view into src_, so the source must outlive the lexer. Tokens hold copies, so the
    // returned blocks do not depend on it.
    std::string_view src_;
    const std::string& file_;
    size_t pos_ = 0;
    std::string_view line_;
    size_t col_ = 0;
    int lineNo_ = 0;
};

} // namespace

std::vector<Block> lexModuleSource(std::string_view source, const std::string& fileName) {
    return Lexer(source, fileName).lex();
}

} // namespace zk::source
