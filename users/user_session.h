#pragma once

#include <cstdint>
#include <string_view>

#include "common/user_record.h"
#include "users/users_state.h"

namespace zk {

// Creates "USERS.ZK" when it is missing, holding one record: "Sysop",
// level 100, the installation's initial sysop password (stored hashed).
void ensureUserFile(const UsersContext& ctx, std::string_view sysopPassword);

// The empty state of a record; `pageLength` and `other` are kept. The bytes
// of the old contents do not survive in the record image.
void clearUserRecord(UserRecord& rec);

// The session's start for the user file: the file made sure of, an empty
// caller with the guest level and its limits (the limits in force before
// count as allowing nothing, so nothing counts as used).
void startUserSession(UsersState& users, const UsersContext& ctx, std::string_view sysopPassword);

// Finds currentUser.name in the file or adds it (one locked operation),
// gives an expired level the new-user level, loads the limits and fills the
// caller's macro values. An empty name makes the caller a guest with the
// given terminal.
void identifyUser(UsersState& users, const UsersContext& ctx, uint8_t callerEmulation);

// Writes currentUser over the record this session identified; a clear
// password is turned into its hash first. Nothing is written when the
// caller was not looked up, or when another node changed the record since
// this session read it (logged; the session then saves no more).
void saveCurrentUser(UsersState& users, const UsersContext& ctx);

// Marks every record with an empty password as deleted; the count.
int markPasswordlessUsersDeleted(const UsersContext& ctx);

// Gives a name on the refused list (first) or the preferred list (then)
// that list's level, with that level's allowances given afresh less what
// the session used.
void applyNameLists(UsersState& users, const UsersContext& ctx);

// The caller leaves (or another identification starts): last-call date,
// "^OT", the minutes an event took back, the save; then an empty guest
// with nothing of the caller left in memory or in the macro values.
void endUserSession(UsersState& users, const UsersContext& ctx, int32_t& eventTakenMinutes);

// Whether a line of a name list names the caller: trimmed, upper-cased,
// not empty and not a "%" comment.
bool nameListLineMatches(std::string_view line, std::string_view upperName);

} // namespace zk
