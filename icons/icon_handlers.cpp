#include "icons/icon_handlers.h"

#include "engine/flow.h"

namespace zk {

IconHandlers::IconHandlers(const IconHandlerWiring& w)
    : branch{w.script, w.flow, w.files}, input{w.script, w.flow, w.files, w.screen},
      display{w.script, w.flow, w.files, w.paths}, assign{w.script},
      system{w.script, w.log, w.clock, w.fileUtil, w.programDir, w.waitWatch} {}

void IconHandlers::registerWith(Flow& flow) {
    flow.setHandler(ICON_BRANCH, [this](int n) { return runBranchIcon(branch, n); });
    flow.setHandler(ICON_INPUT, [this](int n) { return runInputIcon(input, n); });
    flow.setHandler(ICON_DISPLAY, [this](int n) { return runDisplayIcon(display, n); });
    flow.setHandler(ICON_ASSIGN, [this, &flow](int n) {
        return runAssignmentIcon(assign, flow.state().icons[static_cast<size_t>(n)]);
    });
    flow.setHandler(ICON_SYSTEM, [this, &flow](int n) {
        return runSystemIcon(system, flow.state().icons[static_cast<size_t>(n)]);
    });
}

} // namespace zk
