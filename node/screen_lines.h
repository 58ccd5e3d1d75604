#pragma once

#include <cstdio>
#include <string_view>

#include "platform/text_window.h"

namespace zk {

// The lines the node writes to its own screen outside a session (start-up,
// fatal stops, closing lines). When no display shows the screen (headless),
// they also go to standard output as plain text, for scripts and service
// managers.
class ScreenLines {
  public:
    ScreenLines(TextWindow& window, bool echo, std::FILE* out = stdout)
        : window_(window), echo_(echo), out_(out) {}

    void setColours(int foreground, int background) { window_.setColours(foreground, background); }
    void wholeScreenCleared();
    void write(std::string_view text);
    void line(std::string_view text = {});
    // A line for standard output only (when echoing), not for the screen.
    void echoOnly(std::string_view text);
    bool echo() const { return echo_; }
    TextWindow& window() { return window_; }

  private:
    void echoText(std::string_view text);
    TextWindow& window_;
    bool echo_;
    std::FILE* out_;
};

} // namespace zk
