// zkconfig: the configuration editor.
//   zkconfig [-f FILE]                    the full-screen editor
//   zkconfig [-f FILE] -U N               the user editor on record N (0: the list)
//   zkconfig [-f FILE] init SYSTEMPATH [--sysop NAME] [--board NAME]
//   zkconfig [-f FILE] get FIELD | set FIELD VALUE... | dump | fields
//   zkconfig limits build DESCRIPTION.toml [-o LIMITS.ZK] | limits dump [LIMITS.ZK]
//   zkconfig [-f FILE] users list | show N | set N FIELD VALUE | password N
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "common/config_record.h"
#include "common/files.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/exit_chain.h"
#include "platform/host_terminal.h"
#include "platform/termination.h"
#include "tools/shared/board_paths.h"
#include "tools/zkconfig/board_files.h"
#include "tools/zkconfig/config_editor.h"
#include "tools/zkconfig/config_fields.h"
#include "tools/zkconfig/limits_command.h"
#include "tools/zkconfig/users_command.h"
#include "ui/terminal_screen.h"

namespace {

// A command line that does not say what to do.
constexpr int USAGE_ERROR = 2;

// Prints to standard error and hands back 1, so a caller can write "return fail(...)". A command
// line that cannot be understood ends with USAGE_ERROR (2) instead, which lets a script tell the
// two apart.
int fail(const std::string& msg) {
    std::cerr << "zkconfig: " << msg << "\n";
    return 1;
}

// Fills rec only when the file could be read; otherwise rec is left alone and error says why.
// Texts with an overlong length are reported as warnings and still count as success, so that get,
// dump and set keep working on such a file and set can repair it.
bool readConfig(const std::string& path, zk::ConfigRecord& rec, std::string& error) {
    auto read = zk::readConfigFile(path, error);
    if (!read) return false;
    rec = *read;
    // The node refuses such a file; say which fields to set again.
    for (const std::string& name : zk::overlongConfigTexts(rec.image))
        std::cerr << "zkconfig: " << path << ": " << name
                  << " claims more characters than it holds; the node will not start\n";
    return true;
}

// The full-screen editor on the terminal; userRecord -1: the configuration.
int fullScreen(const zk::BoardPaths& boardPaths, const std::string& file, int64_t userRecord) {
    // Tested before the screen is taken over, so this message goes to the ordinary terminal.
    if (zk::hostFileKind(file) == zk::FileKind::Missing)
        return fail(file + " does not exist; zkconfig init SYSTEMPATH writes a new one");
    zk::installTerminationHandlers();
    zk::RealClock clock;
    std::string error;
    int code = 0;
    {
        // Lives only inside these braces: its destructor has run before the error is printed
        // below. The objects declared after it hold references into it and are destroyed first, so
        // keep this order of declaration.
        zk::TerminalScreen screen(clock, STDIN_FILENO, STDOUT_FILENO);
        zk::FileUtil files(boardPaths.paths, screen.clock());
        zk::EditorScreen editorScreen{screen.draw(), screen.keys(), files};
        zk::ConfigEditor editor(editorScreen, boardPaths.paths, file);
        if (!editor.load(error)) {
            code = 1;
        } else {
            // The file has to be loaded before either editor runs. With -U 0 or more the user
            // editor starts; the preset -1 leads to the configuration pages.
            code = userRecord >= 0 ? editor.runUsers(userRecord) : editor.run();
            screen.draw().clearScreenDirect();
            screen.present();
        }
    }
    if (code != 0) std::cerr << "zkconfig: " << error << "\n";
    return code;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Zelkor configuration editor: full screen without a command", "zkconfig"};
    // No command at all is allowed and means the full-screen editor; two commands at once are
    // refused.
    app.require_subcommand(0, 1);
    std::string file = "ZELKOR.CFG";
    app.add_option("-f,--file", file, "configuration file");
    // -1 stands for "not given". The check on the option refuses negative numbers, so nobody can
    // type it.
    int64_t userRecord = -1;
    app.add_option("-U", userRecord, "the user editor on record N of USERS.ZK (0: the list)")
        ->check(CLI::NonNegativeNumber);

    auto* init = app.add_subcommand("init", "write a new configuration with the defaults");
    // CLI11 keeps references to these variables and writes to them during parse, so they must stay
    // alive in this scope until then.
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
    // A negative count means "at least that many" in CLI11, so three values also get through here;
    // the even count is checked where set is carried out.
    set->add_option("pairs", pairs)->required()->expected(-2);
    auto* dump = app.add_subcommand("dump", "print every field");
    auto* list = app.add_subcommand("fields", "list the field names");
    auto limits = zk::addLimitsCommand(app);
    auto users = zk::addUsersCommand(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // The two help requests derive from ParseError, so they must be caught before it, or
        // asking for help could be handled as an error. app.exit prints the help and gives the
        // exit code.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        // The message, then the usage of the command that was being read.
        CLI::App* current = &app;
        std::string command = "zkconfig";
        // Walks down the commands recognised before the error. For "zkconfig users set 3" it goes
        // from the application to users and then to set, and command becomes "zkconfig users set".
        for (auto subs = current->get_subcommands(); !subs.empty();
             subs = current->get_subcommands()) {
            current = subs.back();
            command += " " + current->get_name();
        }
        std::string help = current->help();
        // A subcommand's help names only itself, as in "Usage: set"; the full command line is put
        // in its place. If the help has no such text it is printed unchanged.
        const std::string usage = "Usage: " + current->get_name();
        if (help.find(usage) != std::string::npos)
            help.replace(help.find(usage), usage.size(), "Usage: " + command);
        std::cerr << "zkconfig: " << e.what() << "\n\n" << help;
        return USAGE_ERROR;
    }
    std::string error;

    // Runs before the board paths and the configuration are looked up, so it works where there is
    // neither.
    if (*limits->command) return zk::runLimitsCommand(*limits);
    const bool screenWanted = app.get_subcommands().empty();
    if (screenWanted && !zk::hostTerminalAvailable()) {
        std::cerr << "zkconfig: the full-screen editor needs a terminal; a command works without "
                     "one\n\n"
                  << app.help();
        return USAGE_ERROR;
    }

    // The names come from the program itself, so this too is answered before a file is needed.
    if (*list) {
        for (const auto& n : zk::configFieldNames())
            std::cout << n << "\n";
        return 0;
    }
    // The file as the node finds it: through the drive table, in any case.
    zk::BoardPaths boardPaths = zk::loadBoardPaths();
    if (!boardPaths.error.empty()) return fail(boardPaths.error);
    // From here on file holds the host's path, no longer the name as typed; the editor and the
    // commands below all use this form.
    file = boardPaths.host(file);
    if (screenWanted) {
        // Caught here so that the terminal is put back on the way out.
        try {
            return fullScreen(boardPaths, file, userRecord);
        } catch (const zk::RuntimeFault& f) {
            return fail(f.where + " failed (DOS error " + std::to_string(f.number) + ")");
        } catch (const std::exception& e) {
            return fail(e.what());
        }
    }
    if (*init) {
        // Only asks whether something exists under that name; without --force it is never written
        // over.
        if (!force && ::access(file.c_str(), F_OK) == 0)
            return fail(file + " exists (use --force to replace it)");
        std::string path = systemPath;
        // The length is checked after the backslash is added: 39 characters without one become 40
        // and pass, 40 become 41 and are refused. An empty path stays empty.
        if (!path.empty() && path.back() != '\\') path += '\\';
        if (path.size() > 40) return fail("systemPath holds at most 40 characters");
        // Names longer than 40 characters are simply cut, while the path above is refused, since a
        // shortened path would name another directory.
        zk::ConfigRecord rec =
            zk::defaultConfigRecord(path, sysop.substr(0, 40), board.substr(0, 40));
        return zk::writeConfigFile(file, rec, error) ? 0 : fail(error);
    }
    zk::ConfigRecord rec;
    // The remaining commands all work on a loaded record, so a file that cannot be read stops them
    // here.
    if (!readConfig(file, rec, error)) return fail(error);
    if (*users->command) return zk::runUsersCommand(*users, boardPaths.paths, rec);
    if (*get) {
        auto v = zk::getConfigField(rec, field);
        if (!v) return fail(zk::unknownConfigField(field));
        std::cout << *v << "\n";
        return 0;
    }
    if (*dump) {
        // Each value is dereferenced without a test, so every name in this list must be one that
        // getConfigField knows.
        for (const auto& n : zk::configFieldNames())
            std::cout << n << " = " << *zk::getConfigField(rec, n) << "\n";
        return 0;
    }
    if (*set) {
        if (pairs.size() % 2 != 0) return fail("set takes FIELD VALUE pairs");
        // The pairs change only the record in memory, and the first bad one returns before the
        // write. With one good pair and one bad pair the file therefore stays as it was.
        for (size_t i = 0; i < pairs.size(); i += 2) {
            std::string err = zk::setConfigField(rec, pairs[i], pairs[i + 1]);
            if (!err.empty()) return fail(err);
        }
        return zk::writeConfigFile(file, rec, error) ? 0 : fail(error);
    }
    return 0;
}
