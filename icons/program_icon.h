#pragma once

#include <cstdint>

#include "icons/icon_context.h"

namespace zk {

// Icon type 4, the program icon: runs a door for the caller (runDoor).
uint16_t runProgramIcon(IconContext& ctx, int n);

// The caller's minutes for a run from start to end (seconds of the day):
// whole minutes, across midnight as often as it passed.
int32_t doorMinutes(int32_t start, int32_t end);

} // namespace zk
