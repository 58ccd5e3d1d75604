/*
 * Reads and changes the user file from the command line. addUsersCommand ties the command-line
 * words to a UsersCommand, and after parsing runUsersCommand acts on whichever subcommand was
 * chosen. Reading goes through readUserRecords and changing through changeUserRecord, which gets a
 * function to apply to the one record. Input is checked before that call, so a refused value or
 * password leaves the file alone. Passwords have a path of their own: they are never printed, and
 * the general set refuses them.
 */
#include "tools/zkconfig/users_command.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "common/password.h"
#include "tools/zkconfig/config_editor.h"
#include "tools/zkconfig/field_values.h"

namespace zk {

namespace {

int fail(const std::string& msg) {
    std::cerr << "zkconfig users: " << msg << "\n";
    return 1;
}

std::vector<std::string> userFieldNames() {
    return record::entryNames(userLayout());
}

// A line typed on the terminal without echo; nothing when it was given up
// (Ctrl+C, Ctrl+D, the end of input).
std::optional<std::string> readHidden(const char* prompt) {
    // The terminal's settings are kept to be put back at the end. If they cannot be read, standard
    // input is no terminal and nothing is asked.
    termios saved{};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0) return std::nullopt;
    termios quiet = saved;
    // Without ICANON each byte arrives at once, so Backspace has to be handled below. Without
    // ISIG, Ctrl+C comes in as byte 3 and does not end the program, which would leave the terminal
    // without echo.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG);
    // A read waits for one byte, with no time limit.
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    // The prompt goes to standard error, which keeps standard output free for results. TCSAFLUSH
    // then throws away what was typed before the prompt.
    std::cerr << prompt << std::flush;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::string line;
    std::optional<std::string> out;
    for (;;) {
        char c = 0;
        // A failed read, the end of input, Ctrl+C and Ctrl+D all leave out empty, and the partial
        // line is dropped. Leave the loop only by break, so that the settings are restored after
        // it.
        if (::read(STDIN_FILENO, &c, 1) != 1 || c == 3 || c == 4) break;
        if (c == '\r' || c == '\n') {
            // Enter on an empty line gives an empty text, not "nothing"; runUsersCommand refuses
            // it with its own message.
            out = line;
            break;
        }
        if (c == 127 || c == 8) {
            // The cast to unsigned lets bytes from 128 up through; other control characters are
            // ignored, as are characters beyond PASSWORD_FIELD.
            if (!line.empty()) line.pop_back();
        } else if (static_cast<unsigned char>(c) >= 32 && line.size() < PASSWORD_FIELD) {
            line += c;
        }
    }
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The Enter key was not echoed, so the line is ended here.
    std::cerr << "\n";
    return out;
}

// On a terminal the password is asked for twice, since it cannot be seen while typing. From a pipe
// or file one line is taken as it stands.
std::optional<std::string> newPassword(std::string& error) {
    if (::isatty(STDIN_FILENO)) {
        auto first = readHidden("New password: ");
        if (!first) {
            error = "no password given; nothing was changed";
            return std::nullopt;
        }
        auto again = readHidden("The same password again: ");
        // Giving up at the second prompt is treated like a different password.
        if (!again || *again != *first) {
            error = "the two passwords differ; nothing was changed";
            return std::nullopt;
        }
        return first;
    }
    std::string line;
    if (!std::getline(std::cin, line)) {
        error = "no password on standard input; nothing was changed";
        return std::nullopt;
    }
    // A line from a file with CR LF endings still carries the CR, which must not become part of
    // the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

} // namespace

std::string describeUser(const UserRecord& user) {
    std::string out;
    for (const auto& f : userLayout().fields) {
        // The password is replaced by a word before showFieldValue could see it.
        std::string v = f.name == "password"
                            ? std::string(user.password.empty() ? "(none)" : "(set)")
                            : showFieldValue(f, f.cref(user, 0), FieldStyle{});
        out += std::string(f.name) + " = " + v + "\n";
    }
    return out;
}

std::string setUserField(UserRecord& rec, std::string_view name, std::string_view value) {
    auto at = record::locate(userLayout(), name);
    if (!at) {
        std::vector<std::string> names = userFieldNames();
        std::string near = record::nearestName(names, name);
        if (!near.empty()) return fmt::format("no field \"{}\"; did you mean {}?", name, near);
        return fmt::format("no field \"{}\" (the fields: {})", name, fmt::join(names, " "));
    }
    // Compares the name of the field that was found, not the text as typed, so the refusal does
    // not depend on how the name was written.
    if (at->field->name == "password") return "the password is set with: zkconfig users password N";
    return storeFieldValue(*at->field, std::string(at->field->name), at->field->ref(rec, 0), value,
                           FieldStyle{}, false);
}

std::unique_ptr<UsersCommand> addUsersCommand(CLI::App& app) {
    // CLI11 keeps references to number, field and value. On the heap they stay where they are when
    // the pointer is returned, and the caller must keep the object until parsing is over.
    auto cmd = std::make_unique<UsersCommand>();
    cmd->command = app.add_subcommand("users", "the user file (USERS.ZK in systemPath)");
    cmd->command->require_subcommand(1);
    cmd->list = cmd->command->add_subcommand("list", "one line per record");
    cmd->show = cmd->command->add_subcommand("show", "every field of record N (from 1)");
    // show, set and password share this one number, as only one of them can have been given.
    cmd->show->add_option("N", cmd->number)->required();
    cmd->set = cmd->command->add_subcommand("set", "set one field of record N");
    cmd->set->add_option("N", cmd->number)->required();
    cmd->set->add_option("FIELD", cmd->field)->required();
    cmd->set->add_option("VALUE", cmd->value)->required();
    cmd->password = cmd->command->add_subcommand(
        "password", "a new password for record N, typed without echo (or one line of stdin)");
    cmd->password->add_option("N", cmd->number)->required();
    return cmd;
}

int runUsersCommand(const UsersCommand& cmd, const DosPaths& paths, const ConfigRecord& config) {
    std::string error;
    if (*cmd.list) {
        auto users = readUserRecords(paths, config, error);
        if (!users) return fail(error);
        // Deleted records are listed as well, so the number printed is the N that the other
        // commands take.
        for (size_t i = 0; i < users->size(); ++i) {
            const UserRecord& u = (*users)[i];
            std::cout << fmt::format("{:>5}  {:<40}  {:>6}  {}{}\n", i + 1, u.name, u.level,
                                     u.address, u.deleted ? "  (deleted)" : "");
        }
        return 0;
    }
    // list has returned by now; everything below needs a record number. N = 1 is index 0.
    if (cmd.number < 1) return fail("records are counted from 1");
    const int64_t index = cmd.number - 1;
    if (*cmd.show) {
        auto users = readUserRecords(paths, config, error);
        if (!users) return fail(error);
        if (index >= static_cast<int64_t>(users->size()))
            return fail(
                fmt::format("there is no record {}; the file holds {}", cmd.number, users->size()));
        std::cout << describeUser((*users)[static_cast<size_t>(index)]);
        return 0;
    }
    if (*cmd.set) {
        // Checked on a scratch record first, so a bad value never opens the file.
        UserRecord scratch;
        // The result inside the function below is ignored because the same name and value have
        // just passed here.
        std::string bad = setUserField(scratch, cmd.field, cmd.value);
        if (!bad.empty()) return fail(bad);
        if (!changeUserRecord(
                paths, config, index,
                [&](UserRecord& u) { (void)setUserField(u, cmd.field, cmd.value); }, error))
            return fail(error);
        return 0;
    }
    if (*cmd.password) {
        auto typed = newPassword(error);
        if (!typed) return fail(error);
        // The empty password is refused on its own, so it stays refused even with a minimum length
        // of 0.
        if (typed->empty()) return fail("a password cannot be empty; nothing was changed");
        if (typed->size() < config.minPasswordLength)
            return fail(fmt::format("a password has at least {} characters; nothing was changed",
                                    config.minPasswordLength));
        if (!changeUserRecord(
                paths, config, index,
                [&](UserRecord& u) { setUserPassword(u, *typed, config.passwordCaseSensitive); },
                error))
            return fail(error);
        return 0;
    }
    return fail("list, show, set or password?");
}

} // namespace zk
