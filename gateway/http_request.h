#pragma once

// The request head of an HTTP/1.1 request, as the web gateway reads it.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace zk {

// Request heads longer than this are refused.
constexpr size_t MAX_HTTP_HEAD = 8192;

struct HttpRequest {
    std::string method;
    std::string target;
    std::string version;
    std::map<std::string, std::string> headers; // names in lower case
    std::string header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
    // A comma-separated header names token, in any case.
    bool headerHasToken(const std::string& lowerName, std::string_view token) const;
};

enum class HttpParse { Incomplete, Done, Bad };

// Parses the head at the start of data; on Done, used is its length.
HttpParse parseHttpRequest(std::string_view data, HttpRequest& out, size_t& used);

} // namespace zk
