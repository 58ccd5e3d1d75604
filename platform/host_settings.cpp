/*
 * Builds the program's settings in layers: the defaults HostSettings starts with, then a TOML
 * file, then ZELKOR_ environment variables, so a later layer wins. loadHostSettings runs the
 * layers and hands the file's text to parseHostSettings, which walks the root table and passes the
 * ports, node and board tables to a helper each. Errors travel as text, with the empty string for
 * success. The first error ends the work and may leave the settings half filled, so a caller must
 * look at error before using them. portsFor then lays one node's own ports over the common ones.
 */
#include "platform/host_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>
#include <toml++/toml.h>

namespace zk {

namespace {

// The whole file, or false when it cannot be opened. Plain reads: the
// node's only use of a stream would link the C++ locale machinery in.
bool readWholeFile(const std::string& path, std::string& text) {
    // O_CLOEXEC keeps the descriptor from passing to a program started by exec while the file is
    // open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        // A signal can break off a read before any byte has come; that is not the end of the file,
        // so the read is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buf, static_cast<size_t>(got));
    }
    ::close(fd);
    return true;
}

std::string where(std::string_view source, const toml::source_region& r) {
    if (r.begin.line == 0) return std::string(source);
    return fmt::format("{}:{}", source, r.begin.line);
}

// Takes digits only: an empty text, a sign or a space gives nullopt. The limit of nine digits
// keeps v within an int, as 999999999 fits and ten digits could pass 2147483647. Leading zeros are
// accepted, so "007" gives 7.
std::optional<int> parseInt(std::string_view s) {
    if (s.empty() || s.size() > 9) return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Splits at the last colon, so a host with colons of its own stays whole. The host must only be
// non-empty: ":23" is refused, and so is "host:", because parseInt turns down the empty port.
bool validAddress(std::string_view a) {
    size_t colon = a.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    auto port = parseInt(a.substr(colon + 1));
    return port && *port >= 0 && *port < 65536; // 0: any free port
}

// name is the section as the sysop wrote it, such as "ports.COM1".
std::string parsePortTable(const toml::table& t, std::string_view source, std::string_view name,
                           PortSettings& port) {
    // The keys are gathered in p and copied to port at the very end, so the caller's port is
    // unchanged when an error is returned.
    PortSettings p;
    bool haveBackend = false;
    for (const auto& [k, v] : t) {
        std::string key(k.str());
        auto at = where(source, v.source());
        if (key == "backend") {
            auto s = v.value<std::string>();
            if (!s) return fmt::format("{}: [{}] backend must be a text", at, name);
            if (*s == "telnet")
                p.backend = PortBackend::Telnet;
            else if (*s == "serial")
                p.backend = PortBackend::Serial;
            else if (*s == "inherited")
                p.backend = PortBackend::Inherited;
            else if (*s == "none")
                p.backend = PortBackend::None;
            else
                return fmt::format("{}: [{}] backend \"{}\" is not one of telnet, serial, "
                                   "inherited, none",
                                   at, name, *s);
            haveBackend = true;
        } else if (key == "address") {
            auto s = v.value<std::string>();
            if (!s || !validAddress(*s))
                return fmt::format("{}: [{}] address must be \"host:port\"", at, name);
            p.address = *s;
        } else if (key == "device") {
            auto s = v.value<std::string>();
            if (!s || s->empty()) return fmt::format("{}: [{}] device must be a path", at, name);
            p.device = *s;
        } else if (key == "charset") {
            auto s = v.value<std::string>();
            if (s && *s == "auto")
                p.charset = CharsetChoice::Auto;
            else if (s && *s == "cp437")
                p.charset = CharsetChoice::Cp437;
            else if (s && *s == "utf8")
                p.charset = CharsetChoice::Utf8;
            else
                return fmt::format("{}: [{}] charset must be one of auto, cp437, utf8", at, name);
        } else if (key == "fd") {
            auto n = v.value<int64_t>();
            // The range is checked on the 64-bit value, before the cast to int could cut it.
            if (!n || *n < 0 || *n > 65535)
                return fmt::format("{}: [{}] fd must be a descriptor number", at, name);
            p.fd = static_cast<int>(*n);
        } else {
            return fmt::format("{}: unknown key \"{}\" in [{}]", at, key, name);
        }
    }
    // Checks that involve more than one key wait until the loop is done, since toml++ hands out a
    // table's keys in sorted order, not as written: "address" comes before "backend". These
    // messages carry no line number, as the table's own position is not passed in.
    if (!haveBackend) return fmt::format("{}: [{}] needs a backend", source, name);
    // The fd key refuses negative numbers, so a value below 0 here means no descriptor was given.
    // A telnet port with an fd keeps its address empty; only one with neither gets the default
    // address.
    if (p.backend == PortBackend::Telnet && p.address.empty() && p.fd < 0)
        p.address = DEFAULT_TELNET_ADDRESS;
    if (p.backend == PortBackend::Serial && p.device.empty())
        return fmt::format("{}: [{}] a serial port needs a device", source, name);
    if (p.backend == PortBackend::Inherited && p.fd < 0)
        return fmt::format("{}: [{}] an inherited port needs fd", source, name);
    port = p;
    return {};
}

// Turns a port name into an index from 0, or -1 when it is no port: "COM1" gives 0 and "com2"
// gives 1.
int comIndex(std::string_view name) {
    if (name.size() != 4) return -1;
    // Setting bit 20h folds an ASCII capital to its small letter ('C' is 43h, 'c' is 63h), so the
    // case of the name does not matter.
    if ((name[0] | 0x20) != 'c' || (name[1] | 0x20) != 'o' || (name[2] | 0x20) != 'm') return -1;
    // The name has room for one digit, so this test holds only while MAX_COM_PORTS is at most 9.
    if (name[3] < '1' || name[3] > '0' + MAX_COM_PORTS) return -1;
    return name[3] - '1';
}

// The COM port tables under prefix ("ports" or "node.N.ports"); set(i, p)
// takes port i.
template <class Set>
std::string parsePortsTable(const toml::node& v, std::string_view source, const std::string& prefix,
                            Set set) {
    auto at = where(source, v.source());
    const toml::table* t = v.as_table();
    if (!t) return fmt::format("{}: {} must be a table", at, prefix);
    for (const auto& [pk, pv] : *t) {
        std::string name(pk.str());
        int idx = comIndex(name);
        auto pat = where(source, pv.source());
        if (idx < 0)
            return fmt::format("{}: unknown port \"{}\" (COM1 .. COM{})", pat, name, MAX_COM_PORTS);
        const toml::table* pt = pv.as_table();
        if (!pt) return fmt::format("{}: {}.{} must be a table", pat, prefix, name);
        // A new PortSettings for each table, so a key left out takes its default and not the value
        // of the port before.
        PortSettings port;
        // set runs only for a port that parsed without error; ports stored before a bad one stay
        // stored.
        std::string err = parsePortTable(*pt, source, prefix + "." + name, port);
        if (!err.empty()) return err;
        set(idx, port);
    }
    return {};
}

// [node.N] tables: what one node sets apart from the others.
std::string parseNodeTables(const toml::node& v, std::string_view source, HostSettings& s) {
    auto at = where(source, v.source());
    const toml::table* t = v.as_table();
    if (!t) return at + ": node must be a table of node numbers";
    for (const auto& [nk, nv] : *t) {
        std::string number(nk.str());
        auto nat = where(source, nv.source());
        auto n = parseInt(number);
        // A leading zero is refused so that "1" and "01" cannot both name node 1 as separate
        // tables.
        if (!n || *n < 1 || *n > 255 || number[0] == '0')
            return fmt::format("{}: node \"{}\" is not a node number (1 .. 255)", nat, number);
        const toml::table* nt = nv.as_table();
        if (!nt) return fmt::format("{}: node.{} must be a table", nat, number);
        for (const auto& [k, kv] : *nt) {
            std::string key(k.str());
            if (key != "ports")
                return fmt::format("{}: unknown key \"{}\" in [node.{}]",
                                   where(source, kv.source()), key, number);
            // Indexing creates the node's entry even if its ports table turns out empty. Its slots
            // are then all unset, and portsFor gives that node the common ports.
            auto& ports = s.nodePorts[*n];
            std::string err = parsePortsTable(
                kv, source, "node." + number + ".ports",
                [&](int i, const PortSettings& p) { ports[static_cast<size_t>(i)] = p; });
            if (!err.empty()) return err;
        }
    }
    return {};
}

// The message has no position, because the value may come from the file or the environment; the
// caller puts the line or the variable name in front. out is unchanged on an error.
std::string parseConsole(std::string_view s, ConsoleMode& out) {
    if (s == "auto")
        out = ConsoleMode::Auto;
    else if (s == "terminal")
        out = ConsoleMode::Terminal;
    else if (s == "headless")
        out = ConsoleMode::Headless;
    else
        return fmt::format("console \"{}\" is not one of auto, terminal, headless", s);
    return {};
}

// Seconds as a number (integer or not) into milliseconds.
std::optional<int64_t> secondsValue(const toml::node& v) {
    // value_exact does not convert between types, so a quoted "5" matches neither branch and is
    // refused.
    std::optional<double> d;
    if (auto i = v.value_exact<int64_t>())
        d = static_cast<double>(*i);
    else if (auto f = v.value_exact<double>())
        d = *f;
    // Written as !(d >= 0) because a TOML float may be nan, for which every comparison is false; d
    // < 0 would let it through to the cast. The upper limit, one day, also stops inf.
    if (!d || !(*d >= 0) || *d > 86400) return std::nullopt;
    // Adding 0.5 before the cast rounds to the nearest millisecond: 1.5 becomes 1500.5, cut to
    // 1500, and 0.0006 becomes 1.1, cut to 1.
    return static_cast<int64_t>(*d * 1000 + 0.5);
}

// Writes each value straight into b as its key is read, unlike parsePortTable, so b may be partly
// changed when an error is returned.
std::string parseBoardTable(const toml::node& v, std::string_view source, BoardSettings& b) {
    auto at = where(source, v.source());
    const toml::table* t = v.as_table();
    if (!t) return at + ": board must be a table";
    for (const auto& [k, kv] : *t) {
        std::string key(k.str());
        auto kat = where(source, kv.source());
        if (key == "nodes") {
            // value_exact accepts a TOML integer only, so nodes = 2.0 is an error.
            auto n = kv.value_exact<int64_t>();
            if (!n || *n < 1 || *n > 255)
                return kat + ": [board] nodes must be a number of nodes (1 .. 255)";
            b.nodes = static_cast<int>(*n);
        } else if (key == "telnet") {
            auto s = kv.value<std::string>();
            if (!s || !validAddress(*s)) return kat + ": [board] telnet must be \"host:port\"";
            b.telnet = *s;
        } else if (key == "ssh" || key == "web") {
            auto s = kv.value<std::string>();
            if (!s || !validAddress(*s)) return kat + ": [board] " + key + " must be \"host:port\"";
            (key == "ssh" ? b.ssh : b.web) = *s;
        } else if (key == "ssh_password") {
            auto s = kv.value<std::string>();
            // size() counts bytes of UTF-8, so a letter outside ASCII uses up two or more of the
            // 255.
            if (!s || s->empty() || s->size() > 255)
                return kat + ": [board] ssh_password must be a text of 1 to 255 characters";
            b.sshPassword = *s;
        } else if (key == "busy_text") {
            auto s = kv.value<std::string>();
            // An empty text is accepted here, unlike for ssh_password.
            if (!s || s->size() > 255)
                return kat + ": [board] busy_text must be a text of at most 255 characters";
            b.busyText = *s;
        } else if (key == "restart_delay" || key == "restart_delay_max") {
            auto ms = secondsValue(kv);
            if (!ms) return fmt::format("{}: [board] {} must be seconds (0 .. 86400)", kat, key);
            (key == "restart_delay" ? b.restartDelayMs : b.restartDelayMaxMs) = *ms;
        } else if (key == "events") {
            const toml::table* et = kv.as_table();
            if (!et) return kat + ": [board] events must be a table of error levels";
            for (const auto& [ek, ev] : *et) {
                std::string level(ek.str());
                auto eat = where(source, ev.source());
                // TOML keys are text even when written as bare numbers, so the level has to be
                // parsed: 5 = "command" arrives as the key "5".
                auto n = parseInt(level);
                if (!n || *n < 1 || *n > 255)
                    return fmt::format("{}: [board.events] \"{}\" is not an error level (1 .. 255)",
                                       eat, level);
                auto cmd = ev.value<std::string>();
                if (!cmd || cmd->empty())
                    return fmt::format("{}: [board.events] {} must be a command", eat, level);
                b.events[*n] = *cmd;
            }
        } else {
            return fmt::format("{}: unknown key \"{}\" in [board]", kat, key);
        }
    }
    // Compared after the loop, when both values are final. If the file sets only one of them, it
    // is held against the value b already had for the other, so a long restart_delay alone can
    // fail here.
    if (b.restartDelayMaxMs < b.restartDelayMs)
        return fmt::format("{}: [board] restart_delay_max is less than restart_delay", at);
    return {};
}

} // namespace

// The first port listens for telnet at the default address; the others keep what an empty
// PortSettings holds.
std::array<PortSettings, MAX_COM_PORTS> HostSettings::defaultPorts() {
    std::array<PortSettings, MAX_COM_PORTS> p{};
    p[0].backend = PortBackend::Telnet;
    p[0].address = DEFAULT_TELNET_ADDRESS;
    return p;
}

// The ports one node really uses: the common set, with each port the node defines itself put in
// its place. A node without an entry gets the common set as it is.
std::array<PortSettings, MAX_COM_PORTS> HostSettings::portsFor(int nodeNumber) const {
    std::array<PortSettings, MAX_COM_PORTS> out = ports;
    auto own = nodePorts.find(nodeNumber);
    if (own == nodePorts.end()) return out;
    // A port is replaced whole, not key by key. If ports.COM1 sets a charset and node.2.ports.COM1
    // does not, node 2 gets the default charset, not the common one.
    for (size_t i = 0; i < out.size(); ++i)
        if (own->second[i]) out[i] = *own->second[i];
    return out;
}

// Reads the one-line form of a port used in the environment, KIND or KIND:ARGUMENT. It starts from
// an empty PortSettings, so settings the form cannot express, such as charset, return to their
// defaults. out is written only on success.
std::string parsePortSpec(std::string_view spec, PortSettings& out) {
    PortSettings p;
    // The first colon ends the kind, so the argument may hold more: "telnet:host:23" splits into
    // "telnet" and "host:23". With no colon, find gives npos and the whole text is the kind.
    size_t colon = spec.find(':');
    std::string_view kind = spec.substr(0, colon);
    std::string_view arg = colon == std::string_view::npos ? "" : spec.substr(colon + 1);
    if (kind == "none") {
        p.backend = PortBackend::None;
    } else if (kind == "telnet") {
        p.backend = PortBackend::Telnet;
        // Both "telnet" and "telnet:" mean the default address.
        p.address = arg.empty() ? DEFAULT_TELNET_ADDRESS : std::string(arg);
        if (!validAddress(p.address)) return fmt::format("\"{}\": address must be host:port", spec);
    } else if (kind == "listen-fd" || kind == "inherited") {
        auto fd = parseInt(arg);
        if (!fd) return fmt::format("\"{}\": a descriptor number must follow", spec);
        // Both kinds carry a descriptor, but listen-fd makes a Telnet port with fd set and no
        // address, while inherited makes an Inherited port.
        p.backend = kind == "inherited" ? PortBackend::Inherited : PortBackend::Telnet;
        p.fd = *fd;
    } else if (kind == "serial") {
        if (arg.empty()) return fmt::format("\"{}\": a device must follow", spec);
        p.backend = PortBackend::Serial;
        p.device = std::string(arg);
    } else {
        return fmt::format("\"{}\" is not telnet:ADDR, serial:DEVICE, inherited:FD, listen-fd:FD "
                           "or none",
                           spec);
    }
    out = p;
    return {};
}

// Parses text into settings that start from the defaults; source only names the text in messages.
// Keys are visited in sorted order, so with several mistakes the one reported need not be the
// first in the file.
SettingsResult parseHostSettings(std::string_view text, std::string_view source) {
    SettingsResult out;
    toml::table root;
    try {
        // toml::parse reports bad syntax by throwing; the catch turns that into the same error
        // text as the other failures, so callers need not handle the exception.
        root = toml::parse(text, source);
    } catch (const toml::parse_error& e) {
        out.error = fmt::format("{}: {}", where(source, e.source()), e.description());
        return out;
    }
    HostSettings& s = out.settings;
    for (const auto& [k, v] : root) {
        std::string key(k.str());
        auto at = where(source, v.source());
        if (key == "comspec") {
            auto str = v.value<std::string>();
            if (!str) {
                out.error = at + ": comspec must be a text";
                return out;
            }
            s.comspec = *str;
        } else if (key == "sysop_password") {
            auto str = v.value<std::string>();
            if (!str || str->empty() || str->size() > 40) {
                out.error = at + ": sysop_password must be a text of 1 to 40 characters";
                return out;
            }
            s.sysopPassword = *str;
        } else if (key == "console") {
            auto str = v.value<std::string>();
            std::string err = str ? parseConsole(*str, s.console) : "console must be a text";
            if (!err.empty()) {
                out.error = at + ": " + err;
                return out;
            }
        } else if (key == "drives") {
            const toml::table* t = v.as_table();
            if (!t) {
                out.error = at + ": drives must be a table";
                return out;
            }
            for (const auto& [dk, dv] : *t) {
                std::string letter(dk.str());
                auto dat = where(source, dv.source());
                auto path = dv.value<std::string>();
                // The cast matters: isalpha is undefined for a negative value, which a byte above
                // 7Fh has where char is signed.
                if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0]))) {
                    out.error = fmt::format("{}: drive \"{}\" is not a letter", dat, letter);
                    return out;
                }
                if (!path || path->empty() || (*path)[0] != '/') {
                    out.error =
                        fmt::format("{}: drive {} must map to an absolute host path", dat, letter);
                    return out;
                }
                // Drives are stored under the capital letter, so "c" and "C" name the same drive,
                // and the ZELKOR_DRIVE_ variables, which use capitals, replace the file's entry.
                s.drives.drives[static_cast<char>(std::toupper(letter[0]))] = *path;
            }
        } else if (key == "ports") {
            out.error = parsePortsTable(v, source, "ports", [&](int i, const PortSettings& p) {
                s.ports[static_cast<size_t>(i)] = p;
            });
            if (!out.error.empty()) return out;
        } else if (key == "node") {
            out.error = parseNodeTables(v, source, s);
            if (!out.error.empty()) return out;
        } else if (key == "board") {
            out.error = parseBoardTable(v, source, s.board);
            if (!out.error.empty()) return out;
        } else {
            out.error = fmt::format("{}: unknown key \"{}\"", at, key);
            return out;
        }
    }
    return out;
}

// Call this once at start with the directory of the settings file; an empty dir means the current
// directory. Environment variables are applied after the file so that they override it, and one
// set to the empty string overrides nothing.
SettingsResult loadHostSettings(const std::string& dir) {
    std::string path;
    if (const char* env = std::getenv("ZELKOR_SETTINGS"); env && *env)
        path = env;
    else
        path = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + HOST_SETTINGS_FILE;
    SettingsResult out;
    // A file that cannot be opened is an error only if ZELKOR_SETTINGS is set. Otherwise the file
    // is optional, and the run goes on with the defaults and the environment.
    if (std::string text; readWholeFile(path, text)) {
        out = parseHostSettings(text, HOST_SETTINGS_FILE);
        if (!out.error.empty()) return out;
    } else if (std::getenv("ZELKOR_SETTINGS")) {
        out.error = fmt::format("{}: cannot be read", path);
        return out;
    }
    HostSettings& s = out.settings;
    // The environment value goes through the same check as the file's console key, so a misspelt
    // mode stops the load and is not ignored.
    if (const char* c = std::getenv("ZELKOR_CONSOLE"); c && *c) {
        std::string err = parseConsole(c, s.console);
        if (!err.empty()) {
            out.error = "ZELKOR_CONSOLE: " + err;
            return out;
        }
    }
    if (const char* c = std::getenv("ZELKOR_COMSPEC"); c && *c) s.comspec = c;
    for (int i = 0; i < MAX_COM_PORTS; ++i) {
        // Variables count from 1 and the array from 0: ZELKOR_COM1 sets ports[0].
        std::string var = fmt::format("ZELKOR_COM{}", i + 1);
        if (const char* c = std::getenv(var.c_str()); c && *c) {
            // Replaces the whole common port, including what the file set for it. That alone would
            // not reach a node with its own table for this port, as portsFor prefers the node's
            // entry, so those entries are cleared below.
            std::string err = parsePortSpec(c, s.ports[i]);
            if (!err.empty()) {
                out.error = var + ": " + err;
                return out;
            }
            // For this run the port is the same on every node.
            for (auto& [node, own] : s.nodePorts)
                own[static_cast<size_t>(i)].reset();
        }
    }
    // Drives without a variable keep their mapping from the file; a variable can add or replace a
    // drive but not remove one.
    for (char d = 'A'; d <= 'Z'; ++d) {
        std::string var = fmt::format("ZELKOR_DRIVE_{}", d);
        if (const char* c = std::getenv(var.c_str()); c && *c) {
            if (c[0] != '/') {
                out.error = var + ": must be an absolute host path";
                return out;
            }
            s.drives.drives[d] = c;
        }
    }
    return out;
}

} // namespace zk
