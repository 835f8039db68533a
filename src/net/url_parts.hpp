#pragma once
// A URL taken apart by GLib's parser, and the form of a URL that may be written to the log.
#include "base/status.hpp"

#include <string>
#include <string_view>

namespace larkspurnote {

struct UrlParts {
    std::string scheme;
    std::string host;   // empty when the URL has none
    std::string path;   // as written, escapes kept
    std::string query;  // without the "?", escapes kept; empty when there is none
};

// The URL's parts; fails with the parser's own text when it is no URL.
Outcome<UrlParts> parse_url(std::string_view url);

// Scheme, host and path only: queries can carry one-time sign-in codes, states and tokens.
std::string url_for_log(std::string_view url);

}  // namespace larkspurnote
