#pragma once

#include <cstdint>

#include "common/limit_record.h"
#include "common/user_record.h"
#include "platform/clock.h"
#include "users/users_state.h"

namespace zk {

constexpr const char* LIMIT_FILE_NAME = "LIMITS.ZK";

// Day count of a date for the weekly test: (year mod 100) x 365, the days
// of the months before (no leap years), the day.
int32_t limitDayCount(int year, int month, int day);

// Whether an allowance with this period is given afresh for a caller whose
// last call is recorded in user, today.
bool allowanceRenewed(uint8_t period, const UserRecord& user, const DateTime& today);

// The record of "LIMITS.ZK" for a level: the first with that level, else
// the last of the file. A missing file or one without a whole record is a
// run-time error of the node.
LimitRecord findLimitRecord(const UsersContext& ctx, int32_t level);

// Loads the limits of user's level into currentLimits, renews the user's
// time and kilobytes when a new period began (or for the guest level, a new
// user, or when renewAll is given), carries over what the session used so
// far under the limits in force until now, and refreshes "^SE", "^TI",
// "^KB", "^TL", "^KL", "^SN".
void loadLimits(UsersState& users, const UsersContext& ctx, UserRecord& user,
                bool renewAll = false);

// The level every security test uses.
inline int32_t callerLevel(const UsersState& users) {
    return users.currentLimits.level;
}

} // namespace zk
