/*
 * Picks a caller's limits by level and works out the time and kilobytes left. loadLimits takes the
 * record from findLimitRecord, asks allowanceRenewed about time and kilobytes separately, and
 * subtracts what the session has used. That use is measured against the limits held in users,
 * which are replaced only at the end, so a later call measures from the limits this one loaded.
 */
#include "users/limits.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "common/files.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/exit_chain.h"
#include "script/loaders.h"

namespace zk {

namespace {

constexpr std::array<int, 12> MONTH_DAYS = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr size_t READ_RECORDS = 64;

int32_t clampToInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

} // namespace

// 29 February and 1 March both count as day 60 of their year; 31 December and 1 January lie one
// apart. The cap of 13 keeps the loop inside MONTH_DAYS.
int32_t limitDayCount(int year, int month, int day) {
    int32_t days = (year % 100) * 365;
    // A month outside 1..12 (an unset date) counts no months before it.
    for (int m = 1; m < std::min(month, 13); ++m)
        days += MONTH_DAYS[m - 1];
    return days + day;
}

// The daily, monthly and yearly cases test for a difference, not for a later date, so a last call
// recorded in a future period renews too.
bool allowanceRenewed(uint8_t period, const UserRecord& user, const DateTime& today) {
    const int year = today.year % 100;
    switch (period) {
    case PERIOD_DAILY:
        return user.lastCallDay != today.day || user.lastCallMonth != today.month ||
               user.lastCallYear != year;
    // On a Wednesday (weekday 3) a last call on Sunday gives 3 > 3, no renewal; one on Saturday
    // gives 4 > 3, a renewal.
    case PERIOD_WEEKLY:
        // Before this week's Sunday.
        return limitDayCount(year, today.month, today.day) -
                   limitDayCount(user.lastCallYear, user.lastCallMonth, user.lastCallDay) >
               today.weekday;
    case PERIOD_MONTHLY: return user.lastCallMonth != today.month || user.lastCallYear != year;
    case PERIOD_YEARLY: return user.lastCallYear != year;
    default: return false; // never: the allowance is only used up
    }
}

LimitRecord findLimitRecord(const UsersContext& ctx, int32_t level) {
    const std::string name = withBackslash(ctx.config.systemPath) + LIMIT_FILE_NAME;
    DosFile file;
    int err = openBoardFile(file, ctx.paths.resolve(name), OpenMode::Read, name);
    if (err != DOS_OK) runtimeFault(err, "opening " + name);
    // The configuration editor writes the file under an exclusive lock.
    err = file.lock(LockKind::Shared);
    if (err != DOS_OK) runtimeFault(err, "locking " + name);
    uint64_t size = 0;
    if ((err = file.size(size)) != DOS_OK) runtimeFault(err, "reading the size of " + name);
    const uint64_t count = size / LIMIT_RECORD_SIZE;
    if (count == 0) runtimeFault(RTE_DISK_READ, "reading " + name + ": it holds no whole record");

    std::vector<uint8_t> buffer(READ_RECORDS * LIMIT_RECORD_SIZE);
    // A copy of the bytes, since the next block overwrites buffer; it is decoded only if no level
    // matches.
    std::array<uint8_t, LIMIT_RECORD_SIZE> last{};
    bool haveLast = false;
    for (uint64_t first = 0; first < count; first += READ_RECORDS) {
        const uint64_t want = std::min<uint64_t>(READ_RECORDS, count - first);
        size_t got = 0;
        err = file.readAt(first * LIMIT_RECORD_SIZE,
                          std::span(buffer.data(), want * LIMIT_RECORD_SIZE), got);
        if (err != DOS_OK) runtimeFault(err, "reading " + name);
        const uint64_t whole = got / LIMIT_RECORD_SIZE;
        for (uint64_t i = 0; i < whole; ++i) {
            std::span<const uint8_t, LIMIT_RECORD_SIZE> b(buffer.data() + i * LIMIT_RECORD_SIZE,
                                                          LIMIT_RECORD_SIZE);
            LimitRecord rec = decodeLimitRecord(b);
            if (rec.level == level) return rec;
            std::copy(b.begin(), b.end(), last.begin());
            haveLast = true;
        }
        // A short read ends the search, but the records already seen still count.
        if (whole < want) break;
    }
    if (!haveLast) runtimeFault(RTE_DISK_READ, "reading " + name + ": it holds no whole record");
    // A level without a record of its own gets the file's last record.
    return decodeLimitRecord(last);
}

void loadLimits(UsersState& users, const UsersContext& ctx, UserRecord& user, bool renewAll) {
    LimitRecord found = findLimitRecord(ctx, user.level);

    // What the session used so far under the limits in force until now;
    // always taken from the session's record, also while identification
    // passes the record it found.
    const int64_t usedTime =
        int64_t{users.currentLimits.timeAllowance} - users.currentUser.timeLeft;
    // Both amounts are taken before user changes, as user may be the session's own record.
    const int64_t usedKb = int64_t{users.currentLimits.kbAllowance} - users.currentUser.kbLeft;

    const DateTime today = ctx.clock.now();
    // Tests the level of the record found, so a level that fell back to the guest's record counts
    // as guest.
    const bool fresh = renewAll || found.level == ctx.config.guestLevel || users.isNewUser;
    if (fresh || allowanceRenewed(found.timePeriod, user, today))
        user.timeLeft = found.timeAllowance;
    if (fresh || allowanceRenewed(found.kbPeriod, user, today)) user.kbLeft = found.kbAllowance;
    // With 60 allowed and 45 left, 15 are used, so a fresh 90 becomes 75. The result is negative
    // when more was used than is given.
    user.timeLeft = clampToInt32(user.timeLeft - usedTime);
    user.kbLeft = clampToInt32(user.kbLeft - usedKb);

    loadLimitValues(ctx.store, found, user);
    users.currentLimits = std::move(found);
}

} // namespace zk
