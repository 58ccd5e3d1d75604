#include "common/cp437.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

TEST(Cp437, EveryCharacterComesBackFromItsGlyph) {
    // 0 shows as a blank, so only the control code U+0000 names it.
    EXPECT_EQ(unicodeToCp437(U'\0'), 0);
    for (int b = 1; b < 256; ++b)
        EXPECT_EQ(unicodeToCp437(cp437ToUnicode(static_cast<uint8_t>(b))), b) << b;
    EXPECT_EQ(utf8ToCp437("\u2302\u263A\u2190\u00A0"), std::string("\x7F\x01\x1B\xFF"));
    // The control codes themselves stay what they are.
    EXPECT_EQ(utf8ToCp437("\r\n\x1B"), std::string("\r\n\x1B"));
    EXPECT_EQ(unicodeToCp437(U'\u20AC'), std::nullopt);
}

TEST(Cp437, MalformedUtf8IsRefused) {
    const char* const cases[] = {
        "\xC3\x27",         // a lead byte followed by no continuation
        "\xC3",             // truncated at the end
        "\xE2\x82",         // truncated three-byte sequence
        "x\x80y",           // stray continuation byte
        "\xC0\x80",         // overlong NUL
        "\xC1\xBF",         // overlong 7F
        "\xE0\x80\xAF",     // overlong "/"
        "\xF0\x82\x82\xAC", // overlong euro sign
        "\xED\xA0\x80",     // a surrogate
        "\xED\xBF\xBF",     // the last surrogate
        "\xF4\x90\x80\x80", // past U+10FFFF
        "\xF8\x88\x80\x80\x80",
        "\xFF",
    };
    for (const char* c : cases)
        EXPECT_EQ(utf8ToCp437(c), std::nullopt) << testing::PrintToString(std::string(c));
}

} // namespace
} // namespace zk
