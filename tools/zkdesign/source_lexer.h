#pragma once

// Splits a module source into icon blocks of `field = value` lines, each
// value a word, a number or a string as written between its quotes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zk::source {

struct Token {
    enum Kind { Word, Number, String } kind = Word;
    std::string text; // a word, the digits, or a string's source between the quotes
    int64_t number = 0;
    int column = 0; // where text starts on its line, from 1
};

struct SourceLine {
    int line = 0;
    std::string key; // "raw", "length", or a field name
    std::vector<Token> values;
};

struct Block {
    int line = 0;
    int64_t number = 0;
    std::vector<Token> header; // type and subtype
    std::vector<SourceLine> lines;
};

// Throws ModuleSourceError at the line of the fault.
std::vector<Block> lexModuleSource(std::string_view source, const std::string& fileName);

} // namespace zk::source
