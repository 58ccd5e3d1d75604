/*
 * Holds a child's environment as a private list of strings, so that editing it leaves the
 * process's own environ alone. Lookups and changes build the same upper-cased key, "=" included,
 * and compare it with the start of each entry. Sizes are recounted from the list whenever a value
 * is stored.
 */
#include "external/environment.h"

#include <unistd.h>

namespace zk {

namespace {

// The name must not be empty, because back() is called on it; get and set both check first. The
// "=" stops "PATH" from matching "PATHEXT=...".
std::string keyOf(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (key.back() != '=') key += '=';
    return key;
}

} // namespace

ChildEnvironment ChildEnvironment::ofProcess() {
    std::vector<std::string> entries;
    for (char** e = environ; e && *e; ++e)
        entries.emplace_back(*e);
    return ChildEnvironment(std::move(entries));
}

std::string ChildEnvironment::get(std::string_view name) const {
    if (name.empty()) return {};
    const std::string key = keyOf(name);
    for (const std::string& e : entries_)
        if (e.starts_with(key)) return e.substr(key.size());
    return {};
}

size_t ChildEnvironment::used() const {
    size_t n = 1;
    for (const std::string& e : entries_)
        n += e.size() + 1;
    return n;
}

bool ChildEnvironment::set(std::string_view name, std::string_view value) {
    if (name.empty()) return false;
    const std::string key = keyOf(name);
    auto match = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->starts_with(key)) {
            match = it;
            break;
        }
    if (!value.empty()) {
        // Replacing "A=1" by "A=22" gives back 4 bytes and charges 5. The check precedes the
        // erase, so a refusal leaves the old entry in place.
        size_t need = used();
        if (match != entries_.end()) need -= match->size() + 1;
        need += key.size() + value.size() + 1;
        if (need > capacity_) return false;
    }
    if (match != entries_.end()) entries_.erase(match);
    if (!value.empty()) entries_.push_back(key + std::string(value));
    return true;
}

} // namespace zk
