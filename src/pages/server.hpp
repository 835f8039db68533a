#pragma once
// Answers the app page scheme from the embedded table: the fallback chain for paths that name no file, the
// content type, and for pages the content security policy with a fresh style nonce.
#include "pages/assets.hpp"

#include <fw/app.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace larkspurnote {

struct PageResponse {
    std::string key;  // the table entry that answered
    std::vector<std::uint8_t> body;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The entry that answers a request path: the path itself, then with ".html", then with "/index.html", then the
// panel page "/index.html"; each miss is logged. The query and fragment are not part of the path, and the root is
// the panel page. Nothing only when the table holds no "/index.html" either.
std::optional<std::string> resolve_page_key(const EmbeddedAssetTable& table, std::string_view request_path);

// Whether a window's page address (relative or absolute) names a page of its own, without the panel fallback.
bool has_own_page(const EmbeddedAssetTable& table, std::string_view request_path);

// The whole answer for one request; `base_policy` is the configured content security policy.
std::optional<PageResponse> serve_page(const EmbeddedAssetTable& table, std::string_view request_path,
                                       std::string_view base_policy);

// The framework's page-scheme source over a table, every page under `base_policy`. The table must outlive it.
fw::PageSource embedded_page_source(const EmbeddedAssetTable& table, std::string base_policy);

}  // namespace larkspurnote
