#pragma once

// zkconfig users: the user file for scripts.
//   zkconfig users list
//   zkconfig users show N
//   zkconfig users set N FIELD VALUE
//   zkconfig users password N

#include <cstdint>
#include <memory>
#include <string>

#include "common/config_record.h"
#include "common/user_record.h"
#include "platform/dos_path.h"

namespace CLI {
class App;
}

namespace zk {

struct UsersCommand {
    CLI::App* command = nullptr;
    CLI::App* list = nullptr;
    CLI::App* show = nullptr;
    CLI::App* set = nullptr;
    CLI::App* password = nullptr;
    int64_t number = 0;
    std::string field;
    std::string value;
};

std::unique_ptr<UsersCommand> addUsersCommand(CLI::App& app);
int runUsersCommand(const UsersCommand& cmd, const DosPaths& paths, const ConfigRecord& config);

// The user fields by name as the command shows them; the password as
// "(set)" or "(none)", never itself.
std::string describeUser(const UserRecord& user);
// Sets a field of rec by name from text; empty on success, else what is wrong.
std::string setUserField(UserRecord& rec, std::string_view name, std::string_view value);

} // namespace zk
