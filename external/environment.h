#pragma once

// The environment a child program starts with: the node's own, as it was
// when the node started, plus what the node sets for its children (COMSPEC,
// DORINFO). Entries are "NAME=value" as the C library keeps them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

// The room the entries may take together, counting each entry's closing
// zero byte and the one after the last, as the kernel would pass them.
constexpr size_t ENVIRONMENT_CAPACITY = 128 * 1024;

class ChildEnvironment {
  public:
    ChildEnvironment() = default;
    explicit ChildEnvironment(std::vector<std::string> entries,
                              size_t capacity = ENVIRONMENT_CAPACITY)
        : entries_(std::move(entries)), capacity_(capacity) {}
    // The environment of this process.
    static ChildEnvironment ofProcess();

    // The value of the first entry "NAME=" (name upper-cased), or empty.
    std::string get(std::string_view name) const;
    // Sets, replaces or (for an empty value) removes the entry of name:
    // upper-cased a..z, "=" appended unless it ends in one; the first entry
    // that begins with exactly that replaces. False for an empty name or
    // when the entries would not fit the capacity; nothing changes then.
    bool set(std::string_view name, std::string_view value);

    const std::vector<std::string>& entries() const { return entries_; }
    // Bytes the entries take (each with its zero byte, plus the closing one).
    size_t used() const;

  private:
    std::vector<std::string> entries_;
    size_t capacity_ = ENVIRONMENT_CAPACITY;
};

} // namespace zk
