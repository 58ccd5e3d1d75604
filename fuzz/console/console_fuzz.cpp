// Any byte stream through consoleChar: no crash, no access outside the
// screen or the window table, the parser's buffer bounded, the cursor on the
// screen, and a bounded amount of work however repeats are nested.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "comm/console.h"
#include "platform/host_keyboard.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_keyboard.h"

namespace {

// Two screens' worth per repeat: enough to fill, scroll and wrap every
// window, and the same cut-off path as the node's larger budget.
constexpr int32_t FUZZ_REPEAT_WORK = 4096;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zk::VideoMemory video;
    zk::TextWindow window(video);
    zk::FakeClock clock;
    zk::FakeKeyboard keyboard(clock);
    zk::ConsoleState state;
    zk::Console console(state, video, window, clock);
    console.setKeyboard(&keyboard);
    console.setRepeatWork(FUZZ_REPEAT_WORK);
    console.resetConsole();
    for (size_t i = 0; i < size; ++i) {
        console.consoleChar(data[i]);
        if (state.parserState < 1 || state.parserState > 3) std::abort();
        if (video.cursorColumn() < 1 || video.cursorColumn() > zk::VideoMemory::COLUMNS ||
            video.cursorRow() < 1 || video.cursorRow() > zk::VideoMemory::ROWS)
            std::abort();
    }
    return 0;
}
