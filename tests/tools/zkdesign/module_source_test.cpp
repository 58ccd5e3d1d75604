#include "tools/zkdesign/module_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace zk::test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty, so a module the build did not produce shows up
// below as a mismatch and not as a crash.
std::vector<uint8_t> readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string readText(const fs::path& p) {
    auto b = readBytes(p);
    return std::string(b.begin(), b.end());
}

fs::path fixtureDir() {
    return ZK_ENGINE_FIXTURES;
}
fs::path fixtureSourceDir() {
    return ZK_ENGINE_FIXTURE_SOURCES;
}

// Goes from bytes to source and back to bytes. A source the compiler rejects throws out of here
// and fails the calling test.
std::vector<uint8_t> roundTrip(const std::vector<uint8_t>& bytes) {
    return compileModuleSource(decompileModule(bytes), "(round trip)").bytes;
}

TEST(ModuleSource, EveryFixtureDecompilesBackToItsBytes) {
    int seen = 0;
    for (const auto& e : fs::directory_iterator(fixtureSourceDir())) {
        if (e.path().extension() != ".zks") continue;
        ++seen;
        std::vector<uint8_t> module = compileModuleSource(readText(e.path()), e.path()).bytes;
        EXPECT_EQ(roundTrip(module), module) << e.path();
        // The build's copy is the same module.
        EXPECT_EQ(readBytes(fixtureDir() / (e.path().stem().string() + ".ZKM")), module)
            << e.path();
    }
    // Without this, a directory with no .zks files would pass with nothing compared.
    EXPECT_GT(seen, 0);
}

TEST(ModuleSource, ArbitraryBytesComeBackExactly) {
    // The seed is fixed, so each run tries the same bytes and a failing round number can be
    // reproduced.
    std::mt19937 rng(42);
    for (int round = 0; round < 60; ++round) {
        // The length need not be a multiple of the record size, so this also covers a short last
        // record, which the source has to describe for the bytes to come back.
        std::vector<uint8_t> bytes(rng() % (ICON_RECORD_SIZE * 6));
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(rng());
        // Mostly-zero records with a few set bytes, as a designer leaves them.
        if (round % 2)
            for (size_t i = 0; i < bytes.size(); ++i)
                if (rng() % 8) bytes[i] = 0;
        EXPECT_EQ(roundTrip(bytes), bytes) << "round " << round;
    }
}

TEST(ModuleSource, FieldsCompileToTheirBytes) {
    auto m = compileModuleSource(readText(fixtureSourceDir() / "FIELDS.zks"), "FIELDS.zks");
    // Four whole records and a fifth of only 100 bytes: 4 * 291 + 100 = 1264.
    ASSERT_EQ(m.bytes.size(), ICON_RECORD_SIZE * 4 + 100);
    // Returns record n, counted from 1. The buffer starts as zeros and takes only the bytes that
    // exist: for n = 5 that is 1264 - 1164 = 100, with zeros after them. A larger n would make the
    // unsigned subtraction wrap and the copy start past the end.
    auto rec = [&](int n) {
        std::array<uint8_t, ICON_RECORD_SIZE> b{};
        std::copy_n(m.bytes.begin() + (n - 1) * ICON_RECORD_SIZE,
                    std::min<size_t>(ICON_RECORD_SIZE, m.bytes.size() - (n - 1) * ICON_RECORD_SIZE),
                    b.begin());
        return decodeIconRecord(b);
    };
    IconRecord a = rec(1);
    EXPECT_EQ(a.type, ICON_INPUT);
    EXPECT_EQ(a.subtype, 2);
    EXPECT_EQ(a.foreColorText, "^FG0");
    EXPECT_EQ(a.backColorText, "1");
    EXPECT_EQ(a.foreColor, 14);
    // The highest value of 16 bits, which shows that the level is read back unsigned and not as
    // -1.
    EXPECT_EQ(a.requiredLevel, 65535);
    // Pairs: "N" in 1Eh ... ":" in blinking light red on cyan, "{x}" literal.
    ASSERT_GE(a.body.size(), 12u);
    // In this body each glyph takes two bytes, the character and then its attribute, so offset 8
    // is the fifth glyph. Attribute BC is the blink bit 80h, background 3 (cyan) and foreground 12
    // (light red).
    EXPECT_EQ(a.body.substr(0, 2), "N\x1E");
    EXPECT_EQ(a.body.substr(8, 2), std::string(":\xBC", 2));
    EXPECT_EQ(a.body.substr(12, 2), std::string("{\xBC", 2));
    EXPECT_EQ(a.body.substr(a.body.size() - 2), std::string("\xBB\xBC", 2)); // the corner glyph
    // The length is given because the string starts with a zero byte; built from the literal alone
    // it would be empty and lose the scan code.
    EXPECT_EQ(a.nextKey, std::string("\0P", 2));
    EXPECT_EQ(a.echoMask, "\xFF");
    EXPECT_EQ(a.separator, '|');
    EXPECT_EQ(a.options, OPT_CAPITALISE | OPT_IN_PACKED | OPT_SWAP_OUT);
    // These three bytes are checked in the raw image by offset, not through a decoded field.
    // Offset 290 is the last byte of a 291-byte record.
    EXPECT_EQ(a.image[250], 1);
    EXPECT_EQ(a.image[270], 0xCD);
    EXPECT_EQ(a.image[290], 0x77);
    EXPECT_EQ(rec(2).text, "^ZZ0 = \"main\"");
    EXPECT_EQ(rec(2).compareKind(), 1);
    EXPECT_EQ(rec(3).text, "DOOR.EXE \x1B\r\n\t\x01");
    EXPECT_EQ(rec(4).subtype, 7);
    EXPECT_EQ(rec(4).body, "NEW.TXT"); // plain: a file icon's body has no colours
}

TEST(ModuleSource, ErrorsNameTheFileTheLineAndTheFault) {
    struct Case {
        const char* source;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"next = 1\n", 1, "\"next\" before the first \"icon\" line"},
        {"icon 1 stop\n\nicon 3 stop\n", 3, "icon 2 is expected here, not icon 3"},
        {"icon 1 widget\n", 1, "unknown icon type \"widget\""},
        {"icon 1 input sideways\n", 1, "unknown subtype \"sideways\" for an icon of type input"},
        {"icon 1 stop\n  colour = 3\n", 2, "unknown field \"colour\""},
        {"icon 1 stop\n  next = 70000\n", 2, "next is at most 65535, not 70000"},
        {"icon 1 stop\n  next \"3\"\n", 2, "\"=\" is expected after \"next\""},
        {"icon 1 stop\n  text = \"open\n", 2, "the string is not closed with \""},
        {"icon 1 stop\n  text = \"\\q\"\n", 2, "unknown escape \"\\q\""},
        {"icon 1 stop\n  varName = \"^ABCD\"\n", 2,
         "varName holds at most 4 characters, this is 5"},
        {"icon 1 input key\n  body = \"{mauve}x\"\n", 2, "unknown colour \"{mauve}\""},
        {"icon 1 stop\n  options = fast\n", 2, "unknown option \"fast\""},
        {"icon 1 stop\n  raw 290 = 01 02\n", 2,
         "raw bytes reach past the end of the 291-byte record"},
        {"icon 1 stop\n  raw 3 = 1\n", 2, "raw bytes are written as two hex digits, not \"1\""},
        {"icon 1 stop\n  length = 10\nicon 2 stop\n", 2,
         "only the last icon may be shorter than a record"},
        {"icon 1 stop\n  text = \"\xE2\x82\xAC\"\n", 2,
         "the character U+20AC is not in the PC character set"},
        {"icon 1 stop\n  separator = \"ab\"\n", 2, "separator is one character"},
        {"icon 1 stop\n  text = \"a\xC0\x80\"\n", 2,
         "malformed UTF-8 at column 12 (an overlong encoding)"},
        {"icon 1 stop\n  text = \"\xED\xA0\x80\"\n", 2,
         "malformed UTF-8 at column 11 (a surrogate code point)"},
        {"icon 1 stop\n  text = \"ok\x80\"\n", 2,
         "malformed UTF-8 at column 13 (a continuation byte without its lead byte)"},
        {"", 1, "the module has no icons"},
        // A line that ends where a value must follow.
        {"icon", 1, "\"icon\" must be followed by its number"},
        {"icon 1 stop\n  raw", 2, "\"raw\" must be followed by an offset"},
    };
    for (const Case& c : cases) {
        // A compile that returns is the failure here. Only ModuleSourceError is caught, so another
        // kind of exception also fails the test.
        try {
            compileModuleSource(c.source, "T.zks");
            ADD_FAILURE() << "compiled: " << c.source;
        } catch (const ModuleSourceError& e) {
            EXPECT_EQ(e.file, "T.zks");
            EXPECT_EQ(e.line, c.line) << c.source;
            EXPECT_EQ(e.message, c.message) << c.source;
            EXPECT_EQ(std::string(e.what()), "T.zks:" + std::to_string(c.line) + ": " + c.message);
        }
    }
}

TEST(ModuleSource, EveryPcGlyphIsRead) {
    // The control range's glyphs and 127 as well as 128..255.
    auto m = compileModuleSource("icon 1 display plain\n  body = \"\u2302\u263A\u2190\u2554\"\n"
                                 "  next = 0\n",
                                 "G.zks");
    IconRecord r = decodeIconRecord(
        std::span<const uint8_t, ICON_RECORD_SIZE>(m.bytes.data(), ICON_RECORD_SIZE));
    // Four glyphs become four bytes, the house 7F, the face 01, the left arrow 1B and the double
    // corner C9. 1B must come from the glyph and not be taken for an escape code.
    EXPECT_EQ(r.body, "\x7F\x01\x1B\xC9");
    EXPECT_EQ(roundTrip(m.bytes), m.bytes);
}

TEST(ModuleSource, TooManyIconsAreRefused) {
    std::string src;
    for (int i = 1; i <= 101; ++i)
        src += "icon " + std::to_string(i) + " stop\n";
    try {
        compileModuleSource(src, "BIG.zks");
        ADD_FAILURE();
    } catch (const ModuleSourceError& e) {
        EXPECT_EQ(e.line, 101);
    }
}

TEST(ModuleSource, DanglingReferencesAreWarnings) {
    auto m = compileModuleSource(
        "icon 1 branch condition\n  altNext = 7\n  next = 2\nicon 2 connector\n  next = 5\n",
        "W.zks");
    // There are three references but only two warnings: next = 2 names the last icon and is in
    // range. The bytes are still produced, so a module can be compiled while icons are missing.
    ASSERT_EQ(m.warnings.size(), 2u);
    EXPECT_EQ(m.warnings[0], "W.zks:2: altNext names icon 7, but the module has 2 icons");
    EXPECT_EQ(m.warnings[1], "W.zks:5: next names icon 5, but the module has 2 icons");
}

TEST(ModuleSource, DecompiledSourceReadsAsTheDesignerMeantIt) {
    std::string src = "icon 1 input key\n"
                      "  foreColorText = \"14\"\n"
                      "  body = \"{yellow/blue}Choice{blink white}? \"\n"
                      "  options = capitalise\n"
                      "  next = 0\n";
    std::string back = decompileModule(compileModuleSource(src, "x").bytes);
    EXPECT_EQ(back, src);
    EXPECT_EQ(attributeMarkup(0x07), "{lightgray}");
    // CE splits into the blink bit 80h, background 4 (red) and foreground 14 (yellow). Above, 07
    // has a black background, which is left unwritten.
    EXPECT_EQ(attributeMarkup(0xCE), "{blink yellow/red}");
    EXPECT_EQ(iconTypeName(ICON_USER_DATA), "userdata");
    EXPECT_EQ(subtypeName(ICON_FILE, 16), "tell");
}

} // namespace
} // namespace zk::test
