#include "pages/server.hpp"

#include "pages/content_security_policy.hpp"
#include "logging/logging.hpp"


namespace larkspurnote {
namespace {

constexpr std::string_view kLogTarget = "larkspurnote_lib::page_server";
constexpr std::string_view kPanelPage = "/index.html";

}  // namespace

std::optional<std::string> resolve_page_key(const EmbeddedAssetTable& table, std::string_view request_path) {
    std::string path(request_path.substr(0, request_path.find_first_of("?#")));
    if (path.empty() || path == "/") {
        path = kPanelPage;
    }
    if (table.contains(path)) {
        return path;
    }
    log_debug(kLogTarget, "Asset `{}` not found; fallback to {}.html", path, path);
    if (std::string html = path + ".html"; table.contains(html)) {
        return html;
    }
    log_debug(kLogTarget, "Asset `{}.html` not found; fallback to {}/index.html", path, path);
    if (std::string index = path + "/index.html"; table.contains(index)) {
        return index;
    }
    log_debug(kLogTarget, "Asset `{}/index.html` not found; fallback to index.html", path);
    if (table.contains(kPanelPage)) {
        return std::string(kPanelPage);
    }
    return std::nullopt;
}

std::optional<PageResponse> serve_page(const EmbeddedAssetTable& table, std::string_view request_path,
                                       std::string_view base_policy) {
    std::optional<std::string> key = resolve_page_key(table, request_path);
    if (!key) {
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> body = table.get_asset(*key);
    if (!body) {
        return std::nullopt;
    }
    PageResponse response{*key, std::move(*body), std::string(asset_content_type(*key)), {}};
    if (key->ends_with(".html")) {
        const std::string nonce = new_style_nonce();
        fill_style_nonce(response.body, nonce);
        const std::vector<ScriptHash> hashes = table.asset_csp_hashes(*key);
        response.headers.emplace_back("Content-Security-Policy", compose_page_policy(base_policy, hashes, nonce));
    }
    return response;
}

fw::PageSource embedded_page_source(const EmbeddedAssetTable& table, std::string base_policy) {
    return [&table, policy = std::move(base_policy)](std::string_view path) -> std::optional<fw::PageResource> {
        std::optional<PageResponse> page = serve_page(table, path, policy);
        if (!page) {
            return std::nullopt;
        }
        return fw::PageResource{std::move(page->body), std::move(page->content_type), std::move(page->headers)};
    };
}

}  // namespace larkspurnote
