/*
 * Writes lines to the node's text window and, when echoing is on, repeats them as UTF-8 on a
 * second stream.
 */
#include "node/screen_lines.h"

#include <string>

#include "common/cp437.h"

namespace zk {

void ScreenLines::wholeScreenCleared() {
    window_.wholeScreen();
    window_.clear();
}

void ScreenLines::write(std::string_view text) {
    window_.write(text);
    echoText(text);
}

void ScreenLines::echoOnly(std::string_view text) {
    echoText(text);
    echoText("\n");
}

void ScreenLines::echoText(std::string_view text) {
    if (!echo_) return;
    std::string out;
    for (char c : text) {
        // Dropping the carriage return turns "\r\n" into a plain "\n".
        if (c == '\r') continue;
        // The cast keeps bytes from 128 up, which would be negative as signed chars and fail the
        // test.
        if (c == '\n' || c == '\t' || static_cast<uint8_t>(c) >= 32)
            appendUtf8(out, c == '\n' || c == '\t' ? static_cast<char32_t>(c)
                                                   : cp437ToUnicode(static_cast<uint8_t>(c)));
    }
    std::fwrite(out.data(), 1, out.size(), out_);
    std::fflush(out_);
}

void ScreenLines::line(std::string_view text) {
    write(text);
    write("\r\n");
}

} // namespace zk
