#include "common/password.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "common/strings.h"
#include "platform/exit_chain.h"

namespace zk {

namespace {

// 12 random salt bytes and a 16-byte hash fill the field exactly once
// base64-encoded (28 bytes -> 38 characters) behind the two-character
// marker. libsodium wants a 16-byte salt: the stored 12 bytes are widened
// by a fixed tail, which keeps their 96 random bits.
constexpr size_t SALT_STORED = 12;
constexpr size_t HASH_BYTES = 16;
constexpr size_t PACKED_BYTES = SALT_STORED + HASH_BYTES;
constexpr size_t MARKER_LENGTH = 2;
constexpr size_t ENCODED_LENGTH = 38;
constexpr int BASE64_VARIANT = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
static_assert(MARKER_LENGTH + ENCODED_LENGTH == PASSWORD_FIELD);
static_assert(sodium_base64_ENCODED_LEN(PACKED_BYTES, BASE64_VARIANT) == ENCODED_LENGTH + 1);
static_assert(crypto_pwhash_SALTBYTES == 16);
static_assert(HASH_BYTES >= crypto_pwhash_BYTES_MIN);

// Argon2id parameters, each set named by its marker. New hashes take 7 MiB
// with five passes, one of the published equivalent choices for interactive
// logins (as strong as 19 MiB with two): a login stays under 10 MB, so two
// hundred callers logging in at once need well under 2 GB. The 19 MiB set
// is what earlier boards wrote; those hashes keep opening with it.
struct HashScheme {
    const char* marker;
    unsigned long long opsLimit;
    size_t memLimit;
};
constexpr HashScheme CURRENT_SCHEME = {PASSWORD_HASH_MARKER, 5, size_t{7} << 20};
constexpr std::array<HashScheme, 2> SCHEMES = {
    CURRENT_SCHEME,
    HashScheme{PASSWORD_HASH_MARKER_19MIB, 2, size_t{19} << 20},
};

using Packed = std::array<uint8_t, PACKED_BYTES>;

const HashScheme* schemeOf(std::string_view stored) {
    for (const HashScheme& s : SCHEMES)
        if (stored.substr(0, MARKER_LENGTH) == s.marker) return &s;
    return nullptr;
}

void ensureSodium() {
    if (sodium_init() < 0) runtimeFault(RTE_OUT_OF_MEMORY, "starting the password library");
}

// The salt and hash of a hashed field, and the parameters it was made with.
const HashScheme* unpack(std::string_view stored, Packed& out) {
    const HashScheme* scheme = schemeOf(stored);
    if (stored.size() != PASSWORD_FIELD || !scheme) return nullptr;
    std::string_view body = stored.substr(MARKER_LENGTH);
    size_t got = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), body.data(), body.size(), nullptr, &got, &end,
                          BASE64_VARIANT) != 0)
        return nullptr;
    return got == PACKED_BYTES && end == body.data() + body.size() ? scheme : nullptr;
}

std::array<uint8_t, HASH_BYTES> derive(const HashScheme& scheme, std::string_view text,
                                       const uint8_t* salt) {
    std::array<uint8_t, crypto_pwhash_SALTBYTES> fullSalt{};
    std::memcpy(fullSalt.data(), salt, SALT_STORED);
    std::memcpy(fullSalt.data() + SALT_STORED, "ZKPW", crypto_pwhash_SALTBYTES - SALT_STORED);
    std::array<uint8_t, HASH_BYTES> hash{};
    if (crypto_pwhash(hash.data(), hash.size(), text.data(), text.size(), fullSalt.data(),
                      scheme.opsLimit, scheme.memLimit, crypto_pwhash_ALG_ARGON2ID13) != 0)
        runtimeFault(RTE_OUT_OF_MEMORY, "hashing a password");
    return hash;
}

} // namespace

bool isHashedPassword(std::string_view stored) {
    ensureSodium();
    Packed p;
    return unpack(stored, p) != nullptr;
}

bool hashIsOutdated(std::string_view stored) {
    ensureSodium();
    Packed p;
    const HashScheme* scheme = unpack(stored, p);
    return scheme && scheme->marker != CURRENT_SCHEME.marker;
}

std::string comparedPasswordText(std::string_view typed, bool caseSensitive) {
    std::string text = cutTo(typed, PASSWORD_FIELD);
    return caseSensitive ? text : upperCase(text);
}

std::string hashPasswordWith(std::string_view marker, std::string_view typed, bool caseSensitive) {
    if (typed.empty()) return {};
    ensureSodium();
    const HashScheme* scheme = schemeOf(marker);
    if (!scheme || marker.size() != MARKER_LENGTH) scheme = &CURRENT_SCHEME;
    const std::string text = comparedPasswordText(typed, caseSensitive);
    Packed p;
    randombytes_buf(p.data(), SALT_STORED);
    auto hash = derive(*scheme, text, p.data());
    std::memcpy(p.data() + SALT_STORED, hash.data(), HASH_BYTES);
    std::array<char, ENCODED_LENGTH + 1> encoded{};
    sodium_bin2base64(encoded.data(), encoded.size(), p.data(), p.size(), BASE64_VARIANT);
    sodium_memzero(hash.data(), hash.size());
    return std::string(scheme->marker) + std::string(encoded.data(), ENCODED_LENGTH);
}

std::string hashPassword(std::string_view typed, bool caseSensitive) {
    return hashPasswordWith(CURRENT_SCHEME.marker, typed, caseSensitive);
}

bool passwordMatches(std::string_view stored, std::string_view typed, bool caseSensitive) {
    ensureSodium();
    const std::string text = comparedPasswordText(typed, caseSensitive);
    Packed p;
    if (const HashScheme* scheme = unpack(stored, p)) {
        if (text.empty()) return false;
        auto hash = derive(*scheme, text, p.data());
        return sodium_memcmp(hash.data(), p.data() + SALT_STORED, HASH_BYTES) == 0;
    }
    // A record without a password (a new user who has not chosen one yet)
    // opens with no answer at all, not even the empty one: else a second
    // caller typing the same new name could walk into it.
    if (stored.empty()) return false;
    // A clear password of an older file, compared as the board always did.
    const std::string clear = comparedPasswordText(stored, caseSensitive);
    return clear.size() == text.size() &&
           (text.empty() || sodium_memcmp(clear.data(), text.data(), text.size()) == 0);
}

void clearUserPassword(UserRecord& user) {
    // Overwrite every character byte of the field before the new length is
    // written, so no trace of an old password stays past it.
    user.password = std::string(PASSWORD_FIELD, '\0');
    user.image = encodeUserRecord(user);
    user.password.clear();
    user.image = encodeUserRecord(user);
}

void setUserPassword(UserRecord& user, std::string_view typed, bool caseSensitive) {
    std::string stored = hashPassword(typed, caseSensitive);
    clearUserPassword(user);
    user.password = std::move(stored);
    user.image = encodeUserRecord(user);
}

bool convertClearPassword(UserRecord& user, bool caseSensitive) {
    if (user.password.empty() || isHashedPassword(user.password)) return false;
    std::string clear = user.password;
    setUserPassword(user, clear, caseSensitive);
    sodium_memzero(clear.data(), clear.size());
    return true;
}

std::string passwordMacroValue(const UserRecord& user) {
    return user.password.empty() ? std::string() : std::string(PASSWORD_MASK);
}

} // namespace zk
