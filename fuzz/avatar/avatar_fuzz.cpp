// Any byte stream through the Avatar translation, as outChar sends it: the
// translation first, then the local console; what the translation sends
// is fed to a second console, the caller's. Nothing may crash or read
// outside a buffer; the filter's buffer stays bounded; a byte outside a
// sequence (and every byte with the translation off) goes out unchanged;
// one byte never sends more than one translated sequence's worth; both
// cursors stay on the screen.
//
// Input: the first byte's bit 0 switches the translation on, bit 1 off
// again half way through; the rest is the stream.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "comm/avatar.h"
#include "comm/console.h"
#include "tests/support/fake_clock.h"

namespace {

using namespace zk;

// Two screens' worth per repeat pattern: enough to fill, scroll and wrap,
// and the same cut-off path as the node's larger budget.
constexpr int32_t FUZZ_REPEAT_WORK = 4096;

// The longest translation ("J" 0 or 1: three Avatar commands).
constexpr size_t MAX_SENT_PER_BYTE = 16;

struct Screen {
    VideoMemory video;
    TextWindow window{video};
    FakeClock clock;
    ConsoleState state;
    Console console{state, video, window, clock};
    Screen() {
        console.resetConsole();
        console.setRepeatWork(FUZZ_REPEAT_WORK);
    }

    bool cursorOnScreen() const {
        return video.cursorColumn() >= 1 && video.cursorColumn() <= VideoMemory::COLUMNS &&
               video.cursorRow() >= 1 && video.cursorRow() <= VideoMemory::ROWS;
    }
};

void check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Screen local, caller;
    AvatarState filter;
    resetAvatarFilter(filter);
    setAvatarOn(filter, (data[0] & 1) != 0);
    const size_t switchOffAt = (data[0] & 2) ? size / 2 : size;
    std::string out;
    for (size_t i = 1; i < size; ++i) {
        if (i == switchOffAt) setAvatarOn(filter, false);
        const uint8_t c = data[i];
        const bool transparent = filter.filterState == FILTER_TRANSPARENT;
        out.clear();
        filterAvatarByte(filter, local.state,
                         {local.console.cursorColumn(), local.console.cursorRow()}, c, out);
        local.console.consoleChar(c);
        caller.console.consoleString(out);

        if (transparent && !(filter.avatarOn && c == 27))
            check(out.size() == 1 && static_cast<uint8_t>(out[0]) == c);
        check(out.size() <= MAX_SENT_PER_BYTE);
        check(filter.filterState == FILTER_TRANSPARENT || filter.filterState == FILTER_COLLECTING);
        check(filter.filterBuffer.length <= PARAM_BUFFER_SIZE);
        check(filter.avatarForeground <= 31 && filter.avatarBackground <= 7);
        check(local.cursorOnScreen() && caller.cursorOnScreen());
    }
    return 0;
}
