/*
 * Builds page policies with compose_page_policy and compares them whole with literal text, then
 * checks how a style nonce is made and how it is filled into a page. The policies use the fixed
 * nonce n1, so their expected text is the same on each run. The nonce tests need nothing from the
 * policy test.
 */
#include "pages/content_security_policy.hpp"

#include <gtest/gtest.h>

#include <set>

namespace larkspurnote {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kBase =
    "default-src 'self'; img-src 'self' asset: http://asset.localhost https://asset.localhost data: blob:; "
    "media-src 'self' asset: http://asset.localhost https://asset.localhost blob:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self' 'unsafe-inline'; connect-src 'self' asset: http://asset.localhost https://asset.localhost "
    "https://one.example https://two.example";

// Hashes are appended in the order given, to script-src unless their kind is Style, and the nonce
// follows them in style-src. A directive that is absent is added at the end, script-src before
// style-src. Blanks around directives go, but the double blank inside the last row's script-src
// stays.
TEST(PagePolicy, Composition) {
    const ScriptHash file{"'sha256-AAAA'"};
    const ScriptHash inline_script{"'sha256-BBBB'"};
    const ScriptHash style{"'sha256-CCCC'", ScriptHash::Kind::Style};
    struct Case {
        std::string_view name;
        std::string_view base;
        std::vector<ScriptHash> hashes;
        std::string_view expected;
    };
    const Case cases[] = {
        {"hashes and nonce join their directives in place", kBase, {file, inline_script},
         "default-src 'self'; img-src 'self' asset: http://asset.localhost https://asset.localhost data: blob:; "
         "media-src 'self' asset: http://asset.localhost https://asset.localhost blob:; "
         "style-src 'self' 'unsafe-inline' 'nonce-n1'; "
         "script-src 'self' 'unsafe-inline' 'sha256-AAAA' 'sha256-BBBB'; "
         "connect-src 'self' asset: http://asset.localhost https://asset.localhost "
         "https://one.example https://two.example"},
        {"a page without hashes still gets the nonce", "script-src 'self'; style-src 'self'", {},
         "script-src 'self'; style-src 'self' 'nonce-n1'"},
        {"missing directives are added", "default-src 'self'", {file},
         "default-src 'self'; script-src 'sha256-AAAA'; style-src 'nonce-n1'"},
        {"style hashes go to style-src", "style-src 'self'; script-src 'self'", {style, file},
         "style-src 'self' 'sha256-CCCC' 'nonce-n1'; script-src 'self' 'sha256-AAAA'"},
        {"stray blanks and empty directives are dropped", "  script-src  'self' ;; style-src 'self';  ", {file},
         "script-src  'self' 'sha256-AAAA'; style-src 'self' 'nonce-n1'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compose_page_policy(c.base, c.hashes, "n1"), c.expected) << c.name;
    }
}

TEST(StyleNonce, FreshAndHexadecimal) {
    std::set<std::string> seen;
    for (int i = 0; i < 16; ++i) {
        const std::string nonce = new_style_nonce();
        // Two hexadecimal digits stand for one byte, so 32 digits carry 16 bytes.
        EXPECT_EQ(nonce.size(), 32u);
        EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos) << nonce;
        seen.insert(nonce);
    }
    // A repeated nonce would collapse in the set and bring the size below 16.
    EXPECT_EQ(seen.size(), 16u);
}

TEST(StyleNonce, FillsEveryPlaceholder) {
    const auto fill = [](std::string_view page) {
        Bytes bytes(page.begin(), page.end());
        // Works on the buffer in place and must be able to shrink it: the 18 characters of the
        // placeholder become the 2 of 42.
        fill_style_nonce(bytes, "42");
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(fill(R"(<style nonce="__LK_STYLE_NONCE__">a</style><style nonce="__LK_STYLE_NONCE__">b</style>)"),
              R"(<style nonce="42">a</style><style nonce="42">b</style>)");
    EXPECT_EQ(fill("__LK_STYLE_NONCE__"), "42");
    EXPECT_EQ(fill("<p>no styles</p>"), "<p>no styles</p>");
    // One underscore short of the placeholder, so nothing is replaced.
    EXPECT_EQ(fill("__LK_STYLE_NONCE_"), "__LK_STYLE_NONCE_");
    EXPECT_EQ(fill(""), "");
}

}  // namespace
}  // namespace larkspurnote
