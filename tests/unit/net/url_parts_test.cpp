/*
 * Splits sample links with parse_url and shortens them with url_for_log, comparing the results
 * with literals. The parser answers with a result object, so success or failure is tested before
 * its value or error is read.
 */
#include "net/url_parts.hpp"

#include <gtest/gtest.h>

namespace larkspurnote {
namespace {

// One slash after the scheme gives no host: larkspurnote:/adb2c/api/auth keeps adb2c in the path.
// A port is left out of the host, and an empty query reads the same as none.
TEST(UrlParts, TakesAppSchemeLinksApartWithEscapesKept) {
    const struct {
        std::string url;
        std::string scheme, host, path, query;
    } cases[] = {
        {"larkspurnote://adb2c/api/auth?code=a%2Fb+c&state=s", "larkspurnote", "adb2c", "/api/auth",
         "code=a%2Fb+c&state=s"},
        {"larkspurnote:/adb2c/api/auth?code=1", "larkspurnote", "", "/adb2c/api/auth", "code=1"},
        {"larkspurnote://adb2c", "larkspurnote", "adb2c", "", ""},
        {"https://example.org:8443/x%20y?", "https", "example.org", "/x%20y", ""},
    };
    for (const auto& c : cases) {
        const auto parts = parse_url(c.url);
        ASSERT_TRUE(parts.succeeded()) << c.url;
        EXPECT_EQ(parts.value().scheme, c.scheme) << c.url;
        EXPECT_EQ(parts.value().host, c.host) << c.url;
        EXPECT_EQ(parts.value().path, c.path) << c.url;
        EXPECT_EQ(parts.value().query, c.query) << c.url;
    }
    for (const std::string bad : {"", "no scheme here", "larkspurnote://[::1/x"}) {
        const auto parts = parse_url(bad);
        ASSERT_TRUE(parts.failed()) << bad;
        EXPECT_FALSE(parts.error().empty()) << bad;
    }
}

TEST(UrlParts, LoggedFormNeverHoldsTheQuery) {
    EXPECT_EQ(url_for_log("larkspurnote://adb2c/api/auth?code=secret&state=s2"), "larkspurnote://adb2c/api/auth");
    EXPECT_EQ(url_for_log("https://id.example.org/authorize?state=s2#frag"), "https://id.example.org/authorize");
    // Text that does not parse is replaced whole, so a secret inside it cannot reach the log.
    EXPECT_EQ(url_for_log("not a url?code=secret"), "<unparsable url>");
}

}  // namespace
}  // namespace larkspurnote
