// A caller in a real browser through zkgate's web listener, and the web
// listener's answers to what is not a browser.
#include <gtest/gtest.h>

#include "tests/e2e/gateway_board.h"
#include "tests/e2e/tmux.h"

namespace zk::e2e {
namespace {

class WebCall : public GatewayBoard {
  protected:
    std::string npmDir() const { return buildDirectory() + "/npm"; }
    bool assetsThere() const {
        return fileExists(buildDirectory() + "/web/xterm.js") &&
               fileExists(npmDir() + "/node_modules/playwright-core/package.json");
    }
};

// Debian's chromium, headless, under playwright-core: the welcome screen,
// a registration typed in, a screenshot kept in the build directory.
TEST_F(WebCall, ChromiumRegistersThroughTheTerminalPage) {
    if (!assetsThere()) GTEST_SKIP() << "no web assets: run scripts/web-assets";
    const std::string chromium = findInPath("chromium");
    if (chromium.empty() || findInPath("node").empty()) GTEST_SKIP() << "chromium or node missing";
    ASSERT_NO_FATAL_FAILURE(
        startGate({"--web", "127.0.0.1:0", "--web-root", buildDirectory() + "/web"}));
    makeDirs(buildDirectory() + "/artifacts");
    const std::string shot = buildDirectory() + "/artifacts/web-call.png";
    RunOptions o;
    o.timeoutMs = 180000;
    o.env = {{"ZK_URL", "http://127.0.0.1:" + std::to_string(webPort) + "/"},
             {"ZK_NPM_DIR", npmDir()},
             {"ZK_SCREENSHOT", shot},
             {"ZK_CHROMIUM", chromium},
             {"HOME", dir.path()}};
    RunResult r =
        runProgram(findInPath("node"), {sourceDirectory() + "/tests/e2e/web_call.cjs"}, o);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("terminal 80x25"), std::string::npos) << r.out;
    EXPECT_TRUE(fileExists(shot));
    EXPECT_TRUE(Tmux::waitUntil(
        [&] { return readFile(board() + "/USERS.ZK").find("Arlington") != std::string::npos; },
        20000));
}

// Plain HTTP clients get clear answers and nothing outside the web root.
TEST_F(WebCall, RequestsThatAreNotTheLineGetPlainAnswers) {
    TempDir root;
    writeFile(root.path() + "/index.html", "<html>board</html>");
    writeFile(dir.path() + "/secret.txt", "not for callers");
    ASSERT_NO_FATAL_FAILURE(startGate({"--web", "127.0.0.1:0", "--web-root", root.path()}));
    struct Case {
        std::string request;
        std::string status;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK"},
        {"GET /index.html?x=1 HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"},
        {"GET /../secret.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404"},
        {"GET /%2e%2e/secret.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404"},
        {"GET /.hidden HTTP/1.1\r\n\r\n", "HTTP/1.1 404"},
        {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405"},
        {"GET /ws HTTP/1.1\r\n\r\n", "HTTP/1.1 426"},
        {"NONSENSE\r\n\r\n", "HTTP/1.1 400"},
        {"GET / HTTP/1.1\r\nX: " + std::string(10000, 'a') + "\r\n\r\n", "HTTP/1.1 400"},
    };
    for (const Case& c : cases) {
        Client client(webPort);
        ASSERT_TRUE(client.connected());
        client.send(c.request);
        EXPECT_TRUE(client.waitClosed(10000)) << c.request.substr(0, 40);
        EXPECT_EQ(client.received().rfind(c.status, 0), 0u)
            << c.request.substr(0, 40) << " -> " << client.received().substr(0, 80);
        EXPECT_EQ(client.received().find("not for callers"), std::string::npos);
    }
    // A client that never finishes its request is closed after the limit.
    Client slow(webPort);
    slow.send("GET / HTTP/1.1\r\n");
    EXPECT_TRUE(slow.waitClosed(20000));
}

} // namespace
} // namespace zk::e2e
