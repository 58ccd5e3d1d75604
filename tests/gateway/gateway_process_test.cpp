/*
 * Checks how the gateway's password is handed over through the environment, from both sides. A
 * small shell script takes the gateway's place and records what it was given; the launch tests
 * wait for it to end and then read its files. The last test calls the receiving function in this
 * process.
 */
#include "gateway/gateway_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zk {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A stand-in gateway that writes down its command line and the password
// it finds in its environment.
struct LaunchTest : ::testing::Test {
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/zk-launch-XXXXXX";
        dir = mkdtemp(tmpl);
        // In the shell, ${NAME-unset} gives "unset" only if the variable is absent, so an empty
        // password and none at all can be told apart.
        std::ofstream(dir + "/gate")
            << "#!/bin/sh\n"
            << "printf '%s\\n' \"$@\" > " << dir << "/args\n"
            << "printf '%s' \"${ZKGATE_PASSWORD-unset}\" > " << dir << "/password\n";
        std::filesystem::permissions(dir + "/gate", std::filesystem::perms::owner_all);
    }
    void TearDown() override {
        // Tests set the variable in this process, and it would otherwise carry over into the next
        // one.
        unsetenv(GATEWAY_PASSWORD_VARIABLE);
        std::filesystem::remove_all(dir);
    }
    // Returns only once the script has ended, so its files are complete. A failed ASSERT leaves
    // just this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void launch(const std::string& password) {
        std::string reason;
        const pid_t pid = launchGateway(
            {dir + "/gate", "127.0.0.1:2323", "127.0.0.1:0", "", password, dir}, reason);
        ASSERT_GT(pid, 0) << reason;
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
};

TEST_F(LaunchTest, ThePasswordGoesInTheEnvironmentNotOnTheCommandLine) {
    ASSERT_NO_FATAL_FAILURE(launch("open sesame"));
    EXPECT_EQ(readFile(dir + "/password"), "open sesame");
    const std::string args = readFile(dir + "/args");
    EXPECT_EQ(args.find("sesame"), std::string::npos) << args;
    EXPECT_NE(args.find("--ssh\n127.0.0.1:0\n"), std::string::npos) << args;
}

TEST_F(LaunchTest, NoPasswordMeansNoneEvenIfOursHasOne) {
    setenv(GATEWAY_PASSWORD_VARIABLE, "left over", 1);
    ASSERT_NO_FATAL_FAILURE(launch(""));
    EXPECT_EQ(readFile(dir + "/password"), "unset");
}

TEST_F(LaunchTest, TheGatewayTakesThePasswordOutOfItsEnvironment) {
    setenv(GATEWAY_PASSWORD_VARIABLE, "swordfish", 1);
    EXPECT_EQ(takeGatewayPassword(), "swordfish");
    EXPECT_EQ(std::getenv(GATEWAY_PASSWORD_VARIABLE), nullptr);
    EXPECT_EQ(takeGatewayPassword(), "");
}

} // namespace
} // namespace zk
