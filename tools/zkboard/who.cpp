/*
 * Builds the list of who is on which node and prints it as a text table or as JSON. whoLines()
 * merges two sources by node number, the supervisor's state text and the node records, and both
 * printers work from the result. Names, cities and activities are stored in CP437 and become UTF-8
 * only when printed, so widths are counted in characters and not in bytes.
 */
#include "tools/zkboard/who.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "common/cp437.h"

namespace zk {

namespace {

std::string utf8(const std::string& cp437) {
    return cp437TextToUtf8(cp437, false);
}

// Pads UTF-8 text to width characters (cut when longer).
std::string column(const std::string& text, size_t width) {
    // The first byte of a UTF-8 character tells its length, and each character counts once however
    // many bytes it has. A two-byte letter followed by nine ASCII letters is ten characters, so a
    // width of 11 adds one blank. Cutting also falls between characters, never inside one.
    std::string out;
    size_t chars = 0;
    for (size_t i = 0; i < text.size() && chars < width;) {
        size_t len = 1;
        const auto b = static_cast<uint8_t>(text[i]);
        if (b >= 0xF0)
            len = 4;
        else if (b >= 0xE0)
            len = 3;
        else if (b >= 0xC0)
            len = 2;
        out.append(text, i, len);
        i += len;
        ++chars;
    }
    out.append(width > chars ? width - chars : 0, ' ');
    return out;
}

std::string jsonText(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        const auto b = static_cast<uint8_t>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", b);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string sinceText(std::time_t since, std::time_t now) {
    // Zero stands for an unknown time and gives an empty column, not a date in 1970.
    if (since == 0) return "";
    std::tm t{}, today{};
    localtime_r(&since, &t);
    localtime_r(&now, &today);
    char buf[32];
    // Year and day of the year are both compared, in local time, so the same day a year ago still
    // gets the long form with its date.
    if (t.tm_year == today.tm_year && t.tm_yday == today.tm_yday)
        std::strftime(buf, sizeof buf, "%H:%M:%S", &t);
    else
        std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &t);
    return buf;
}

std::string isoTime(std::time_t t) {
    std::tm u{};
    gmtime_r(&t, &u);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &u);
    return buf;
}

} // namespace

std::vector<WhoLine> whoLines(const std::vector<NodeRecord>& records, const std::string& stateText,
                              int nodes) {
    // Keyed by node number, so the output comes out in node order and a later row for the same
    // node replaces an earlier one.
    std::map<int, WhoLine> lines;
    std::istringstream in(stateText);
    std::string row;
    while (std::getline(in, row)) {
        if (row.empty() || row[0] == '#') continue;
        std::istringstream fields(row);
        WhoLine w;
        long long since = 0;
        // A row reads like "3 running 4121 1700000000": node, state, pid, start time. One with a
        // missing or non-numeric field, or a node outside 1 to 255, is skipped without an error.
        if (!(fields >> w.node >> w.state >> w.pid >> since) || w.node < 1 || w.node > 255)
            continue;
        w.since = static_cast<std::time_t>(since);
        if (w.state == "retired") continue;
        lines[w.node] = w;
    }
    // Record n - 1 belongs to node n. Nodes up to the configured count get a line even with no
    // data; a higher one needs a supervisor row or a record in session. The test uses count()
    // because lines[n] would itself create the entry.
    for (int n = 1; n <= std::max<int>(nodes, static_cast<int>(records.size())); ++n) {
        const bool have = n <= static_cast<int>(records.size());
        if (n > nodes && !lines.count(n) &&
            !(have && records[static_cast<size_t>(n - 1)].inSession))
            continue;
        WhoLine& w = lines[n];
        w.node = n;
        if (have) w.record = records[static_cast<size_t>(n - 1)];
    }
    std::vector<WhoLine> out;
    for (auto& [n, w] : lines)
        out.push_back(w);
    return out;
}

std::string whoTable(const std::vector<WhoLine>& lines, std::time_t now) {
    std::string out = "Node  " + column("State", 11) + column("User", 26) + column("City", 22) +
                      column("Activity", 21) + "Since\n";
    for (const WhoLine& w : lines) {
        char node[8];
        std::snprintf(node, sizeof node, "%4d  ", w.node);
        std::string user = w.record.inSession ? utf8(w.record.userName) : "";
        if (w.record.inSession && user.empty()) user = "(not identified yet)";
        std::string line = std::string(node) + column(w.state.empty() ? "-" : w.state, 11) +
                           column(user, 26) + column(utf8(w.record.city), 22) +
                           column(utf8(w.record.activity), 21) + sinceText(w.since, now);
        // Padding at the end of a row is taken off, which shows when the time is unknown.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
    }
    return out;
}

std::string whoJson(const std::vector<WhoLine>& lines) {
    std::string out = "[";
    bool first = true;
    for (const WhoLine& w : lines) {
        out += first ? "\n" : ",\n";
        first = false;
        out += "  {\"node\": " + std::to_string(w.node);
        out += ", \"state\": " + (w.state.empty() ? std::string("null") : jsonText(w.state));
        out += ", \"pid\": " + (w.pid > 0 ? std::to_string(w.pid) : std::string("null"));
        out += ", \"inSession\": " + std::string(w.record.inSession ? "true" : "false");
        out += ", \"userName\": " + jsonText(utf8(w.record.userName));
        out += ", \"city\": " + jsonText(utf8(w.record.city));
        out += ", \"level\": " + std::to_string(w.record.level);
        out += ", \"activity\": " + jsonText(utf8(w.record.activity));
        out += ", \"since\": " + (w.since ? jsonText(isoTime(w.since)) : std::string("null")) + "}";
    }
    // An empty list closes on the same line and gives "[]"; otherwise the bracket gets a line of
    // its own.
    out += first ? "]\n" : "\n]\n";
    return out;
}

} // namespace zk
