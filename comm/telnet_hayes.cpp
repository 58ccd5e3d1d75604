/*
 * Turns the bytes a node sends into modem commands in two steps. feed() is a state machine that
 * looks for "AT", gathers what follows up to CR and tells the caller which byte to echo.
 * parseHayesLine() splits such a line into commands but runs none of them. The collected line
 * stays readable after CR, until the next "AT" or a reset().
 */
#include "comm/telnet_hayes.h"

#include <cctype>

namespace zk {

HayesLineCollector::Result HayesLineCollector::feed(uint8_t b, int& echo) {
    echo = -1;
    char c = static_cast<char>(std::toupper(b));
    switch (state_) {
    case State::Idle:
        if (c == 'A') {
            state_ = State::SawA;
            echo = b;
        }
        return Result::None;
    case State::SawA:
        if (c == 'T') {
            state_ = State::Collecting;
            line_.clear();
            overflow_ = false;
            echo = b;
            return Result::None;
        }
        if (c == '/') {
            state_ = State::Idle;
            echo = b;
            return Result::Repeat;
        }
        // A second A may be the real start of the command, so "AAT" still opens a line.
        state_ = c == 'A' ? State::SawA : State::Idle;
        if (c == 'A') echo = b;
        return Result::None;
    case State::Collecting:
        echo = b;
        if (b == '\r') {
            state_ = State::Idle;
            if (overflow_) return Result::Overflow;
            // Reached only by a line that fit, so "A/" repeats the last good line after an
            // overflow.
            last_ = line_;
            return Result::Line;
        }
        if (b == 8) {
            if (!line_.empty()) line_.pop_back();
            return Result::None;
        }
        if (b == '\n') {
            echo = -1;
            return Result::None;
        }
        // The 60th character still fits and the 61st sets overflow_. Backspace does not clear the
        // flag, so the CR then reports Overflow.
        if (line_.size() >= HAYES_LINE_MAX)
            overflow_ = true;
        else
            line_.push_back(static_cast<char>(b));
        return Result::None;
    }
    return Result::None;
}

namespace {

bool readNumber(std::string_view s, size_t& i, int& value) {
    size_t start = i;
    long v = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        // Once v reaches 100000 further digits are consumed but not added: "1234567" gives 123456,
        // and v cannot overflow.
        if (v < 100000) v = v * 10 + (s[i] - '0');
        ++i;
    }
    value = static_cast<int>(v);
    return i > start;
}

} // namespace

bool parseHayesLine(std::string_view body, std::vector<HayesCommand>& out) {
    std::string s;
    for (char c : body)
        if (c != ' ') s.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    size_t i = 0;
    while (i < s.size()) {
        HayesCommand cmd;
        if (s[i] == '&' || s[i] == '\\' || s[i] == '%') cmd.prefix = s[i++];
        if (i >= s.size() || !std::isalpha(static_cast<unsigned char>(s[i]))) return false;
        cmd.letter = s[i++];
        // Dialling takes the whole rest of the line, so letters and digits in it are not parsed as
        // commands.
        if (cmd.prefix == 0 && cmd.letter == 'D') {
            cmd.dial = s.substr(i);
            out.push_back(cmd);
            return true;
        }
        cmd.hasNumber = readNumber(s, i, cmd.number);
        if (cmd.prefix == 0 && cmd.letter == 'S') {
            if (!cmd.hasNumber) return false;
            if (i < s.size() && s[i] == '=') {
                ++i;
                cmd.op = HayesCommand::RegisterOp::Set;
                readNumber(s, i, cmd.value); // "S0=" sets 0
            } else if (i < s.size() && s[i] == '?') {
                ++i;
                cmd.op = HayesCommand::RegisterOp::Query;
            } else {
                return false;
            }
        }
        out.push_back(cmd);
    }
    return true;
}

} // namespace zk
