#pragma once

// zkconfig limits: the security limits file from a description and back.
//   zkconfig limits build DESCRIPTION.toml [-o LIMITS.ZK]
//   zkconfig limits dump [LIMITS.ZK]

#include <memory>
#include <string>

namespace CLI {
class App;
}

namespace zk {

struct LimitsCommand {
    CLI::App* command = nullptr;
    CLI::App* build = nullptr;
    CLI::App* dump = nullptr;
    std::string description;
    std::string output = "LIMITS.ZK";
    std::string file = "LIMITS.ZK";
};

// Adds the subcommand to app; the object must live until the parse is done.
std::unique_ptr<LimitsCommand> addLimitsCommand(CLI::App& app);
// Runs it when it was chosen; the exit code.
int runLimitsCommand(const LimitsCommand& cmd);

} // namespace zk
