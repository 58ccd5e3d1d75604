// zkview: feeds a file (or standard input) through the local console from
// its reset state and shows the screen on the terminal until a key is
// pressed; with --dump it prints the screen as text, cursor and attributes.
// With --keys it prints the PC code of every key pressed, until Esc.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "comm/console.h"
#include "comm/console_glyphs.h"
#include "common/cp437.h"
#include "platform/clock.h"
#include "platform/host_display.h"
#include "platform/host_keyboard.h"
#include "platform/host_terminal.h"
#include "platform/text_window.h"
#include "platform/video_memory.h"

namespace {

constexpr const char* USAGE = "usage: zkview [--dump | --keys] [FILE]\n";

bool readInput(const std::string& file, std::string& bytes) {
    if (file.empty() || file == "-") {
        bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return true;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void dump(const zk::VideoMemory& video) {
    std::string out;
    for (int row = 1; row <= zk::VideoMemory::ROWS; ++row) {
        for (int col = 1; col <= zk::VideoMemory::COLUMNS; ++col) {
            uint8_t ch = video.charAt(col, row);
            zk::appendUtf8(out, ch == 0 ? U' ' : zk::cp437ToUnicode(ch));
        }
        out += '\n';
    }
    out += "cursor " + std::to_string(video.cursorColumn()) + " " +
           std::to_string(video.cursorRow()) + "\n";
    static const char HEX[] = "0123456789ABCDEF";
    for (int row = 1; row <= zk::VideoMemory::ROWS; ++row) {
        for (int col = 1; col <= zk::VideoMemory::COLUMNS; ++col) {
            uint8_t a = video.attrAt(col, row);
            out += HEX[a >> 4];
            out += HEX[a & 15];
        }
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

// The keyboard of the terminal, also when standard input is the file.
int keyboardFd() {
    if (isatty(STDIN_FILENO)) return STDIN_FILENO;
    return ::open("/dev/tty", O_RDWR | O_CLOEXEC);
}

int showKeys(zk::Clock& clock) {
    int fd = keyboardFd();
    if (fd < 0 || !isatty(STDOUT_FILENO)) {
        std::cerr << "zkview: --keys needs a terminal\n";
        return 2;
    }
    zk::HostTerminal terminal(fd, STDOUT_FILENO);
    zk::setTerminalRestoreText("\r\n");
    zk::TerminalKeyboard keyboard(clock, fd, zk::cp437Glyphs());
    std::printf("Press keys; Esc ends.\r\n");
    std::fflush(stdout);
    zk::KeyCode key;
    for (;;) {
        while (!keyboard.takeKey(key)) {
            if (keyboard.endOfInput()) return 0;
            pollfd p{fd, POLLIN, 0};
            clock.wait(std::span<pollfd>(&p, 1), zk::WAIT_FOREVER);
        }
        std::printf("key %02X %02X\r\n", key.ascii, key.scan);
        std::fflush(stdout);
        if (key.ascii == 27) return 0;
    }
}

} // namespace

int main(int argc, char** argv) {
    bool dumpMode = false;
    bool keysMode = false;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--dump") {
            dumpMode = true;
        } else if (a == "--keys") {
            keysMode = true;
        } else if (a == "-h" || a == "--help") {
            std::cout << USAGE;
            return 0;
        } else if (a.size() > 1 && a[0] == '-') {
            std::cerr << "zkview: unknown option " << a << "\n" << USAGE;
            return 2;
        } else if (file.empty()) {
            file = a;
        } else {
            std::cerr << USAGE;
            return 2;
        }
    }
    zk::RealClock clock;
    if (keysMode) return showKeys(clock);

    std::string bytes;
    if (!readInput(file, bytes)) {
        std::cerr << "zkview: cannot read " << file << "\n";
        return 1;
    }

    zk::VideoMemory video;
    zk::TextWindow window(video);
    zk::ConsoleState state;
    // Pauses in the stream cost no time when only the result is wanted.
    zk::InstantClock instant(clock.now());
    zk::Clock& feedClock = dumpMode ? static_cast<zk::Clock&>(instant) : clock;
    zk::Console console(state, video, window, feedClock);
    console.resetConsole();

    if (dumpMode) {
        console.consoleString(bytes);
        dump(video);
        return 0;
    }

    int fd = keyboardFd();
    if (fd < 0 || !isatty(STDOUT_FILENO)) {
        std::cerr << "zkview: no terminal to show the screen on (use --dump)\n";
        return 2;
    }
    const auto glyphs = zk::cp437Glyphs();
    zk::HostTerminal terminal(fd, STDOUT_FILENO);
    zk::TerminalKeyboard keyboard(clock, fd, glyphs);
    {
        zk::TerminalDisplay display(video, clock, STDOUT_FILENO, glyphs);
        console.setKeyboard(&keyboard);
        console.setBeforePause([&display] { display.present(); });
        display.present();
        for (char c : bytes) {
            console.consoleChar(static_cast<uint8_t>(c));
            display.flush();
        }
        display.present();
        while (!keyboard.keyPressed() && !keyboard.endOfInput()) {
            // A resize wakes the wait too, and the screen is drawn anew.
            pollfd p[2] = {{fd, POLLIN, 0}, {zk::terminalResizeFd(), POLLIN, 0}};
            clock.wait(std::span<pollfd>(p, p[1].fd >= 0 ? 2 : 1), zk::WAIT_FOREVER);
            display.present();
        }
    }
    return 0;
}
