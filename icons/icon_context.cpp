/*
 * Refers into the running module's icons, which a module load may replace.
 */
#include "icons/icon_context.h"

#include "engine/flow.h"

namespace zk {

IconRecord& iconAt(IconContext& ctx, int n) {
    return ctx.flow.state().icons[static_cast<size_t>(n)];
}

} // namespace zk
