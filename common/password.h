#pragma once

#include <string>
#include <string_view>

#include "common/user_record.h"

namespace zk {

// Passwords are kept in the user record's 40-character field as a salted
// Argon2id hash: a two-character marker, then 38 characters of URL-safe
// base64 holding a 12-byte random salt and a 16-byte hash. The marker names
// the Argon2id parameters the hash was made with, so a hash made with
// earlier parameters still opens with them: "$7" (7 MiB, five passes) is
// what new hashes get, "$Z" (19 MiB, two passes) what earlier boards wrote.
// A field without one of these exact shapes is a clear password from an
// older file; it still logs in and is replaced by its hash at the next save.
constexpr size_t PASSWORD_FIELD = 40;
constexpr const char* PASSWORD_HASH_MARKER = "$7";
constexpr const char* PASSWORD_HASH_MARKER_19MIB = "$Z";

// True for a stored field in the hashed form.
bool isHashedPassword(std::string_view stored);

// The text as the board compares it: cut to the field's 40 characters and,
// unless passwords are case-sensitive, upper-cased.
std::string comparedPasswordText(std::string_view typed, bool caseSensitive);

// The stored form of a typed password (empty stays empty: no password).
std::string hashPassword(std::string_view typed, bool caseSensitive);

// Whether the typed answer opens a stored field, hashed or clear. An empty
// field (no password yet) is opened by nothing.
bool passwordMatches(std::string_view stored, std::string_view typed, bool caseSensitive);

// True for a hash made with parameters other than those of new hashes:
// once its caller has typed the password, it is worth hashing anew.
bool hashIsOutdated(std::string_view stored);

// A hash with the given marker (one of the two above), for a test that
// needs a field an earlier board wrote.
std::string hashPasswordWith(std::string_view marker, std::string_view typed, bool caseSensitive);

// Sets the record's password from typed text, in the hashed form, and
// clears whatever an earlier password left in the record's bytes.
void setUserPassword(UserRecord& user, std::string_view typed, bool caseSensitive);

// Replaces a clear password in the record by its hash; true when it did.
bool convertClearPassword(UserRecord& user, bool caseSensitive);

// Empties the password and the bytes it took in the record image.
void clearUserPassword(UserRecord& user);

// What "^PA" shows: nothing without a password, a fixed mask with one. The
// password itself, clear or hashed, never reaches a macro value.
std::string passwordMacroValue(const UserRecord& user);
constexpr const char* PASSWORD_MASK = "********";

} // namespace zk
