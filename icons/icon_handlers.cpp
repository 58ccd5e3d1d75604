/*
 * Ties each icon type to its handler function and registers them all with the flow. The icon cycle
 * passes just an icon number; the registered closure adds the context.
 */
#include "icons/icon_handlers.h"

#include "engine/flow.h"
#include "icons/file_icon.h"
#include "icons/icon_assign.h"
#include "icons/icon_branch.h"
#include "icons/icon_display.h"
#include "icons/icon_input.h"
#include "icons/icon_system.h"
#include "icons/program_icon.h"
#include "icons/user_data_icon.h"

namespace zk {

namespace {

constexpr IconHandlerEntry ICON_HANDLERS[] = {
    {ICON_BRANCH, runBranchIcon},     {ICON_INPUT, runInputIcon},
    {ICON_DISPLAY, runDisplayIcon},   {ICON_USER_DATA, runUserDataIcon},
    {ICON_ASSIGN, runAssignmentIcon}, {ICON_SYSTEM, runSystemIcon},
    {ICON_FILE, runFileIcon},         {ICON_PROGRAM, runProgramIcon},
};

} // namespace

std::span<const IconHandlerEntry> iconHandlerTable() {
    return ICON_HANDLERS;
}

IconHandlers::IconHandlers(const IconContext& c) : context(c) {
    // The closure runs with the member context, not the constructor's argument, which may be a
    // temporary. It holds this, which is why the object cannot be copied.
    for (const IconHandlerEntry& e : iconHandlerTable())
        context.flow.setHandler(e.type, [this, run = e.run](int n) { return run(context, n); });
}

} // namespace zk
