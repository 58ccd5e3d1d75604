/*
 * Feeds short TOML texts to parseHostSettings and checks the SettingsResult that comes back. Its
 * error is empty when the text was accepted, and then settings holds the values or their defaults;
 * otherwise error carries the message for the user. Port tables of a single node are looked up
 * through portsFor, which lays them over the board's ports. One test goes through loadHostSettings
 * instead, with a real file in a temporary directory and an environment variable set around the
 * call. The last test covers the one-line port specs of parsePortSpec, which returns its error
 * text directly.
 */
#include "platform/host_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace zk {
namespace {

// An empty text is valid input and yields a complete set of defaults. The ports array counts from
// 0, so ports[0] is COM1 and ports[1] is COM2.
TEST(HostSettings, NoFileMeansTelnetOnComOne) {
    SettingsResult r = parseHostSettings("", "ZELKOR.TOML");
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.settings.ports[0].backend, PortBackend::Telnet);
    EXPECT_EQ(r.settings.ports[0].address, "127.0.0.1:2323");
    EXPECT_EQ(r.settings.ports[1].backend, PortBackend::None);
    EXPECT_EQ(r.settings.sysopPassword, "kiwi");
    // Looked up in lower case here and in upper case in the next test: the letter's case must not
    // matter to callers.
    EXPECT_EQ(r.settings.drives.hostRoot('c'), "/");
}

// Port names are matched without regard to case: COM2 fills ports[1] and com3 fills ports[2].
TEST(HostSettings, ReadsEveryKey) {
    SettingsResult r = parseHostSettings(R"(
comspec = "/usr/bin/command"
sysop_password = "secret"
console = "headless"
[drives]
D = "/srv/bbs"
[ports.COM2]
backend = "serial"
device = "/dev/ttyS1"
[ports.com3]
backend = "telnet"
fd = 3
charset = "utf8"
)",
                                         "ZELKOR.TOML");
    ASSERT_EQ(r.error, "");
    const HostSettings& s = r.settings;
    EXPECT_EQ(s.comspec, "/usr/bin/command");
    EXPECT_EQ(s.sysopPassword, "secret");
    EXPECT_EQ(s.console, ConsoleMode::Headless);
    EXPECT_EQ(s.drives.hostRoot('D'), "/srv/bbs");
    EXPECT_EQ(s.ports[1].backend, PortBackend::Serial);
    EXPECT_EQ(s.ports[1].device, "/dev/ttyS1");
    EXPECT_EQ(s.ports[2].fd, 3);
    EXPECT_EQ(s.ports[2].charset, CharsetChoice::Utf8);
    // COM2's table names no charset, so it keeps Auto even though COM3's table sets one.
    EXPECT_EQ(s.ports[1].charset, CharsetChoice::Auto);
}

// Each case gives only a piece of the expected message. Where the piece starts with the file name
// it also pins the line reported: the bad charset stands on the third line of its text, hence
// ZELKOR.TOML:3.
TEST(HostSettings, BadInputGetsAClearMessage) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"colour = 1\n", "ZELKOR.TOML:1: unknown key \"colour\""},
        {"console = \"fancy\"\n",
         "ZELKOR.TOML:1: console \"fancy\" is not one of auto, terminal, headless"},
        {"[ports.COM9]\nbackend = \"telnet\"\n", "unknown port \"COM9\""},
        {"[ports.COM1]\nbackend = \"modem\"\n", "backend \"modem\" is not one of"},
        {"[ports.COM1]\nbackend = \"telnet\"\naddress = \"nowhere\"\n",
         "address must be \"host:port\""},
        {"[ports.COM1]\nbackend = \"telnet\"\nspeed = 9600\n",
         "unknown key \"speed\" in [ports.COM1]"},
        {"[ports.COM1]\nbackend = \"serial\"\n", "a serial port needs a device"},
        {"[ports.COM1]\nbackend = \"telnet\"\ncharset = \"latin1\"\n",
         "ZELKOR.TOML:3: [ports.COM1] charset must be one of auto, cp437, utf8"},
        {"[drives]\nC = \"relative\"\n", "drive C must map to an absolute host path"},
        {"sysop_password = \"\"\n", "sysop_password must be a text of 1 to 40 characters"},
        {"console = \n", "ZELKOR.TOML:1"},
    };
    for (const auto& c : cases) {
        SettingsResult r = parseHostSettings(c.text, "ZELKOR.TOML");
        // A text that is wrongly accepted fails here too, because an empty error contains none of
        // the messages.
        EXPECT_NE(r.error.find(c.message), std::string::npos) << c.text << " -> " << r.error;
    }
}

// Overrides work port by port, not table by table. Node 2 replaces COM1 and still gets the board's
// serial COM2, while node 3 switches COM2 off and keeps the board's COM1.
TEST(HostSettings, NodeOfItsOwnOverridesTheBoardsPorts) {
    SettingsResult r = parseHostSettings(R"(
[ports.COM1]
backend = "telnet"
address = "127.0.0.1:2323"
[ports.COM2]
backend = "serial"
device = "/dev/ttyS1"
[node.2.ports.COM1]
backend = "telnet"
address = "127.0.0.1:2424"
[node.3.ports.com2]
backend = "none"
)",
                                         "ZELKOR.TOML");
    ASSERT_EQ(r.error, "");
    const HostSettings& s = r.settings;
    EXPECT_EQ(s.ports[0].address, "127.0.0.1:2323"); // the board's stay as they are
    // Nodes 1 and 255 have no table of their own and so must see exactly the board's ports; 255 is
    // also the highest node number there is.
    struct Case {
        int node;
        const char* com1;
        PortBackend com2;
    } cases[] = {{1, "127.0.0.1:2323", PortBackend::Serial},
                 {2, "127.0.0.1:2424", PortBackend::Serial},
                 {3, "127.0.0.1:2323", PortBackend::None},
                 {255, "127.0.0.1:2323", PortBackend::Serial}};
    for (const Case& c : cases) {
        auto ports = s.portsFor(c.node);
        EXPECT_EQ(ports[0].address, c.com1) << c.node;
        EXPECT_EQ(ports[1].backend, c.com2) << c.node;
    }
}

// Covers the ways a node table can go wrong. 0 and 256 lie just outside the range on either side,
// and a message about a node's port must name the whole table, such as [node.2.ports.COM1], so
// that it is not mistaken for the board's own COM1. A port table left empty is an error, not a
// silent default.
TEST(HostSettings, BadNodeTablesGetAClearMessage) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"[node.0.ports.COM1]\nbackend = \"none\"\n",
         "ZELKOR.TOML:1: node \"0\" is not a node number (1 .. 255)"},
        {"[node.256.ports.COM1]\nbackend = \"none\"\n", "node \"256\" is not a node number"},
        {"[node.two.ports.COM1]\nbackend = \"none\"\n", "node \"two\" is not a node number"},
        {"[node.2]\nconsole = \"headless\"\n", "unknown key \"console\" in [node.2]"},
        {"[node.2.ports.COM9]\nbackend = \"none\"\n", "unknown port \"COM9\""},
        {"[node.2.ports.COM1]\nbackend = \"telnet\"\naddress = \"x\"\n",
         "ZELKOR.TOML:3: [node.2.ports.COM1] address must be \"host:port\""},
        {"[node.2.ports.COM1]\n", "[node.2.ports.COM1] needs a backend"},
        {"node = 2\n", "node must be a table"},
    };
    for (const auto& c : cases) {
        SettingsResult r = parseHostSettings(c.text, "ZELKOR.TOML");
        EXPECT_NE(r.error.find(c.message), std::string::npos) << c.text << " -> " << r.error;
    }
}

// Checks the defaults without a [board] table first, then a table that sets each key to something
// else, so a key that is ignored shows up as a leftover default.
TEST(HostSettings, BoardTableOfTheSupervisor) {
    SettingsResult none = parseHostSettings("", "ZELKOR.TOML");
    ASSERT_EQ(none.error, "");
    EXPECT_EQ(none.settings.board.nodes, 4);
    EXPECT_EQ(none.settings.board.telnet, "127.0.0.1:2323");
    EXPECT_EQ(none.settings.board.busyText, "All lines are busy, please call again later.");
    EXPECT_TRUE(none.settings.board.events.empty());

    SettingsResult r = parseHostSettings(R"(
[board]
nodes = 200
telnet = "*:23"
busy_text = "Try later"
restart_delay = 0.25
restart_delay_max = 8
ssh = "*:2222"
web = "127.0.0.1:8080"
ssh_password = "open sesame"
[board.events]
10 = "./nightly.sh"
255 = "echo last"
)",
                                         "ZELKOR.TOML");
    ASSERT_EQ(r.error, "");
    const BoardSettings& b = r.settings.board;
    EXPECT_EQ(b.nodes, 200);
    EXPECT_EQ(b.telnet, "*:23");
    EXPECT_EQ(b.busyText, "Try later");
    // Delays are written in seconds, whole or fractional, and kept in milliseconds: 0.25 becomes
    // 250 and 8 becomes 8000.
    EXPECT_EQ(b.restartDelayMs, 250);
    EXPECT_EQ(b.restartDelayMaxMs, 8000);
    EXPECT_EQ(b.ssh, "*:2222");
    EXPECT_EQ(b.web, "127.0.0.1:8080");
    EXPECT_EQ(b.sshPassword, "open sesame");
    // Without a key of their own, ssh and web stay empty; neither falls back to an address as
    // telnet does.
    EXPECT_TRUE(none.settings.board.ssh.empty());
    EXPECT_TRUE(none.settings.board.web.empty());
    // The size is asserted first because at() throws for a missing key. The keys are text in the
    // TOML and numbers in the map.
    ASSERT_EQ(b.events.size(), 2u);
    EXPECT_EQ(b.events.at(10), "./nightly.sh");
    EXPECT_EQ(b.events.at(255), "echo last");
}

// Values are not converted to fit: nodes refuses the text "4" and the fraction 2.5, although
// restart_delay does take fractions. The two delays are also checked against each other, so 5 with
// a maximum of 1 is refused even though each is fine alone. Event keys start at 1, as 0 is turned
// down here and 255 is accepted above.
TEST(HostSettings, BadBoardTablesGetAClearMessage) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"[board]\nnodes = 0\n", "ZELKOR.TOML:2: [board] nodes must be a number of nodes"},
        {"[board]\nnodes = 256\n", "[board] nodes must be a number of nodes (1 .. 255)"},
        {"[board]\nnodes = \"4\"\n", "[board] nodes must be a number of nodes"},
        {"[board]\nnodes = 2.5\n", "[board] nodes must be a number of nodes"},
        {"[board]\ntelnet = \"2323\"\n", "[board] telnet must be \"host:port\""},
        {"[board]\nssh = 2222\n", "[board] ssh must be \"host:port\""},
        {"[board]\nweb = \"localhost\"\n", "[board] web must be \"host:port\""},
        {"[board]\nssh_password = \"\"\n", "[board] ssh_password must be a text of 1 to 255"},
        {"[board]\nrestart_delay = -1\n", "[board] restart_delay must be seconds"},
        {"[board]\nrestart_delay = 5\nrestart_delay_max = 1\n",
         "restart_delay_max is less than restart_delay"},
        {"[board]\nlines = 4\n", "unknown key \"lines\" in [board]"},
        {"[board.events]\n0 = \"x\"\n", "[board.events] \"0\" is not an error level"},
        {"[board.events]\nnightly = \"x\"\n", "\"nightly\" is not an error level"},
        {"[board.events]\n10 = \"\"\n", "[board.events] 10 must be a command"},
        {"[board.events]\n10 = 3\n", "[board.events] 10 must be a command"},
        {"board = 1\n", "board must be a table"},
    };
    for (const auto& c : cases) {
        SettingsResult r = parseHostSettings(c.text, "ZELKOR.TOML");
        EXPECT_NE(r.error.find(c.message), std::string::npos) << c.text << " -> " << r.error;
    }
}

// ZELKOR_COMn is for one run of whichever node: it wins over the node's own.
TEST(HostSettings, EnvironmentPortOverridesTheNodesOwnToo) {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/zk-settings-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/ZELKOR.TOML";
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Both ports belong to node 2, so the checks can tell an override of COM1 alone from one that
    // throws away the node's other ports.
    std::fputs("[node.2.ports.COM1]\nbackend = \"telnet\"\naddress = \"127.0.0.1:2424\"\n"
               "[node.2.ports.COM2]\nbackend = \"telnet\"\naddress = \"127.0.0.1:2525\"\n",
               f);
    // Closing flushes the buffered text; loading before this could find an empty file.
    std::fclose(f);
    ::setenv("ZELKOR_COM1", "telnet:127.0.0.1:0", 1);
    SettingsResult r = loadHostSettings(dir);
    ::unsetenv("ZELKOR_COM1");
    // The variable and the files are gone before the first check on the result. A failing ASSERT
    // leaves the test at once and would otherwise leave ZELKOR_COM1 set for the tests that follow
    // in this process.
    std::remove(file.c_str());
    ::rmdir(dir);
    ASSERT_EQ(r.error, "");
    auto ports = r.settings.portsFor(2);
    EXPECT_EQ(ports[0].address, "127.0.0.1:0");
    EXPECT_EQ(ports[1].address, "127.0.0.1:2525");
}

// An empty return means the spec was accepted and p filled in. The same p goes through all the
// calls, so a spec has to set the backend anew and not rely on a fresh object.
TEST(HostSettings, PortSpecsForOneRun) {
    PortSettings p;
    EXPECT_EQ(parsePortSpec("telnet:127.0.0.1:2424", p), "");
    EXPECT_EQ(p.address, "127.0.0.1:2424");
    EXPECT_EQ(parsePortSpec("inherited:5", p), "");
    EXPECT_EQ(p.backend, PortBackend::Inherited);
    EXPECT_EQ(p.fd, 5);
    EXPECT_EQ(parsePortSpec("none", p), "");
    EXPECT_EQ(p.backend, PortBackend::None);
    // Refused for two different reasons: an unknown backend, then a known one whose descriptor is
    // not a number.
    EXPECT_NE(parsePortSpec("pigeon", p), "");
    EXPECT_NE(parsePortSpec("inherited:x", p), "");
}

} // namespace
} // namespace zk
