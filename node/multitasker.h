#pragma once

#include <cstdint>
#include <string>

namespace zk {

// DESQview and Windows never run beneath this node: both are reported
// absent, and giving up a time slice is the blocking wait itself.
struct MultitaskerState {
    bool desqviewPresent = false;
    uint16_t desqviewVersion = 0;
    bool windowsPresent = false;
    std::string windowsVersionText;
};

void detectDesqview(MultitaskerState& state);
void detectWindows(MultitaskerState& state);
void releaseTimeSlice(const MultitaskerState& state);

// The start-up line of a detected DESQview: "DESQView V2.52 detected."
std::string desqviewLine(uint16_t version);

} // namespace zk
