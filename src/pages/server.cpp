/*
 * Maps a request path to a stored key, unpacks that file and, for HTML, joins it with a policy
 * made for this one response. resolve_named_page holds the shared lookup steps: resolve_page_key
 * adds the panel page as last resort, while has_own_page reports their bare outcome.
 */
#include "pages/server.hpp"

#include "pages/content_security_policy.hpp"
#include "logging/logging.hpp"


namespace larkspurnote {
namespace {

constexpr std::string_view kPagesServerLog = "larkspurnote_lib::page_server";
constexpr std::string_view kPanelPage = "/index.html";

}  // namespace

namespace {

// The chain up to, not including, the panel fallback.
std::optional<std::string> resolve_named_page(const EmbeddedAssetTable& table, std::string& path) {
    // This also shortens the caller's string, so the later log line shows the bare path.
    // "/notes?tab=1" becomes "/notes", then "/notes.html" and "/notes/index.html" are tried.
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty() || path == "/") {
        path = kPanelPage;
    }
    if (table.contains(path)) {
        return path;
    }
    log_debug(kPagesServerLog, "Asset `{}` not found; fallback to {}.html", path, path);
    if (std::string html = path + ".html"; table.contains(html)) {
        return html;
    }
    log_debug(kPagesServerLog, "Asset `{}.html` not found; fallback to {}/index.html", path, path);
    if (std::string index = path + "/index.html"; table.contains(index)) {
        return index;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> resolve_page_key(const EmbeddedAssetTable& table, std::string_view request_path) {
    std::string path(request_path);
    if (auto named = resolve_named_page(table, path)) {
        return named;
    }
    log_debug(kPagesServerLog, "Asset `{}/index.html` not found; fallback to index.html", path);
    if (table.contains(kPanelPage)) {
        return std::string(kPanelPage);
    }
    return std::nullopt;
}

bool has_own_page(const EmbeddedAssetTable& table, std::string_view request_path) {
    while (request_path.starts_with('/')) request_path.remove_prefix(1);
    // Exactly one leading slash is put back to match the table's keys, so "notes" and "//notes"
    // ask the same question. An empty address becomes "/" and thus the panel page.
    std::string path = "/" + std::string(request_path);
    return resolve_named_page(table, path).has_value();
}

std::optional<PageResponse> serve_page(const EmbeddedAssetTable& table, std::string_view request_path,
                                       std::string_view base_policy) {
    std::optional<std::string> key = resolve_page_key(table, request_path);
    if (!key) {
        return std::nullopt;
    }
    // A key that was found can still fail to decompress; the request then gets no answer instead
    // of another page.
    std::optional<std::vector<std::uint8_t>> body = table.get_asset(*key);
    if (!body) {
        return std::nullopt;
    }
    // The type comes from the resolved key, so "/notes" answered by "/notes.html" is text/html.
    // The key is copied because it is read again below.
    PageResponse response{*key, std::move(*body), std::string(asset_content_type(*key)), {}};
    if (key->ends_with(".html")) {
        // One nonce serves both body and header. When no random bytes are available this throws,
        // and the exception leaves serve_page instead of an empty result.
        const std::string nonce = new_style_nonce();
        fill_style_nonce(response.body, nonce);
        const std::vector<ScriptHash> hashes = table.asset_csp_hashes(*key);
        response.headers.emplace_back("Content-Security-Policy", compose_page_policy(base_policy, hashes, nonce));
    }
    return response;
}

fw::PageSource embedded_page_source(const EmbeddedAssetTable& table, std::string base_policy) {
    // The policy moves into the returned function, which outlives this call; the table is held by
    // reference.
    return [&table, policy = std::move(base_policy)](std::string_view path) -> std::optional<fw::PageResource> {
        std::optional<PageResponse> page = serve_page(table, path, policy);
        if (!page) {
            return std::nullopt;
        }
        return fw::PageResource{std::move(page->body), std::move(page->content_type), std::move(page->headers)};
    };
}

}  // namespace larkspurnote
