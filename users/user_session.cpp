#include "users/user_session.h"

#include <array>
#include <vector>

#include "common/files.h"
#include "common/password.h"
#include "common/strings.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/exit_chain.h"
#include "script/loaders.h"
#include "users/limits.h"

namespace zk {

namespace {

constexpr const char* SYSOP_NAME = "Sysop";
constexpr int32_t SYSOP_LEVEL = 100;
constexpr size_t NAME_FIELD = 40;

// A fresh record (zeroed bytes) in its empty state.
UserRecord emptyRecord() {
    UserRecord rec;
    clearUserRecord(rec);
    return rec;
}

// Expiry in 30-day months, as the board always counted it.
int32_t expiryDayNumber(int year, int month, int day) {
    return year * 365 + month * 30 + day;
}

void loadCallerValues(const UsersContext& ctx, const UserRecord& user) {
    loadUserValues(ctx.store, user);
    setSlot(ctx.store, BuiltIn::PA, passwordMacroValue(user));
}

// Whether a line of the name list names the caller. A list that is not a
// regular file is not read, and a long one only up to its bound; both are
// logged.
bool listNamesCaller(const UsersContext& ctx, const std::string& name,
                     const std::string& upperName) {
    bool named = false;
    TextListRead r = readTextList(ctx.paths, name, [&](std::string_view line) {
        named = nameListLineMatches(line, upperName);
        return named;
    });
    if (r == TextListRead::NotRegular)
        ctx.log.writeLog("Error : Name list " + upperCase(name) + " is not a regular file");
    if (r == TextListRead::Cut)
        ctx.log.writeLog("Error : Name list " + upperCase(name) + " is longer than " +
                         intToStr(static_cast<int32_t>(TEXT_LIST_MAX_BYTES)) +
                         " bytes - the rest is ignored");
    return named;
}

} // namespace

bool nameListLineMatches(std::string_view line, std::string_view upperName) {
    std::string t = upperCase(trimBlanks(line));
    if (t.empty() || t[0] == '%') return false;
    return t == upperName;
}

void clearUserRecord(UserRecord& rec) {
    UserRecord cleared;
    cleared.pageLength = rec.pageLength;
    cleared.other = rec.other;
    cleared.terminal = 1;
    cleared.image = encodeUserRecord(cleared);
    rec = std::move(cleared);
}

void ensureUserFile(const UsersContext& ctx, std::string_view sysopPassword) {
    UserFile file = ctx.userFile();
    if (file.exists()) return;
    UserRecord sysop = emptyRecord();
    sysop.name = SYSOP_NAME;
    sysop.level = SYSOP_LEVEL;
    setUserPassword(sysop, sysopPassword, ctx.config.passwordCaseSensitive);
    sysop.image = encodeUserRecord(sysop);
    // False only when another node made the file first: its Sysop stands.
    (void)file.createIfMissing(sysop);
}

void startUserSession(UsersState& users, const UsersContext& ctx, std::string_view sysopPassword) {
    ensureUserFile(ctx, sysopPassword);
    clearUserRecord(users.currentUser);
    users.currentUser.level = ctx.config.guestLevel;
    users.currentUser.image = encodeUserRecord(users.currentUser);
    users.currentLimits.timeAllowance = 0;
    users.currentLimits.kbAllowance = 0;
    users.isNewUser = false;
    users.claim = UserClaim{};
    loadLimits(users, ctx, users.currentUser);
}

void identifyUser(UsersState& users, const UsersContext& ctx, uint8_t callerEmulation) {
    const std::string name = cutTo(users.currentUser.name, NAME_FIELD);
    UserRecord work = emptyRecord();
    // How many lines the caller's screen has is a matter of this call, not
    // of the person: it carries over into the record.
    work.pageLength = users.currentUser.pageLength;

    if (name.empty()) {
        work.level = ctx.config.guestLevel;
        work.terminal = callerEmulation;
        setSlot(ctx.store, BuiltIn::NU, "?");
        users.claim = UserClaim{};
    } else {
        UserRecord fresh = work;
        fresh.name = name;
        fresh.level = ctx.config.newUserLevel;
        fresh.image = encodeUserRecord(fresh);
        UserLookup found = ctx.userFile().findOrAdd(name, fresh, &users.spare);
        users.claim = found.claim;
        work = std::move(found.record);
        if (found.added) {
            users.isNewUser = true;
            setSlot(ctx.store, BuiltIn::NU, "Y");
        } else {
            users.currentUserRecord = static_cast<int32_t>(found.index + 1);
            users.isNewUser = false;
            setSlot(ctx.store, BuiltIn::NU, "N");
            if (work.expiryDay != 0) {
                const DateTime now = ctx.clock.now();
                const int32_t today = expiryDayNumber(now.year % 100, now.month, now.day);
                const int32_t expiry =
                    expiryDayNumber(work.expiryYear, work.expiryMonth, work.expiryDay);
                // The file keeps the old values until the next save.
                if (expiry < today) {
                    work.level = ctx.config.newUserLevel;
                    work.expiryDay = 0;
                    work.expiryMonth = 0;
                    work.expiryYear = 0;
                }
            }
        }
    }

    loadLimits(users, ctx, work);
    users.currentUser = std::move(work);
    loadCallerValues(ctx, users.currentUser);
}

void saveCurrentUser(UsersState& users, const UsersContext& ctx) {
    if (users.currentUser.name.empty()) return;
    // Hashing takes a moment: done before the file is locked.
    convertClearPassword(users.currentUser, ctx.config.passwordCaseSensitive);
    const UserClaim claim = users.claim;
    if (ctx.userFile().save(users.currentUser, users.claim) != SaveOutcome::ChangedElsewhere)
        return;
    // Another session changed the record since this one read it (the same
    // name identified on two nodes at once): its copy is the newer one. This
    // session keeps the caller but stops writing.
    ctx.log.writeLog(ctx.userFile().name() + ": record " +
                     intToStr(static_cast<int32_t>(claim.index + 1)) + " (" +
                     users.currentUser.name +
                     ") was changed by another node; this session's changes were not saved");
    users.claim = UserClaim{};
}

int markPasswordlessUsersDeleted(const UsersContext& ctx) {
    return ctx.userFile().markPasswordless();
}

void applyNameLists(UsersState& users, const UsersContext& ctx) {
    const std::string upperName = upperCase(users.currentUser.name);
    struct List {
        const std::string& file;
        int32_t level;
    };
    const std::array<List, 2> lists = {List{ctx.config.badListFile, ctx.config.badListLevel},
                                       List{ctx.config.goodListFile, ctx.config.goodListLevel}};
    for (const List& list : lists) {
        if (trimBlanks(list.file).empty()) continue;
        const std::string name = withBackslash(ctx.config.systemPath) + trimBlanks(list.file);
        if (!listNamesCaller(ctx, name, upperName)) continue;
        // The list's level with its allowances given afresh, less what the
        // session used so far: the carry-over works from the time left as
        // it stands, so a preferred caller is never left with less time
        // than the session's use allows.
        users.currentUser.level = list.level;
        loadLimits(users, ctx, users.currentUser, true);
    }
}

void endUserSession(UsersState& users, const UsersContext& ctx, int32_t& eventTakenMinutes) {
    UserRecord& user = users.currentUser;
    user.lastCallDay = users.identifiedDay;
    user.lastCallMonth = users.identifiedMonth;
    user.lastCallYear = users.identifiedYear;
    user.other = cutTo(slotText(ctx.store, BuiltIn::OT), NAME_FIELD);
    user.timeLeft += eventTakenMinutes;
    saveCurrentUser(users, ctx);
    // A name added in this session that the caller never registered: its
    // record may be taken by this node's next new name.
    if (users.isNewUser && users.claim.held() && user.password.empty()) users.spare = users.claim;

    // The next caller starts from fresh bytes: nothing of this one (not
    // even past a string's length) is left to a drop file or a macro.
    UserRecord next = emptyRecord();
    next.level = ctx.config.guestLevel;
    next.terminal = 0;
    next.pageLength = user.pageLength;
    next.timeLeft = user.timeLeft;
    next.kbLeft = user.kbLeft;
    next.image = encodeUserRecord(next);
    users.currentUser = std::move(next);
    users.claim = UserClaim{};
    clearUserValues(ctx.store);

    loadLimits(users, ctx, users.currentUser);
    eventTakenMinutes = 0;
}

} // namespace zk
