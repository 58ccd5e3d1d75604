#pragma once

// The command side of the virtual modem: collecting "AT" command lines from
// the bytes the node sends, and splitting a line into its commands, as a
// Hayes-compatible modem does.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

// The longest command line a modem buffers (after "AT").
constexpr size_t HAYES_LINE_MAX = 60;

// Collects one command line. Bytes before "AT" are ignored; BS takes the
// last character back; CR ends the line; "A/" repeats the last line.
class HayesLineCollector {
  public:
    enum class Result { None, Line, Repeat, Overflow };

    // echo: the byte the modem echoes (-1: nothing).
    Result feed(uint8_t b, int& echo);
    const std::string& line() const { return line_; }
    const std::string& lastLine() const { return last_; }
    void reset() {
        state_ = State::Idle;
        line_.clear();
    }

  private:
    enum class State { Idle, SawA, Collecting };
    State state_ = State::Idle;
    std::string line_;
    std::string last_;
    bool overflow_ = false;
};

struct HayesCommand {
    char prefix = 0; // 0, '&', '\\' or '%'
    char letter = 0; // upper case
    int number = 0;  // the digits after the letter, 0 when none
    bool hasNumber = false;
    // S registers: "Sn=v" sets, "Sn?" asks.
    enum class RegisterOp { None, Set, Query } op = RegisterOp::None;
    int value = 0;
    std::string dial; // D: the rest of the line
};

// Splits the text after "AT" (blanks ignored, case ignored). Returns false
// at the first malformed command; the commands before it are in out.
bool parseHayesLine(std::string_view body, std::vector<HayesCommand>& out);

} // namespace zk
