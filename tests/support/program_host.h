#pragma once

// The node's part of running a program, for the icon tests: real drop files
// in the directories given, an environment of its own, and a runProgram
// that runs nothing but what the test puts there (it may move the fake
// clock on, write a DOORRET.ZK, choose the result).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/strings.h"
#include "external/drop_files.h"
#include "external/environment.h"
#include "external/program_host.h"
#include "script/script_context.h"
#include "script/variables.h"

namespace zk::test {

class RecordingProgramHost final : public ProgramHost {
  public:
    struct Run {
        std::string program;
        std::string parameters;
        bool swap;
    };

    // The system directory is the configuration's as it is at each run.
    RecordingProgramHost(FileUtil& files, ScriptContext& script, std::string start)
        : startDir(std::move(start)), files_(files), script_(script) {}

    ChildEnvironment& environment() override { return env; }
    DropFiles& dropFiles() override {
        drop_ = std::make_unique<DropFiles>(files_, startDir, script_.config.systemPath);
        return *drop_;
    }
    DropFileValues dropFileValues() override {
        return zk::dropFileValues(script_, currentUserRecord, remote, nodeNumber, emulation);
    }
    void waitOutputDrained() override { ++drainWaits; }
    void runProgram(const std::string& program, const std::string& parameters, bool swap) override {
        runs.push_back({program, parameters, swap});
        const uint16_t result = onRun ? onRun(runs.back()) : 0;
        assignVariable(script_, "^EC0", ' ', intToStr(static_cast<int16_t>(result)));
    }
    int sessionWindowBottom() override { return windowBottom; }
    void restoreSessionWindow() override { ++windowRestores; }

    std::string startDir;
    ChildEnvironment env{{"COMSPEC=/bin/sh"}};
    std::function<uint16_t(const Run&)> onRun;
    std::vector<Run> runs;
    int drainWaits = 0;
    int windowRestores = 0;
    int windowBottom = 24;
    int32_t currentUserRecord = 0;
    bool remote = true;
    uint8_t nodeNumber = 1;
    uint8_t emulation = 1;

  private:
    FileUtil& files_;
    ScriptContext& script_;
    std::unique_ptr<DropFiles> drop_;
};

} // namespace zk::test
