/*
 * Checks how passwords are hashed, recognised, matched and converted from clear text. A stored
 * password is either a hash, known by its two-character marker and its shape, or clear text, and
 * passwordMatches has to take both. Matching ignores case only where the board's rule does, and
 * the hash must have been made under the same rule. The last tests follow a password into the
 * encoded user record and compare the two hash markers.
 */
#include "common/password.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

TEST(Password, HashFillsTheFieldWithItsMarkerAndASalt) {
    const std::string a = hashPassword("secret", false);
    const std::string b = hashPassword("secret", false);
    EXPECT_EQ(a.size(), PASSWORD_FIELD);
    EXPECT_EQ(a.substr(0, 2), PASSWORD_HASH_MARKER);
    EXPECT_TRUE(isHashedPassword(a));
    EXPECT_NE(a, b) << "each hash has its own salt";
    // With the case rule off the text is upper-cased before hashing, so upper case is the form
    // that could show through.
    EXPECT_EQ(a.find("SECRET"), std::string::npos);
    // An empty password stays empty and is not hashed; the matching test below relies on empty
    // meaning that nothing opens it.
    EXPECT_EQ(hashPassword("", false), "");
}

TEST(Password, Matching) {
    struct Case {
        std::string stored; // "#" + text: hashed from text on a board of that case rule
        bool hashedCaseSensitive;
        std::string typed;
        bool caseSensitive;
        bool opens;
    };
    const Case cases[] = {
        {"#Secret", false, "SECRET", false, true}, // hashed upper-cased
        {"#Secret", false, "secret", false, true},
        {"#Secret", false, "secre", false, false},
        {"#Secret", true, "Secret", true, true},
        {"#Secret", true, "SECRET", true, false},
        {"#Secret", false, "", false, false},
        {"Secret", false, "SECRET", false, true}, // clear password of an older file
        {"Secret", false, "sEcReT", false, true},
        {"Secret", true, "SECRET", true, false},
        {"Secret", true, "Secret", true, true},
        {"", false, "", false, false}, // no password yet: nothing opens it
        {"", true, "", true, false},
        {"", false, "x", false, false},
    };
    for (const Case& c : cases) {
        // The hash is made here and not listed in the table because its salt differs on each call.
        // A leading # is cut off first, so "#Secret" hashes "Secret".
        const std::string stored = c.stored.starts_with("#")
                                       ? hashPassword(c.stored.substr(1), c.hashedCaseSensitive)
                                       : c.stored;
        EXPECT_EQ(passwordMatches(stored, c.typed, c.caseSensitive), c.opens)
            << c.stored << " typed " << c.typed << " case-sensitive " << c.caseSensitive;
    }
}

TEST(Password, LongAnswersCountTheFieldsFortyCharacters) {
    const std::string fifty(50, 'q');
    const std::string stored = hashPassword(fifty, true);
    EXPECT_TRUE(passwordMatches(stored, fifty, true));
    // Only the first 40 characters count: 40 typed characters open a password made from 50, while
    // 39 differ from it within the counted part.
    EXPECT_TRUE(passwordMatches(stored, fifty.substr(0, 40), true));
    EXPECT_FALSE(passwordMatches(stored, fifty.substr(0, 39), true));
}

TEST(Password, ShapesThatAreNotAHashAreClearPasswords) {
    std::string h = hashPassword("secret", false);
    // Each entry breaks one condition of a hash: a bare marker, a text one character short, an
    // unknown marker, a character that cannot occur in a hash, and plain text. Such a text must
    // still open by being typed exactly, or its user would be locked out.
    for (std::string odd : {std::string("$Z"), h.substr(0, 39), "$Y" + h.substr(2),
                            h.substr(0, 39) + "*", std::string("kiwi")}) {
        EXPECT_FALSE(isHashedPassword(odd)) << odd;
        EXPECT_TRUE(passwordMatches(odd, odd, true)) << "taken as a clear password: " << odd;
    }
    // A changed hash character opens nothing.
    std::string tampered = h;
    // Choosing between A and B guarantees a real change whatever character the hash happens to
    // hold there.
    tampered[20] = tampered[20] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(passwordMatches(tampered, "secret", false));
}

TEST(Password, ConversionLeavesNoTraceOfTheClearText) {
    UserRecord u;
    u.name = "Anna";
    u.password = "LongClearPassword";
    // The image now carries the clear password, as a record read from disk would. Without it the
    // search of the raw bytes below would prove little, since no old text would be there to find.
    u.image = encodeUserRecord(u);
    EXPECT_TRUE(convertClearPassword(u, false));
    EXPECT_TRUE(isHashedPassword(u.password));
    // The conversion ran without case sensitivity, so the lower-case answer opens a password that
    // was set in mixed case.
    EXPECT_TRUE(passwordMatches(u.password, "longclearpassword", false));
    EXPECT_FALSE(convertClearPassword(u, false)) << "already hashed";
    auto bytes = encodeUserRecord(u);
    std::string raw(bytes.begin(), bytes.end());
    EXPECT_EQ(raw.find("Clear"), std::string::npos);

    clearUserPassword(u);
    bytes = encodeUserRecord(u);
    raw.assign(bytes.begin(), bytes.end());
    // Looking at the raw bytes matters here: a length byte of 0 alone would make the password read
    // as empty while the old hash still stood behind it.
    EXPECT_EQ(raw.find(PASSWORD_HASH_MARKER), std::string::npos);
    EXPECT_EQ(passwordMacroValue(u), "");
}

TEST(Password, HashesOfEitherParameterSetOpenAndOnlyTheOldOneIsOutdated) {
    struct Case {
        const char* marker;
        bool outdated;
    };
    const Case cases[] = {
        {PASSWORD_HASH_MARKER, false},      // what new hashes get
        {PASSWORD_HASH_MARKER_19MIB, true}, // what earlier boards wrote
    };
    for (const Case& c : cases) {
        const std::string stored = hashPasswordWith(c.marker, "Secret", false);
        SCOPED_TRACE(stored);
        EXPECT_EQ(stored.substr(0, 2), c.marker);
        EXPECT_TRUE(isHashedPassword(stored));
        EXPECT_TRUE(passwordMatches(stored, "SECRET", false));
        EXPECT_FALSE(passwordMatches(stored, "SECRE", false));
        EXPECT_EQ(hashIsOutdated(stored), c.outdated);
        // The same salt and hash under the other marker is another
        // parameter set: it opens nothing.
        std::string swapped = stored;
        swapped[1] = c.outdated ? PASSWORD_HASH_MARKER[1] : PASSWORD_HASH_MARKER_19MIB[1];
        EXPECT_FALSE(passwordMatches(swapped, "SECRET", false));
    }
    EXPECT_EQ(hashPassword("x", false).substr(0, 2), PASSWORD_HASH_MARKER);
    // Only a recognised hash can be outdated. Empty and clear passwords must answer false, as they
    // are not hashes of an older parameter set.
    for (const char* notAHash : {"", "kiwi", "$7"})
        EXPECT_FALSE(hashIsOutdated(notAHash)) << notAHash;
}

} // namespace
} // namespace zk
