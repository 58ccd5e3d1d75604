#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zk {

// Every parameter, in order, each after one space (at most 255 characters).
std::string buildCommandTail(std::span<const std::string> params);
// The tail as the switches are searched: one more space, upper case.
std::string finishCommandTail(std::string_view tail);

// The text after the first occurrence of a two-character switch up to the
// next space; nullopt when the switch is not in the tail.
std::optional<std::string> switchValue(std::string_view tail, std::string_view sw);
bool hasSwitch(std::string_view tail, std::string_view sw);

enum class SwitchError { None, BadNodeNumber, BadBaudRate };

struct SwitchSettings {
    uint8_t nodeNumber = 1;
    bool localMode = false;
    bool presetConnection = false;
    int32_t presetBaud = 0;
    SwitchError error = SwitchError::None;
};

// "-N", "-L" and "-B" in the order the start-up reads them: "-L" wins over
// "-B", whose value is then never looked at. Node numbers are 1..255.
SwitchSettings readSwitches(std::string_view tail);

// The "-R" module name: cut to 12, cut at a space, trimmed, ".ZKM" added
// when there is no ".", cut to 12 again. nullopt without "-R".
std::optional<std::string> firstModuleSwitch(std::string_view tail);

// A decimal number of digits only that fits in 32 bits.
std::optional<int32_t> parseDecimal(std::string_view text);

} // namespace zk
