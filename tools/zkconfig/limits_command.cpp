/*
 * Writes a binary limits file from a text description, or prints such a file as a description.
 * addLimitsCommand binds the options to strings inside the object it returns, the parse fills
 * them, and runLimitsCommand then runs the chosen subcommand. Both ways return 0 on success, or 1
 * through fail with the reason on stderr.
 */
#include "tools/zkconfig/limits_command.h"

#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/dos_file.h"
#include "tools/zkconfig/limits_description.h"

namespace zk {

namespace {

int fail(const std::string& msg) {
    std::cerr << "zkconfig limits: " << msg << "\n";
    return 1;
}

int build(const LimitsCommand& cmd) {
    std::ifstream in(cmd.description, std::ios::binary);
    if (!in) return fail(cmd.description + ": cannot be read");
    std::stringstream ss;
    ss << in.rdbuf();
    LimitsDescription d = parseLimitsDescription(ss.str(), cmd.description);
    if (!d.error.empty()) return fail(d.error);
    // Parsing and encoding finish before the output is opened, so a bad description leaves an
    // existing file as it was.
    std::vector<uint8_t> bytes = encodeLimitsFile(d.records);
    // Under the lock the nodes read it with, so no node sees half a file.
    DosFile f;
    if (f.open(cmd.output, OpenMode::ReadWriteCreate) != 0)
        return fail(cmd.output + ": cannot be written");
    if (f.lock(LockKind::Exclusive) != 0) return fail(cmd.output + ": cannot be locked");
    // The truncate cuts off the tail of a longer old file. The chain stops at the first step that
    // fails.
    if (f.writeAt(0, bytes) != 0 || f.truncate(bytes.size()) != 0 || f.close() != 0)
        return fail(cmd.output + ": write failed");
    std::cout << cmd.output << ": " << d.records.size() << " levels\n";
    return 0;
}

int dump(const LimitsCommand& cmd) {
    DosFile f;
    if (f.open(cmd.file, OpenMode::Read) != 0) return fail(cmd.file + ": cannot be opened");
    if (f.lock(LockKind::Shared) != 0) return fail(cmd.file + ": cannot be locked");
    // The size is taken under the shared lock, and a read that returns fewer bytes counts as a
    // failure.
    uint64_t size = 0;
    if (f.size(size) != 0) return fail(cmd.file + ": cannot be read");
    std::vector<uint8_t> bytes(size);
    size_t got = 0;
    if (f.readAt(0, bytes, got) != 0 || got != size) return fail(cmd.file + ": cannot be read");
    std::string error;
    auto records = decodeLimitsFile(bytes, error);
    if (!records) return fail(cmd.file + ": " + error);
    std::cout << describeLimits(*records);
    return 0;
}

} // namespace

std::unique_ptr<LimitsCommand> addLimitsCommand(CLI::App& app) {
    // Held on the heap so that the addresses given to the options stay valid when the pointer is
    // moved.
    auto cmd = std::make_unique<LimitsCommand>();
    cmd->command = app.add_subcommand("limits", "the security limits file (LIMITS.ZK)");
    cmd->command->require_subcommand(1);
    cmd->build = cmd->command->add_subcommand("build", "write LIMITS.ZK from a TOML description");
    cmd->build->add_option("description", cmd->description, "[[level]] tables")->required();
    cmd->build->add_option("-o,--output", cmd->output, "the limits file (default LIMITS.ZK)");
    cmd->dump = cmd->command->add_subcommand("dump", "print LIMITS.ZK as a description");
    cmd->dump->add_option("file", cmd->file, "the limits file (default LIMITS.ZK)");
    return cmd;
}

int runLimitsCommand(const LimitsCommand& cmd) {
    // An App converts to true when its subcommand was given on the command line.
    if (*cmd.build) return build(cmd);
    if (*cmd.dump) return dump(cmd);
    return fail("build or dump?");
}

} // namespace zk
