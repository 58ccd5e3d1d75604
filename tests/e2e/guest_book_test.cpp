// The demo board's guest book on real nodes: two callers on two nodes sign
// it at the same moment and both entries are there; a node killed with
// SIGKILL while it writes the book leaves it whole. 127.0.0.1 only, every
// wait bounded.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace zk::e2e {
namespace {

// The demo board's prompts, as they arrive (colour codes split the texts,
// so a prompt is recognised by its words).
::testing::AssertionResult step(Client& c, const std::string& prompt, const std::string& reply,
                                size_t& from, int ms = 20000) {
    if (!c.waitForAfter(prompt, from, ms))
        return ::testing::AssertionFailure()
               << "no \"" << prompt << "\"; the last of it: "
               << c.text().substr(c.text().size() > 400 ? c.text().size() - 400 : 0);
    from = c.text().find(prompt, from) + prompt.size();
    if (!reply.empty()) c.send(reply);
    return ::testing::AssertionSuccess();
}

const std::string UP = "\x1b[A";

// A new caller registers and goes to the guest book (one up from the menu's
// first item), says yes and types the words, all but the Enter.
::testing::AssertionResult upToTheWords(Client& c, size_t& from, const std::string& name,
                                        const std::string& words) {
    for (auto [prompt, reply] : std::initializer_list<std::pair<const char*, std::string>>{
             {"Your name", name + "\r"},
             {"Register as a new caller", "y"},
             {"Choose a password", "secret\r"},
             {"Your city", "Guestville\r"},
             {"Your phone number", "555-0100\r"},
             {"You are registered", " "},
             {"Guest book", UP + UP + "\r"},
             {"Sign the guest book", "y"},
             {"Your words", words}}) {
        auto r = step(c, prompt, reply, from);
        if (!r) return r;
    }
    return ::testing::AssertionSuccess();
}

// The book's lines; a last line without its end is reported as such.
std::vector<std::string> lines(const std::string& book) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < book.size()) {
        size_t end = book.find("\r\n", at);
        if (end == std::string::npos) {
            out.push_back("<unended> " + book.substr(at));
            break;
        }
        out.push_back(book.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

// A book of n lines and the count that goes with it.
std::string bookOf(int n) {
    std::string book;
    for (int i = 1; i <= n; ++i)
        book += "20-12-26 Caller " + std::to_string(i) + ": an entry of some length, number " +
                std::to_string(i) + "\r\n";
    return book;
}

class GuestBook : public ::testing::Test {
  protected:
    void SetUp() override {
        board = dir.path() + "/BBS";
        RunResult made = makeDemoBoard(board);
        ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    }
    std::string file(const std::string& rel) const { return board + "/" + rel; }

    TempDir dir;
    std::string board;
};

TEST_F(GuestBook, TwoCallersOnTwoNodesSignAtTheSameMoment) {
    // A long book, so that the two writes take long enough to meet.
    const int OLD = 20000;
    const std::string old = bookOf(OLD);
    writeFile(file("GUESTBK.TXT"), old);
    writeFile(file("GUESTBK.CNT"), std::to_string(OLD) + "\r\n");

    int port1 = 0, port2 = 0;
    auto node1 = startTelnetNode(board, port1, {"-N1"});
    auto node2 = startTelnetNode(board, port2, {"-N2"});
    ASSERT_NE(port1, 0) << node1->out();
    ASSERT_NE(port2, 0) << node2->out();

    Client a(port1), b(port2);
    ASSERT_TRUE(a.connected() && b.connected());
    size_t fromA = 0, fromB = 0;
    ASSERT_TRUE(upToTheWords(a, fromA, "ann first", "Hello from node one"));
    ASSERT_TRUE(upToTheWords(b, fromB, "bob second", "Hello from node two"));
    // Both have the last entry of the old book on the screen.
    EXPECT_NE(a.text().find("Caller 20000:"), std::string::npos);
    // Both words are on their lines; now both Enters at once.
    ASSERT_TRUE(step(a, "node one", "", fromA));
    ASSERT_TRUE(step(b, "node two", "", fromB));
    a.send("\r");
    b.send("\r");
    ASSERT_TRUE(step(a, "Thank you, Ann First!", " ", fromA));
    ASSERT_TRUE(step(b, "Thank you, Bob Second!", " ", fromB));

    const std::vector<std::string> got = lines(readFile(file("GUESTBK.TXT")));
    ASSERT_EQ(got.size(), static_cast<size_t>(OLD + 2));
    EXPECT_EQ(readFile(file("GUESTBK.TXT")).substr(0, old.size()), old);
    std::vector<std::string> added{got[OLD], got[OLD + 1]};
    std::sort(added.begin(), added.end());
    ASSERT_EQ(added[0].find("Ann First: Hello from node one"), 9u) << added[0];
    ASSERT_EQ(added[1].find("Bob Second: Hello from node two"), 9u) << added[1];
    // No work file is left beside the book.
    for (const char* work : {"TXTFILE1.TMP", "TXTFILE2.TMP"})
        EXPECT_FALSE(fileExists(file(work))) << work;

    node1->signal(SIGTERM);
    node2->signal(SIGTERM);
    EXPECT_EQ(node1->waitExit(20000), 0);
    EXPECT_EQ(node2->waitExit(20000), 0);
}

// Waits (bounded) until a file of that name is made in dir.
bool waitForCreation(int inotifyFd, const std::string& name, int ms) {
    const auto start = std::chrono::steady_clock::now();
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
        if (spent >= ms) return false;
        pollfd p{inotifyFd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(ms - spent)) <= 0) continue;
        ssize_t n = ::read(inotifyFd, buf, sizeof buf);
        for (ssize_t at = 0; at < n;) {
            auto* e = reinterpret_cast<inotify_event*>(buf + at);
            if (e->len > 0 && name == e->name) return true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

TEST_F(GuestBook, ANodeKilledWhileWritingLeavesTheBookWhole) {
    // Long enough that the write is still under way when the kill lands.
    const int OLD = 200000;
    const std::string old = bookOf(OLD);
    writeFile(file("GUESTBK.TXT"), old);
    writeFile(file("GUESTBK.CNT"), std::to_string(OLD) + "\r\n");

    int port = 0;
    auto node = startTelnetNode(board, port, {"-N1"});
    ASSERT_NE(port, 0) << node->out();
    Client c(port);
    ASSERT_TRUE(c.connected());
    size_t from = 0;
    ASSERT_TRUE(upToTheWords(c, from, "kim killed", "Never finished"));
    ASSERT_TRUE(step(c, "Never finished", "", from));

    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, board.c_str(), IN_CREATE), 0);
    c.send("\r");
    // The work file appears as the write begins: the node dies there.
    const bool caught = waitForCreation(watch, "TXTFILE1.TMP", 20000);
    node->signal(SIGKILL);
    ::close(watch);
    EXPECT_TRUE(caught) << "the write was not seen to begin";
    EXPECT_EQ(node->waitExit(20000), -1);

    const std::string after = readFile(file("GUESTBK.TXT"));
    const bool unchanged = after == old;
    const bool signedWhole =
        after.size() > old.size() && after.substr(0, old.size()) == old &&
        lines(after.substr(old.size())).size() == 1 &&
        after.find("Kim Killed: Never finished\r\n", old.size()) != std::string::npos;
    EXPECT_TRUE(unchanged || signedWhole)
        << "the book is " << after.size() << " bytes, was " << old.size();
    std::cout << "[ killed    ] the book was " << (unchanged ? "left as it was" : "written whole")
              << "\n";

    // The next node signs it, over whatever work file the killed one left.
    auto again = startTelnetNode(board, port, {"-N1"});
    ASSERT_NE(port, 0) << again->out();
    Client d(port);
    size_t fromD = 0;
    ASSERT_TRUE(upToTheWords(d, fromD, "lee later", "After the crash"));
    d.send("\r");
    ASSERT_TRUE(step(d, "Thank you, Lee Later!", " ", fromD));
    const std::string last = readFile(file("GUESTBK.TXT"));
    EXPECT_EQ(last.substr(0, after.size()), after);
    EXPECT_NE(last.find("Lee Later: After the crash\r\n", after.size()), std::string::npos);
    EXPECT_FALSE(fileExists(file("TXTFILE1.TMP")));
    again->signal(SIGTERM);
    EXPECT_EQ(again->waitExit(20000), 0);
}

} // namespace
} // namespace zk::e2e
