#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/screen_draw.h"
#include "platform/video_memory.h"

namespace zk {

// The installer's background: a framed blue screen with the product's name
// in large block letters (4000 bytes of character and attribute).
std::array<uint8_t, VideoMemory::BYTES> backgroundPicture();

// The credit line under "P r o f e s s i o n a l": two names joined by
// " & ", kept scrambled as the product's other credit texts are.
std::string installerCreditLine();

// The finished title screen without its marquees: the picture, the two
// marquee frames, "TM", the edition and credit lines and the two bars.
void drawTitleScreen(ScreenDraw& draw);

// Step k (1..63) of the fade-in: each 6-bit component whose target is above
// 63 - k has been raised k - (63 - target) times; at step 63 all are there.
std::array<VideoMemory::Rgb, 16> fadeStep(const std::array<VideoMemory::Rgb, 16>& target, int k);
constexpr int FADE_STEPS = 63;
constexpr int FADE_STEP_MS = 20;

} // namespace zk
