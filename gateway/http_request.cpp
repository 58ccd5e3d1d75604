/*
 * Recognises a complete request head at the front of a buffer and splits it into request line and
 * headers. parseHttpRequest keeps nothing between calls, so after Incomplete the caller adds bytes
 * and passes the whole buffer again. Header names are stored in lower case, which is what header
 * and headerHasToken look up.
 */
#include "gateway/http_request.h"

#include <cctype>

namespace zk {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // tolower is undefined for negative values, so bytes above 127 go through unsigned char.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

} // namespace

// Compares whole list items: "keep-alive, Upgrade" has the token "upgrade", but "upgrades" does
// not match it. A missing header reads as an empty list.
bool HttpRequest::headerHasToken(const std::string& lowerName, std::string_view token) const {
    const std::string value = lower(header(lowerName));
    const std::string want = lower(token);
    size_t at = 0;
    while (at <= value.size()) {
        size_t comma = value.find(',', at);
        if (comma == std::string::npos) comma = value.size();
        if (trim(std::string_view(value).substr(at, comma - at)) == want) return true;
        at = comma + 1;
    }
    return false;
}

// out and used are written only on Done; bytes after the head are left for the caller from used
// on.
HttpParse parseHttpRequest(std::string_view data, HttpRequest& out, size_t& used) {
    const size_t end = data.find("\r\n\r\n");
    // The limit holds before the end is seen too, so a client cannot make the buffer grow forever
    // by never sending the blank line.
    if (end == std::string_view::npos) {
        return data.size() > MAX_HTTP_HEAD ? HttpParse::Bad : HttpParse::Incomplete;
    }
    if (end + 4 > MAX_HTTP_HEAD) return HttpParse::Bad;
    std::string_view head = data.substr(0, end);
    HttpRequest r;
    size_t lineEnd = head.find("\r\n");
    std::string_view line = head.substr(0, lineEnd);
    const size_t s1 = line.find(' ');
    // Exactly two spaces are allowed. "GET /x HTTP/1.1" has them at 3 and 6, so the target is the
    // two characters from 4.
    const size_t s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
    if (s2 == std::string_view::npos || line.find(' ', s2 + 1) != std::string_view::npos)
        return HttpParse::Bad;
    r.method = line.substr(0, s1);
    r.target = line.substr(s1 + 1, s2 - s1 - 1);
    r.version = line.substr(s2 + 1);
    if (r.method.empty() || r.target.empty() || r.version.rfind("HTTP/1.", 0) != 0)
        return HttpParse::Bad;
    // lineEnd is the end of the line before; it becomes npos once the last header is taken, or at
    // once if there are none.
    while (lineEnd != std::string_view::npos) {
        const size_t from = lineEnd + 2;
        lineEnd = head.find("\r\n", from);
        line = head.substr(from,
                           lineEnd == std::string_view::npos ? head.size() - from : lineEnd - from);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return HttpParse::Bad;
        // This refuses a blank before the colon and also folded lines, which begin with one.
        for (char c : line.substr(0, colon))
            if (c == ' ' || c == '\t' || static_cast<unsigned char>(c) < 33) return HttpParse::Bad;
        std::string name = lower(line.substr(0, colon));
        std::string value(trim(line.substr(colon + 1)));
        // A repeated header is joined with a comma, so headerHasToken searches all its values as
        // one list.
        auto [it, fresh] = r.headers.emplace(name, value);
        if (!fresh) it->second += ", " + value;
    }
    out = std::move(r);
    used = end + 4;
    return HttpParse::Done;
}

} // namespace zk
