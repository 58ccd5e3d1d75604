#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_path.h"

namespace zk {

enum class PortBackend { None, Telnet, Inherited, Serial };
enum class ConsoleMode { Auto, Terminal, Headless };
// A line's character set: asked of the caller's terminal, or forced.
enum class CharsetChoice { Auto, Cp437, Utf8 };

// How one COM port reaches its callers.
struct PortSettings {
    PortBackend backend = PortBackend::None;
    std::string address; // telnet: host:port to listen on
    std::string device;  // serial: host tty
    int fd = -1;         // inherited connection, or a listening socket shared by nodes
    CharsetChoice charset = CharsetChoice::Auto;
};

constexpr int MAX_COM_PORTS = 8;
constexpr const char* HOST_SETTINGS_FILE = "ZELKOR.TOML";
constexpr const char* DEFAULT_TELNET_ADDRESS = "127.0.0.1:2323";
constexpr const char* DEFAULT_SYSOP_PASSWORD = "kiwi";
constexpr const char* DEFAULT_BUSY_TEXT = "All lines are busy, please call again later.";

// The board supervisor's table ([board]): how many nodes it runs, where it
// listens, what a caller hears when every line is busy, the command run for
// an event's error level, and how long it waits before restarting a node
// that failed.
struct BoardSettings {
    int nodes = 4;
    std::string telnet = DEFAULT_TELNET_ADDRESS;
    std::string busyText = DEFAULT_BUSY_TEXT; // UTF-8, as written in the file
    std::map<int, std::string> events;        // error level -> shell command
    int64_t restartDelayMs = 1000;            // after the first failure
    int64_t restartDelayMaxMs = 30000;        // doubling up to this
    std::string ssh;                          // SSH callers' address; empty: none
    std::string web;                          // web callers' address; empty: none
    std::string sshPassword;                  // empty: any password, or none
};

// Everything the DOS machine knew that ZELKOR.CFG does not hold. Every key
// is optional; with no file at all COM1 answers telnet on 127.0.0.1:2323.
struct HostSettings {
    DriveTable drives;
    std::array<PortSettings, MAX_COM_PORTS> ports = defaultPorts();
    std::string comspec; // empty: the `command` program beside zelkor
    std::string sysopPassword = DEFAULT_SYSOP_PASSWORD;
    ConsoleMode console = ConsoleMode::Auto;
    BoardSettings board;
    // The ports of one node that differ from the board's ([node.N.ports.COMn]),
    // by node number.
    std::map<int, std::array<std::optional<PortSettings>, MAX_COM_PORTS>> nodePorts;

    static std::array<PortSettings, MAX_COM_PORTS> defaultPorts();
    // The ports node n uses: its own where it has them, else the board's.
    std::array<PortSettings, MAX_COM_PORTS> portsFor(int nodeNumber) const;
};

struct SettingsResult {
    HostSettings settings;
    std::string error; // empty when all is well; otherwise one clear line
};

// Parses settings text; `source` names the file in messages.
SettingsResult parseHostSettings(std::string_view text, std::string_view source);

// Reads "ZELKOR.TOML" in dir (or the file named by ZELKOR_SETTINGS) and then
// applies environment overrides for one run: ZELKOR_CONSOLE, ZELKOR_COMSPEC,
// ZELKOR_COMn ("telnet:ADDR", "serial:DEVICE", "inherited:FD",
// "listen-fd:FD", "none"; for every node), ZELKOR_DRIVE_X. A missing file is
// no error.
SettingsResult loadHostSettings(const std::string& dir);

// Parses a port override such as "telnet:127.0.0.1:2424"; error text on failure.
std::string parsePortSpec(std::string_view spec, PortSettings& out);

} // namespace zk
