#pragma once

#include <string>

namespace zk {

// A condition the configuration or a module makes impossible. Thrown up to
// the node's main line, which shows "Zelkor terminated!" with the text and
// ends with exit code 1; no caller between may swallow it.
struct FatalStop {
    std::string text;
};

// The sysop's kill request (Ctrl+K): "Process killed!", exit code 0.
struct KillStop {};

[[noreturn]] inline void fatalStop(std::string text) {
    throw FatalStop{std::move(text)};
}
[[noreturn]] inline void killStop() {
    throw KillStop{};
}

} // namespace zk
