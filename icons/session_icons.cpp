/*
 * Builds the icon handlers of one session from its parts and the services given to it.
 */
#include "icons/session_icons.h"

namespace zk {

// handlers comes last among the members because its IconContext takes usersCtx and fileIcons,
// which must exist by then.
SessionIcons::SessionIcons(SessionParts& session, const IconServices& s)
    : usersCtx{s.paths, session.services.config, session.services.clock, session.services.log,
               session.store},
      fileIcons(s.nodeNumber), handlers{IconContext{
                                   session.script, session.flow, session.services.moduleFiles,
                                   s.paths, session.services.video, session.services.log,
                                   session.services.clock, session.services.fileUtil, s.programDir,
                                   s.waitWatch, s.users, usersCtx, s.nodeStatus, s.userData,
                                   fileIcons, s.programs}} {}

} // namespace zk
