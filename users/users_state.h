#pragma once

#include <cstdint>
#include <string_view>

#include "common/config_record.h"
#include "common/limit_record.h"
#include "common/log_sink.h"
#include "common/user_record.h"
#include "platform/clock.h"
#include "platform/dos_path.h"
#include "script/variable_store.h"
#include "users/user_file.h"

namespace zk {

// The node's state of the caller's identity, for the whole run.
struct UsersState {
    UserRecord currentUser;
    LimitRecord currentLimits;
    // Set when the caller was added to the user file in this session.
    bool isNewUser = false;
    // The caller's record counted from 1, as the user editor is given it;
    // set when identification finds the name, kept when it adds one.
    int32_t currentUserRecord = 0;
    // The caller's record as found or added: saves go there, and only
    // while the file still holds what this session last read or wrote.
    UserClaim claim;
    // A record this node added for a name its caller did not register (no
    // password): the next new name takes its place once it is marked
    // deleted, so a caller who keeps answering "no" does not grow the file.
    // Kept from call to call of this node.
    UserClaim spare;
    // The date of this session's identification: the next last-call date.
    uint16_t identifiedDay = 0;
    uint16_t identifiedMonth = 0;
    uint16_t identifiedYear = 0; // modulo 100
};

// What the user file and limits operations reach: the board's files, the
// configuration in memory, the clock, the activity log and the macro values.
struct UsersContext {
    const DosPaths& paths;
    const ConfigRecord& config;
    const Clock& clock;
    LogSink& log;
    VariableStore& store;

    UserFile userFile() const { return UserFile(paths, config.systemPath, log); }
};

} // namespace zk
