#include "platform/video_memory.h"

namespace zk {

void VideoMemory::clear() {
    for (int i = 0; i < CELLS; ++i) {
        bytes_[i * 2] = 0;
        bytes_[i * 2 + 1] = 7;
    }
    ++generation_;
}

std::array<VideoMemory::Rgb, 16> VideoMemory::defaultPalette() {
    return {{{0, 0, 0},
             {0, 0, 42},
             {0, 42, 0},
             {0, 42, 42},
             {42, 0, 0},
             {42, 0, 42},
             {42, 21, 0},
             {42, 42, 42},
             {21, 21, 21},
             {21, 21, 63},
             {21, 63, 21},
             {21, 63, 63},
             {63, 21, 21},
             {63, 21, 63},
             {63, 63, 21},
             {63, 63, 63}}};
}

} // namespace zk
