#pragma once

// A session's icon handlers, wired once over its parts for the node and the
// tests alike:
//
//   SessionIcons icons(session, IconServices{paths, programDir, waitWatch, users,
//                                            nodeStatus, userDataHost, nodeNumber, programs});
//
// Every handler is registered with session.flow. The object must outlive the
// flow's use of the handlers and stays where it was made.

#include <string>

#include "engine/session_parts.h"
#include "external/program_host.h"
#include "icons/file_icon_state.h"
#include "icons/icon_context.h"
#include "icons/icon_handlers.h"
#include "icons/user_data_icon.h"
#include "platform/dos_path.h"
#include "users/users_state.h"

namespace zk {

// What the icons reach beyond the session's parts.
struct IconServices {
    const DosPaths& paths;
    // The directory the node program was started from, ending in "\".
    const std::string& programDir;
    WaitWatch waitWatch;
    UsersState& users;
    NodeStatusWriter& nodeStatus;
    UserDataIconHost& userData;
    // The node's number (set at start-up), for the file icons' work file.
    const uint8_t& nodeNumber;
    ProgramHost& programs;
};

class SessionIcons {
  public:
    SessionIcons(SessionParts& session, const IconServices& services);
    SessionIcons(const SessionIcons&) = delete;
    SessionIcons& operator=(const SessionIcons&) = delete;

    UsersContext usersCtx;
    // The file icons' working directory and data-file slots, for the run.
    FileIconState fileIcons;
    IconHandlers handlers;
};

} // namespace zk
