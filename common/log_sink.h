#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zk {

// Where the node's activity log lines go. The node's activity log writes
// "ZELKOR.LOG"; tests record the lines.
class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void writeLog(std::string_view text) = 0;
};

class RecordingLog final : public LogSink {
  public:
    void writeLog(std::string_view text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

} // namespace zk
