// The sysop saves a user in the editor while a node saves the same user
// over and over: neither loses a field, and no record is ever torn.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/password.h"
#include "tests/tools/zkconfig/zkconfig_fixture.h"
#include "users/user_file.h"

namespace zk::test {
namespace {

class UserConcurrency : public EditorTest {};

TEST_F(UserConcurrency, EditorAndNodeSavingOneUserLoseNeitherChange) {
    UserRecord ada = user("Ada", 10);
    ada.address = "London";
    const UserRecord sysop = user("Sysop", 100);
    writeUsers({sysop, ada});
    constexpr int NODE_SAVES = 400;

    // The node starts once the editor has saved once.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t node = fork();
    if (node == 0) {
        int code = 0;
        char c;
        close(go[1]);
        if (read(go[0], &c, 1) != 1) _exit(3);
        try {
            RecordingLog log;
            UserFile file(paths, config.systemPath, log);
            for (int i = 0; i < NODE_SAVES; ++i)
                if (!file.update("Ada", [](UserRecord& u) {
                        ++u.timeLeft;
                        u.filesDown = u.timeLeft;
                    }))
                    code = 2;
        } catch (...) {
            code = 1;
        }
        _exit(code);
    }

    // The editor's copy stays the one read at the start, as when the sysop
    // keeps the record open for a while.
    const UserRecord before = ada;
    int saves = 0;
    std::string lastPassword;
    int status = 0;
    close(go[0]);
    for (;;) {
        const bool nodeDone = saves > 0 && waitpid(node, &status, WNOHANG) == node;
        UserRecord after = before;
        after.level = 1000 + saves;
        after.address = "City " + std::to_string(saves);
        std::optional<std::string> password;
        if (saves % 25 == 0) {
            lastPassword = "pw" + std::to_string(saves);
            password = lastPassword;
        }
        UserRecord now;
        std::string error;
        ASSERT_TRUE(saveUserChanges(paths, config, 1, before, after, password, now, error))
            << error;
        if (++saves == 1) {
            ASSERT_EQ(write(go[1], "g", 1), 1);
        }
        if (nodeDone) break;
    }
    close(go[1]);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    std::string error;
    auto users = readUserRecords(paths, config, error);
    ASSERT_TRUE(users) << error;
    ASSERT_EQ(users->size(), 2u);
    EXPECT_EQ(encodeUserRecord((*users)[0]), encodeUserRecord(sysop));
    const UserRecord& got = (*users)[1];
    // Every one of the node's saves, and the editor's last.
    EXPECT_EQ(got.timeLeft, NODE_SAVES);
    EXPECT_EQ(got.filesDown, NODE_SAVES);
    EXPECT_EQ(got.level, 1000 + saves - 1);
    EXPECT_EQ(got.address, "City " + std::to_string(saves - 1));
    EXPECT_EQ(got.name, "Ada");
    EXPECT_TRUE(passwordMatches(got.password, lastPassword, false));
}

} // namespace
} // namespace zk::test
