/*
 * Joins the program's parameters into one string and picks the switches out of it by plain
 * substring search. The tail goes through buildCommandTail and finishCommandTail first, since the
 * searches are case-sensitive and look for upper-case letters. readSwitches and firstModuleSwitch
 * then each search that same tail, so the order in which switches were typed does not matter.
 */
#include "node/command_line.h"

#include "common/strings.h"

namespace zk {

std::string buildCommandTail(std::span<const std::string> params) {
    std::string tail;
    for (const std::string& p : params) {
        tail += ' ';
        tail += p;
    }
    return cutTo(tail, MAX_TEXT);
}

std::string finishCommandTail(std::string_view tail) {
    return upperCase(cutTo(std::string(tail) + " ", MAX_TEXT));
}

std::optional<std::string> switchValue(std::string_view tail, std::string_view sw) {
    size_t at = tail.find(sw);
    if (at == std::string_view::npos) return std::nullopt;
    // The value must touch its switch: "-N5 " gives "5", while "-N 5 " gives an empty text, which
    // readSwitches rejects. Without a closing space the value runs to the end of the tail.
    std::string_view rest = tail.substr(at + sw.size());
    size_t space = rest.find(' ');
    return std::string(rest.substr(0, space));
}

bool hasSwitch(std::string_view tail, std::string_view sw) {
    return tail.find(sw) != std::string_view::npos;
}

std::optional<int32_t> parseDecimal(std::string_view text) {
    // Ten digits are enough for 2147483647 and cannot overflow the 64-bit sum; 9999999999 is
    // refused by the range check below.
    if (text.empty() || text.size() > 10) return std::nullopt;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(v);
}

SwitchSettings readSwitches(std::string_view tail) {
    SwitchSettings s;
    if (auto n = switchValue(tail, "-N")) {
        auto v = parseDecimal(*n);
        // The node number is one byte, and node 0 would name no message file.
        if (!v || *v < 1 || *v > 255) {
            s.error = SwitchError::BadNodeNumber;
            return s;
        }
        s.nodeNumber = static_cast<uint8_t>(*v);
    }
    if (hasSwitch(tail, "-L")) {
        s.localMode = true;
        return s;
    }
    if (auto b = switchValue(tail, "-B")) {
        auto v = parseDecimal(*b);
        if (!v) {
            s.error = SwitchError::BadBaudRate;
            return s;
        }
        s.presetBaud = *v;
        s.presetConnection = true;
    }
    return s;
}

std::optional<std::string> firstModuleSwitch(std::string_view tail) {
    auto v = switchValue(tail, "-R");
    if (!v) return std::nullopt;
    std::string name = cutTo(*v, 12);
    name = trimBlanks(name.substr(0, name.find(' ')));
    // "-RMENU" gives "MENU.ZKM", while "-RMENU.X" keeps its own extension.
    if (name.find('.') == std::string::npos) name = cutTo(name + ".ZKM", 12);
    return name;
}

} // namespace zk
