/*
 * Reports both multitaskers as absent, gives up no time slice, and formats the DESQview start-up
 * line.
 */
#include "node/multitasker.h"

namespace zk {

void detectDesqview(MultitaskerState& state) {
    state.desqviewPresent = false;
    state.desqviewVersion = 0;
}

void detectWindows(MultitaskerState& state) {
    state.windowsPresent = false;
    state.windowsVersionText.clear();
}

void releaseTimeSlice(const MultitaskerState&) {}

std::string desqviewLine(uint16_t version) {
    // High byte major, low byte minor: 0x0234 gives V2.52.
    return "DESQView V" + std::to_string(version >> 8) + "." + std::to_string(version & 0xFF) +
           " detected.";
}

} // namespace zk
