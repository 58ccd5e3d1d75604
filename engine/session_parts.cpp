/*
 * Wires a session's parts to its owner's services and to one another.
 */
#include "engine/session_parts.h"

namespace zk {

// Members initialise in the header's declaration order, whatever the order here, so a part must be
// declared after those it takes.
SessionParts::SessionParts(const SessionServices& s)
    : services(s),
      console(consoleState, s.video, s.window, s.clock), out{output,  s.link,   avatar,
                                                             console, s.config, s.hooks},
      keys(out, s.keyboard, s.clock, s.inactivityLimit, keyState),
      script{store, s.currentUser, s.currentLimits, s.config, s.clock, s.scriptHost},
      flow(s.engine, s.moduleFiles, s.log, script, keys, s.fileUtil, s.clock) {
    console.setKeyboard(&s.keyboard);
}

} // namespace zk
