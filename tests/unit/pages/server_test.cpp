/*
 * Follows a request from its path to the answer: resolve_page_key picks a table entry, and
 * serve_page returns its bytes with a content type and, for pages, a policy header. The fixture
 * table supplies the entries, so an answer can be compared with what the table and
 * compose_page_policy give for the same key. has_own_page tells a real match from the fallback to
 * the panel page.
 */
#include "pages/server.hpp"

#include "pages/content_security_policy.hpp"
#include "fixture_pages.hpp"

#include <gtest/gtest.h>

namespace larkspurnote {
namespace {

using testing::fixture_assets;

constexpr std::string_view kBasePolicy = "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'";

// Without its query or fragment, a path may match as it stands, with .html added, or as a folder
// holding index.html; what is still unmatched gets /index.html. So /settings?t=1734400000000
// becomes /settings and finds /settings.html, while /log does not find /log.js.
TEST(PageFallback, RequestPathToEntry) {
    struct Case {
        std::string_view request;
        std::string_view served;
    };
    for (const auto& [request, served] : {
             Case{"/settings.html", "/settings.html"},
             Case{"/settings", "/settings.html"},
             Case{"/settings.html?t=1734400000000", "/settings.html"},
             Case{"/settings?t=1734400000000", "/settings.html"},
             Case{"/settings.html#top", "/settings.html"},
             Case{"/guide", "/guide/index.html"},
             Case{"/guide/pic.png", "/guide/pic.png"},
             Case{"/log.js", "/log.js"},
             Case{"/", "/index.html"},
             Case{"", "/index.html"},
             Case{"/?t=1", "/index.html"},
             Case{"/no/such/page", "/index.html"},
             Case{"/log", "/index.html"},
         }) {
        EXPECT_EQ(resolve_page_key(fixture_assets(), request), served) << request;
    }
}

// The leading slash is optional here. The lookup tested above answers an unknown path with
// /index.html, yet such a path counts as having no page of its own.
TEST(PageFallback, OwnPageOfAWindowAddress) {
    for (const auto& [address, own] : {
             std::pair{"index.html", true},
             std::pair{"/settings.html?t=5", true},
             std::pair{"settings", true},
             std::pair{"/guide", true},
             std::pair{"/translate-hud.html", false},
             std::pair{"no/such/page", false},
         }) {
        EXPECT_EQ(has_own_page(fixture_assets(), address), own) << address;
    }
}

TEST(PageFallback, NothingWithoutAPanelPage) {
    constexpr EmbeddedAssetTable empty(nullptr, {}, {}, {}, {});
    EXPECT_EQ(resolve_page_key(empty, "/anything"), std::nullopt);
    EXPECT_EQ(serve_page(empty, "/", kBasePolicy), std::nullopt);
}

std::string body_of(const PageResponse& response) { return {response.body.begin(), response.body.end()}; }

// The nonce a page response put on its style element.
std::string style_nonce_of(const PageResponse& response) {
    const std::string body = body_of(response);
    // The 14 steps over the opening text to the first character of the nonce; the page must hold
    // such a style element.
    const auto start = body.find("<style nonce=\"") + 14;
    return body.substr(start, body.find('"', start) - start);
}

TEST(PageResponses, PagesCarryTheirPolicyAndAFreshNonce) {
    for (std::string_view request : {"/settings?t=1", "/guide"}) {
        const std::optional<PageResponse> first = serve_page(fixture_assets(), request, kBasePolicy);
        // The same request again, to show that the nonce is made per response and not once per
        // page.
        const std::optional<PageResponse> second = serve_page(fixture_assets(), request, kBasePolicy);
        ASSERT_TRUE(first && second) << request;
        EXPECT_EQ(first->content_type, "text/html");
        const std::string nonce = style_nonce_of(*first);
        EXPECT_EQ(body_of(*first).find(kStyleNoncePlaceholder), std::string::npos) << request;
        EXPECT_NE(nonce, style_nonce_of(*second)) << request;
        const std::vector<ScriptHash> hashes = fixture_assets().asset_csp_hashes(first->key);
        ASSERT_EQ(first->headers.size(), 1u);
        EXPECT_EQ(first->headers[0].first, "Content-Security-Policy");
        // The policy is rebuilt from the nonce read out of the body, so header and body must
        // agree; otherwise a browser would refuse the style element.
        EXPECT_EQ(first->headers[0].second, compose_page_policy(kBasePolicy, hashes, nonce)) << request;
    }
}

TEST(PageResponses, OtherFilesAreServedPlain) {
    struct Case {
        std::string_view request;
        std::string_view content_type;
    };
    for (const auto& [request, content_type] : {Case{"/log.js", "text/javascript"},
                                                Case{"/locales/en-US.json", "application/json"},
                                                Case{"/guide/pic.png", "image/png"},
                                                Case{"/logo.svg", "image/svg+xml"}}) {
        const std::optional<PageResponse> response = serve_page(fixture_assets(), request, kBasePolicy);
        ASSERT_TRUE(response) << request;
        EXPECT_EQ(response->content_type, content_type);
        EXPECT_TRUE(response->headers.empty()) << request;
        // These requests are exact keys, so the body must equal what get_asset returns, with
        // nothing filled in.
        EXPECT_EQ(std::optional(response->body), fixture_assets().get_asset(request));
    }
}

}  // namespace
}  // namespace larkspurnote
