/*
 * Runs percent_encode, decode_form and status_text over fixed inputs and compares each answer with
 * a literal. The two codec tests loop over tables whose rows pair an input with its whole expected
 * output. They use EXPECT with the input as message, so a bad row names itself and the rows after
 * it still run.
 */
#include "net/status_text.hpp"
#include "net/url_codec.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace larkspurnote {
namespace {

using namespace std::string_literals;

// Expected values are the answers of Python's urllib.parse.quote(s, safe='') and dict(parse_qsl(s,
// keep_blank_values=True)) for the same inputs.
TEST(UrlCodec, PercentEncodingAgreesWithPythonsQuote) {
    const struct {
        // Holds std::string because one row contains a zero byte; the s suffix on that literal
        // keeps the bytes after the zero.
        std::string text;
        std::string encoded;
    } cases[] = {
        {"", ""},
        {"abc-._~XYZ019", "abc-._~XYZ019"},
        {"a b+c&d=e/f?g#h", "a%20b%2Bc%26d%3De%2Ff%3Fg%23h"},
        {"\xC3\xBCn\xC3\xAF \xE2\x82\xAC", "%C3%BCn%C3%AF%20%E2%82%AC"},
        {"\x00\x01\x7F"s, "%00%01%7F"},
        {"%41", "%2541"},
        {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},
        {R"({"provider":"google"})", "%7B%22provider%22%3A%22google%22%7D"},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_encode(c.text), c.encoded) << c.text;
}

TEST(UrlCodec, FormDecodingAgreesWithPythonsParseQsl) {
    using Values = std::map<std::string, std::string>;
    // U+FFFD in UTF-8. A sequence cut short, such as E2 82, gives one of these, while FF FE gives
    // two and the surrogate ED A0 80 three, one for each byte.
    const std::string replacement = "\xEF\xBF\xBD";
    const struct {
        std::string query;
        // A map keeps one value per key, so for a=1&a=2 the later value stands.
        Values values;
    } cases[] = {
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"a=1&a=2", {{"a", "2"}}},
        {"x=a+b%20c", {{"x", "a b c"}}},
        {"k", {{"k", ""}}},
        {"k=", {{"k", ""}}},
        {"=v", {{"", "v"}}},
        {"&&a=1&&", {{"a", "1"}}},
        {"a=%zz%4", {{"a", "%zz%4"}}},
        {"a=%C3%A9%E2%82%AC", {{"a", "\xC3\xA9\xE2\x82\xAC"}}},
        {"a=%E2%82&b=%FF%FE", {{"a", replacement}, {"b", replacement + replacement}}},
        {"a=%F0%9F%98%80", {{"a", "\xF0\x9F\x98\x80"}}},
        {"c%3Dd=e%26f", {{"c=d", "e&f"}}},
        {"a=b=c", {{"a", "b=c"}}},
        {"a+b=c+d", {{"a b", "c d"}}},
        {"code=x%2By&state=s%20t&provider=google", {{"code", "x+y"}, {"provider", "google"}, {"state", "s t"}}},
        {"a=%00z", {{"a", "\0z"s}}},
        {"a=%ED%A0%80", {{"a", replacement + replacement + replacement}}},
        {"a=%F4%90%80%80", {{"a", replacement + replacement + replacement + replacement}}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_form(c.query), c.values) << c.query;
}

TEST(StatusText, NumberAndStandardReasonPhrase) {
    EXPECT_EQ(status_text(429), "429 Too Many Requests");
    EXPECT_EQ(status_text(302), "302 Found");
    EXPECT_EQ(status_text(401), "401 Unauthorized");
    // A number without a standard phrase still gives a text with the number in it.
    EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace larkspurnote
