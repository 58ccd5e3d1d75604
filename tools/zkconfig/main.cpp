// zkconfig: the configuration editor's command-line form.
//   zkconfig [-f FILE] init SYSTEMPATH [--sysop NAME] [--board NAME]
//   zkconfig [-f FILE] get FIELD | set FIELD VALUE... | dump | fields
//   zkconfig limits build DESCRIPTION.toml [-o LIMITS.ZK] | limits dump [LIMITS.ZK]
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "common/config_record.h"
#include "platform/dos_file.h"
#include "tools/shared/board_paths.h"
#include "tools/zkconfig/config_fields.h"
#include "tools/zkconfig/limits_command.h"

namespace {

// A command line that does not say what to do.
constexpr int USAGE_ERROR = 2;

int fail(const std::string& msg) {
    std::cerr << "zkconfig: " << msg << "\n";
    return 1;
}

bool readConfig(const std::string& path, zk::ConfigRecord& rec, std::string& error) {
    zk::DosFile f;
    if (f.open(path, zk::OpenMode::Read) != 0) {
        error = path + ": cannot be opened";
        return false;
    }
    if (f.lock(zk::LockKind::Shared) != 0) {
        error = path + ": cannot be locked";
        return false;
    }
    std::array<uint8_t, zk::CONFIG_RECORD_SIZE> bytes{};
    size_t got = 0;
    if (f.readAt(0, bytes, got) != 0 || got < zk::CONFIG_RECORD_SIZE) {
        error = path + ": not a whole configuration record (" + std::to_string(got) + " bytes)";
        return false;
    }
    rec = zk::decodeConfigRecord(bytes);
    // The node refuses such a file; say which fields to set again.
    for (const std::string& name : zk::overlongConfigTexts(bytes))
        std::cerr << "zkconfig: " << path << ": " << name
                  << " claims more characters than it holds; the node will not start\n";
    return true;
}

bool writeConfig(const std::string& path, const zk::ConfigRecord& rec, std::string& error) {
    zk::DosFile f;
    if (f.open(path, zk::OpenMode::ReadWriteCreate) != 0) {
        error = path + ": cannot be written";
        return false;
    }
    if (f.lock(zk::LockKind::Exclusive) != 0) {
        error = path + ": cannot be locked";
        return false;
    }
    auto bytes = zk::encodeConfigRecord(rec);
    if (f.writeAt(0, bytes) != 0 || f.truncate(zk::CONFIG_RECORD_SIZE) != 0 || f.close() != 0) {
        error = path + ": write failed";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Zelkor configuration editor (command-line form)", "zkconfig"};
    app.require_subcommand(1);
    std::string file = "ZELKOR.CFG";
    app.add_option("-f,--file", file, "configuration file");

    auto* init = app.add_subcommand("init", "write a new configuration with the defaults");
    std::string systemPath, sysop = "John Doe", board = "The Hollow BBS";
    init->add_option("systemPath", systemPath, "the board's system directory, DOS form")
        ->required();
    init->add_option("--sysop", sysop);
    init->add_option("--board", board);
    bool force = false;
    init->add_flag("--force", force, "replace an existing file");

    auto* get = app.add_subcommand("get", "print one field");
    std::string field;
    get->add_option("field", field)->required();
    auto* set = app.add_subcommand("set", "set fields: FIELD VALUE [FIELD VALUE ...]");
    std::vector<std::string> pairs;
    set->add_option("pairs", pairs)->required()->expected(-2);
    auto* dump = app.add_subcommand("dump", "print every field");
    auto* list = app.add_subcommand("fields", "list the field names");
    auto limits = zk::addLimitsCommand(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        // The message, then the usage of the command that was being read.
        CLI::App* current = &app;
        std::string command = "zkconfig";
        for (auto subs = current->get_subcommands(); !subs.empty();
             subs = current->get_subcommands()) {
            current = subs.back();
            command += " " + current->get_name();
        }
        std::string help = current->help();
        const std::string usage = "Usage: " + current->get_name();
        if (help.find(usage) != std::string::npos)
            help.replace(help.find(usage), usage.size(), "Usage: " + command);
        std::cerr << "zkconfig: " << e.what() << "\n\n" << help;
        return USAGE_ERROR;
    }
    std::string error;

    if (*limits->command) return zk::runLimitsCommand(*limits);

    if (*list) {
        for (const auto& n : zk::configFieldNames())
            std::cout << n << "\n";
        return 0;
    }
    // The file as the node finds it: through the drive table, in any case.
    zk::BoardPaths boardPaths = zk::loadBoardPaths();
    if (!boardPaths.error.empty()) return fail(boardPaths.error);
    file = boardPaths.host(file);
    if (*init) {
        if (!force && ::access(file.c_str(), F_OK) == 0)
            return fail(file + " exists (use --force to replace it)");
        std::string path = systemPath;
        if (!path.empty() && path.back() != '\\') path += '\\';
        if (path.size() > 40) return fail("systemPath holds at most 40 characters");
        zk::ConfigRecord rec =
            zk::defaultConfigRecord(path, sysop.substr(0, 40), board.substr(0, 40));
        return writeConfig(file, rec, error) ? 0 : fail(error);
    }
    zk::ConfigRecord rec;
    if (!readConfig(file, rec, error)) return fail(error);
    if (*get) {
        auto v = zk::getConfigField(rec, field);
        if (!v) return fail(zk::unknownConfigField(field));
        std::cout << *v << "\n";
        return 0;
    }
    if (*dump) {
        for (const auto& n : zk::configFieldNames())
            std::cout << n << " = " << *zk::getConfigField(rec, n) << "\n";
        return 0;
    }
    if (*set) {
        if (pairs.size() % 2 != 0) return fail("set takes FIELD VALUE pairs");
        for (size_t i = 0; i < pairs.size(); i += 2) {
            std::string err = zk::setConfigField(rec, pairs[i], pairs[i + 1]);
            if (!err.empty()) return fail(err);
        }
        return writeConfig(file, rec, error) ? 0 : fail(error);
    }
    return 0;
}
