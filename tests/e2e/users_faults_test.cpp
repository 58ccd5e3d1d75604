// Callers on the demo board who race for one new name on two nodes, who
// answer "no" to the registration question again and again, and who drop
// the line in the middle of an answer: what USERS.ZK holds afterwards.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <optional>

#include "common/node_record.h"
#include "common/password.h"
#include "common/user_record.h"
#include "tests/e2e/harness.h"

namespace zk::e2e {
namespace {

// A caller on a raw telnet connection. Each wait looks only at what came
// after the text the previous wait found, so a prompt shown again is waited
// for again.
class Caller {
  public:
    explicit Caller(int port) : client_(port) {}
    bool connected() const { return client_.connected(); }
    ::testing::AssertionResult see(const std::string& text, int ms = 20000) {
        if (client_.waitForAfter(text, mark_, ms)) {
            mark_ = client_.text().find(text, mark_) + text.size();
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "no \"" << text << "\" after\n"
               << client_.text().substr(std::min(mark_, client_.text().size()));
    }
    // Whichever of two texts comes first; empty on time-out.
    std::string seeEither(const std::string& a, const std::string& b, int ms = 20000) {
        for (int waited = 0; waited < ms; waited += 100) {
            const size_t at = client_.text().find(a, mark_);
            const size_t bt = client_.text().find(b, mark_);
            if (at != std::string::npos || bt != std::string::npos) {
                const bool first = at != std::string::npos && (bt == std::string::npos || at < bt);
                mark_ = first ? at + a.size() : bt + b.size();
                return first ? a : b;
            }
            client_.waitForAfter(a, mark_, 100);
        }
        return {};
    }
    void keys(const std::string& k) { client_.send(k); }
    void line(const std::string& l) { client_.send(l + "\r"); }
    ::testing::AssertionResult answer(const std::string& prompt, const std::string& l) {
        auto seen = see(prompt);
        if (seen) line(l);
        return seen;
    }
    // From the menu: the last item, "Log off", and yes.
    ::testing::AssertionResult logOffFromMenu() {
        if (auto seen = see("Log off"); !seen) return seen;
        keys("\x1b[A\r"); // up from the first goes round to the last
        if (auto seen = see("Log off now"); !seen) return seen;
        keys("y");
        if (!client_.waitClosed(30000)) return ::testing::AssertionFailure() << "still on line";
        return ::testing::AssertionSuccess();
    }
    bool waitClosed(int ms = 30000) { return client_.waitClosed(ms); }
    void hangUp() { client_.close(); }

  private:
    Client client_;
    size_t mark_ = 0;
};

class UsersFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        RunResult made = makeDemoBoard(board());
        ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    }
    // A node of the board answering telnet on a port of its own.
    std::unique_ptr<Process> startNode(int number, int& port) {
        auto node = startTelnetNode(board(), port, {"-N" + intText(number)});
        EXPECT_GT(port, 0) << node->out() << node->err();
        return node;
    }
    // Waits (bounded) until node n's record in NODES.ZK shows the activity.
    bool nodeActivity(int n, const std::string& activity, int ms = 20000) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const std::string bytes = readFile(board() + "/NODES.ZK");
            const size_t at = 4 + static_cast<size_t>(n - 1) * NODE_RECORD_SIZE;
            if (bytes.size() >= at + NODE_RECORD_SIZE &&
                decodeNodeRecord(
                    std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()) + at,
                                             NODE_RECORD_SIZE))
                        .activity == activity)
                return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            poll(nullptr, 0, 20); // the node writes its record when it moves on
        }
    }
    static void stop(Process& node) {
        node.signal(SIGTERM);
        EXPECT_EQ(node.waitExit(20000), 0) << node.out();
    }
    static std::string intText(int n) { return std::to_string(n); }
    std::string board() const { return dir.path() + "/bbs"; }
    std::vector<UserRecord> users() const {
        const std::string bytes = readFile(board() + "/USERS.ZK");
        std::vector<UserRecord> out;
        for (size_t at = 0; at + USER_RECORD_SIZE <= bytes.size(); at += USER_RECORD_SIZE)
            out.push_back(decodeUserRecord(std::span<const uint8_t, USER_RECORD_SIZE>(
                reinterpret_cast<const uint8_t*>(bytes.data() + at), USER_RECORD_SIZE)));
        return out;
    }
    // The one live record of a name.
    std::optional<UserRecord> liveUser(const std::string& name) const {
        std::optional<UserRecord> found;
        for (const UserRecord& u : users()) {
            if (u.deleted || u.name != name) continue;
            EXPECT_FALSE(found) << name << " is in the file twice";
            found = u;
        }
        return found;
    }

    TempDir dir;
};

TEST_F(UsersFaults, TwoCallersTypingOneNewNameOnTwoNodes) {
    int port1 = 0, port2 = 0;
    auto node1 = startNode(1, port1);
    auto node2 = startNode(2, port2);
    ASSERT_FALSE(HasFailure());

    // The second caller waits at the name prompt; the first types the new
    // name, which adds its record.
    Caller second(port2);
    ASSERT_TRUE(second.see("Your name"));
    // Past the clean-up of passwordless records that starts identification.
    ASSERT_TRUE(nodeActivity(2, "Identifying"));
    Caller first(port1);
    ASSERT_TRUE(first.answer("Your name", "ada lovelace"));
    ASSERT_TRUE(first.see("Register as a new caller"));
    // The same name on the other node finds that record, still without a
    // password.
    second.line("ada lovelace");
    ASSERT_TRUE(second.see("Password"));

    first.keys("y");
    ASSERT_TRUE(first.answer("Choose a password", "analytic"));
    ASSERT_TRUE(first.answer("Your city", "london"));
    ASSERT_TRUE(first.answer("Your phone number", "555-1815"));
    ASSERT_TRUE(first.see("You are registered"));

    // An empty answer does not open the record, nor do the next two.
    second.line("");
    ASSERT_EQ(second.seeEither("Wrong password", "Welcome back"), "Wrong password");
    second.line("");
    ASSERT_TRUE(second.see("Wrong password"));
    second.line("");
    ASSERT_TRUE(second.see("Sorry, that was not the password"));
    EXPECT_TRUE(second.waitClosed());

    first.keys(" ");
    ASSERT_TRUE(first.logOffFromMenu());
    ASSERT_TRUE(node1->waitForOutput("User logged off\n", 20000)) << node1->out();

    auto ada = liveUser("Ada Lovelace");
    ASSERT_TRUE(ada);
    EXPECT_TRUE(passwordMatches(ada->password, "analytic", false));
    EXPECT_EQ(ada->address, "London");
    EXPECT_EQ(ada->phone, "555-1815");

    // The registration is whole: its owner logs in on the other node.
    Caller again(port2);
    ASSERT_TRUE(again.answer("Your name", "ada lovelace"));
    ASSERT_TRUE(again.answer("Password", "analytic"));
    ASSERT_TRUE(again.see("Welcome back, Ada"));
    again.keys(" ");
    ASSERT_TRUE(again.logOffFromMenu());
    ASSERT_TRUE(node2->waitForOutput("User logged off\n", 20000)) << node2->out();
    EXPECT_EQ(liveUser("Ada Lovelace")->address, "London");
    stop(*node1);
    stop(*node2);
}

TEST_F(UsersFaults, AnsweringNoToRegisteringAgainAndAgain) {
    int port = 0;
    auto node = startNode(1, port);
    ASSERT_FALSE(HasFailure());
    Caller caller(port);
    constexpr int ROUNDS = 30;
    for (int i = 0; i < ROUNDS; ++i) {
        const std::string name = "visitor " + std::string(1, static_cast<char>('a' + i % 26)) +
                                 std::string(1, static_cast<char>('a' + i / 26));
        ASSERT_TRUE(caller.answer("Your name", name)) << i;
        ASSERT_TRUE(caller.see("Register as a new caller")) << i;
        caller.keys("n");
    }
    ASSERT_TRUE(caller.see("Your name"));
    // The sysop and the one record the caller's names took in turn.
    EXPECT_LE(users().size(), 2u);
    caller.hangUp();
    ASSERT_TRUE(node->waitForOutput("User was rude - he hung up!\n", 20000)) << node->out();
    EXPECT_LE(users().size(), 2u);
    stop(*node);
}

TEST_F(UsersFaults, AHangUpOrAStopAtNewPhoneNumberKeepsThePhoneOnFile) {
    int port = 0;
    auto node = startNode(1, port);
    ASSERT_FALSE(HasFailure());
    {
        Caller caller(port);
        ASSERT_TRUE(caller.answer("Your name", "grace hopper"));
        ASSERT_TRUE(caller.see("Register as a new caller"));
        caller.keys("y");
        ASSERT_TRUE(caller.answer("Choose a password", "cobol59"));
        ASSERT_TRUE(caller.answer("Your city", "arlington"));
        ASSERT_TRUE(caller.answer("Your phone number", "555-1906"));
        ASSERT_TRUE(caller.see("You are registered"));
        caller.keys(" ");
        // The second item of the menu: a new city and phone number.
        ASSERT_TRUE(caller.see("Log off"));
        caller.keys("\x1b[B\r");
        ASSERT_TRUE(caller.answer("New city", "paris"));
        ASSERT_TRUE(caller.see("New phone number"));
        caller.keys("12");
        caller.hangUp();
    }
    ASSERT_TRUE(node->waitForOutput("User was rude - he hung up!\n", 20000)) << node->out();
    auto grace = liveUser("Grace Hopper");
    ASSERT_TRUE(grace);
    EXPECT_EQ(grace->phone, "555-1906");
    EXPECT_EQ(grace->address, "Paris") << "a whole answer is kept";

    // The sysop stops the node while the caller types at the same question.
    Caller caller(port);
    ASSERT_TRUE(caller.answer("Your name", "grace hopper"));
    ASSERT_TRUE(caller.answer("Password", "cobol59"));
    ASSERT_TRUE(caller.see("Welcome back"));
    caller.keys(" ");
    ASSERT_TRUE(caller.see("Log off"));
    caller.keys("\x1b[B\r");
    ASSERT_TRUE(caller.answer("New city", "rome"));
    ASSERT_TRUE(caller.see("New phone number"));
    caller.keys("34");
    // The keys must have reached the node before it is stopped: the echo.
    ASSERT_TRUE(caller.see("34"));
    stop(*node);
    grace = liveUser("Grace Hopper");
    ASSERT_TRUE(grace);
    EXPECT_EQ(grace->phone, "555-1906");
    EXPECT_EQ(grace->address, "Rome");
}

} // namespace
} // namespace zk::e2e
