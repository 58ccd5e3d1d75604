#pragma once

#include <string>
#include <string_view>

#include "common/files.h"
#include "common/log_sink.h"
#include "platform/clock.h"
#include "platform/dos_path.h"

namespace zk {

constexpr const char* LOG_FILE_NAME = "ZELKOR.LOG";
extern const char* const MONTH_NAMES[12];

// One log line: "> " day month year, two blanks, the time, blanks to
// column 26, the text; cut at 255 characters. An empty text is an empty line.
std::string formatLogLine(const DateTime& when, std::string_view text);

// "ZELKOR.LOG" in the start directory, opened, appended to and closed for
// each line, so that nodes share it and the sysop may move it between lines.
class ActivityLog final : public LogSink {
  public:
    ActivityLog(const DosPaths& paths, FileUtil& files, Clock& clock)
        : paths_(paths), files_(files), clock_(clock) {}

    void writeLog(std::string_view text) override;

    std::string startDir;   // DOS form, where the log lives
    bool localMode = false; // "-L" runs log nothing

  private:
    const DosPaths& paths_;
    FileUtil& files_;
    Clock& clock_;
};

} // namespace zk
