/*
 * Runs the translate HTTP client against a local fake service. Most tests script the service's
 * replies, send a request through translate_request or translate_blocking, and then compare both
 * the returned text or error and the requests the service recorded. The recorded count is what
 * shows whether a failure was retried. The reply parser is also called directly, without a
 * service. The retry-log test runs in a child process so that its log lines can be captured.
 */
#include "translate/api.hpp"

#include "support/logged_lines.hpp"
#include "vendor_service/fake_vendor_service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace larkspurnote {
namespace {

using namespace std::chrono_literals;
using testing::FakeReply;
using testing::FakeVendorService;

constexpr std::string_view kPath = "/api/larkspurnote/translate";

// Two 1 ms delays keep tests that use all three attempts fast. The 10 s limits are far longer than
// a local reply needs, so a test that wants a timeout has to lower attempt_limit itself.
TranslateTimings quick_timings() { return {{1ms, 1ms}, 10s, 10s}; }

TranslateRequestBody some_body(bool stream = false) {
    return translate_request_body("model-x", "Be brief.", "Translate:", "Hallo", stream);
}

// The headers are dereferenced unchecked, so token must be one that translate_request_headers
// accepts, as "s1" is. A failure to send and a failure while reading the body both come back as a
// failed Outcome, so callers compare a single error string.
Outcome<std::string> request_text(const TranslateEndpoint& endpoint, std::string_view token = "s1") {
    auto response = translate_request(endpoint, *translate_request_headers(token), some_body());
    if (response.failed()) return Outcome<std::string>::failure(response.error());
    return response.value().read_to_end();
}

// Binary mode keeps line ends as stored, since the golden copies are compared byte for byte. A
// file that cannot be opened gives an empty string; the golden test then stops with
// std::out_of_range, because replace gets npos as its position.
std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(LK_SOURCE_DIR) + "/tests/fixtures/translate/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TranslateTimingsTest, DefaultsAreTheServiceContract) {
    // Nearly all other tests here pass quick_timings, so this is the one place that pins the two
    // default limits exactly.
    const TranslateTimings defaults;
    EXPECT_EQ(defaults.retry_delays[0], 200ms);
    EXPECT_EQ(defaults.retry_delays[1], 600ms);
    EXPECT_EQ(defaults.attempt_limit, 60s);
    EXPECT_EQ(defaults.stall_limit, 30s);
}

// The bytes on the wire: request headers, then the service header set; the body compact with members in order.
TEST(TranslateRequestTest, RecordedRequestMatchesTheGoldenCopy) {
    FakeVendorService service;
    // One scripted reply serves both cases: the fake repeats its last reply once the list is used
    // up. The three-attempt failure tests below depend on the same behaviour.
    service.script("POST", std::string(kPath), {FakeReply::json(200, "{}")});
    const TranslateEndpoint endpoint{service.origin(), "0.19.74", quick_timings()};
    const struct {
        TranslateRequestBody body;
        std::string golden;
    } cases[] = {
        {translate_request_body("model-x", "Be \"brief\".", "Translate:\nnow", "Hallo\nWelt", true), "request.txt"},
        {translate_request_body("model-x", "", "", "Hallo", false), "request_without_instructions.txt"},
    };
    for (const auto& c : cases) {
        // The service is shared by the cases and its record keeps growing, so the count before the
        // call is the index of the request this case adds: 0 for the first, 1 for the second.
        const auto before = service.requests().size();
        auto response = translate_request(endpoint, *translate_request_headers("s1"), c.body);
        ASSERT_TRUE(response.succeeded()) << response.error();
        const auto recorded = service.requests().at(before);
        // Rebuilds the golden layout: request line, header lines in recorded order, blank line,
        // body, final newline. A header that moves or changes its spelling therefore fails the
        // comparison.
        std::string actual = recorded.method + " " + recorded.target + "\n";
        for (const auto& line : recorded.header_lines) actual += line + "\n";
        actual += "\n" + recorded.body + "\n";
        const std::string host = service.origin().substr(std::string("http://").size());
        std::string expected = read_fixture(c.golden);
        // The fake's host is known only at run time, so the golden copy holds a placeholder of 6
        // characters. Only its first occurrence is replaced.
        expected.replace(expected.find("{host}"), 6, host);
        EXPECT_EQ(actual, expected) << c.golden;
    }
}

// A death-test suite runs first, while no other test has left threads behind for the logging child to inherit.
TEST(TranslateRequestDeathTest, RetryableStatusesAreTriedAgainAndEachRetryIsLogged) {
    // The service lives and ends in the child that logs, so nothing of its threads is left half in the parent.
    const auto lines = testing::lines_logged_by([] {
        FakeVendorService service;
        // Two failures and then a success use exactly the three attempts, so two retries are
        // logged and the call still succeeds.
        service.script("POST", std::string(kPath),
                       {FakeReply::json(503, "busy"), FakeReply::json(503, "still busy"), FakeReply::json(200, "done")});
        const auto body = request_text({service.origin(), "0.19.74", quick_timings()});
        // These checks run in the child, where a failed EXPECT would not count in the parent.
        // Distinct exit codes are used instead: 3 for a wrong result, 4 for a wrong number of
        // requests.
        if (body.failed() || body.value() != "done") std::exit(3);
        if (service.requests().size() != 3) std::exit(4);
    });
    // The number names the attempt about to start, while the error belongs to the one that just
    // failed. The first attempt therefore has no line, and "busy" appears beside 2/3.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         " WARN larkspurnote_lib::translate::api: [Translate] retry attempt 2/3 after error: API error "
                         "503 Service Unavailable: busy",
                         " WARN larkspurnote_lib::translate::api: [Translate] retry attempt 3/3 after error: API error "
                         "503 Service Unavailable: still busy",
                     }));
}

TEST(TranslateRequestTest, FailuresEndWithTheirTextAfterTheirAttempts) {
    const struct {
        std::string name;
        std::vector<FakeReply> replies;
        std::string error;
        // 1 marks a failure that is final at once, 3 one that is retried until the attempts run
        // out. The 302 is final and not followed; its empty body leaves nothing after the colon.
        std::size_t requests;
    } cases[] = {
        {"unauthorized", {FakeReply::json(401, R"({"error":"expired"})")}, R"(API error 401 Unauthorized: {"error":"expired"})", 1},
        {"bad request", {FakeReply::json(400, "no")}, "API error 400 Bad Request: no", 1},
        {"redirect", {{302, {{"Location", "/elsewhere"}}, {}, false}}, "API error 302 Found: ", 1},
        {"unknown status", {FakeReply::json(599, "odd")}, "API error 599 <unknown status code>: odd", 3},
        {"too many", {FakeReply::json(429, "slow down")}, "API error 429 Too Many Requests: slow down", 3},
        {"silent", {FakeReply::silence()}, "Request failed: timed out", 3},
    };
    for (const auto& c : cases) {
        // A new service for each case starts the request count at zero and keeps scripts apart.
        FakeVendorService service;
        service.script("POST", std::string(kPath), c.replies);
        TranslateEndpoint endpoint{service.origin(), "0.19.74", quick_timings()};
        // The silent reply never arrives, so each attempt runs to its limit. At 300 ms the three
        // attempts take about 0.9 s instead of 30 s.
        if (c.replies.front().silent) endpoint.timings.attempt_limit = 300ms;
        const auto result = request_text(endpoint);
        ASSERT_TRUE(result.failed()) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
        EXPECT_EQ(service.requests().size(), c.requests) << c.name;
    }
}

// The real waits: 200 ms before the second attempt and 600 ms before the third.
TEST(TranslateRequestTest, RetriesWaitTheFixedDelays) {
    FakeVendorService service;
    service.script("POST", std::string(kPath), {FakeReply::json(429, "slow down")});
    for (const auto& origin : {service.origin(), service.refused_origin()}) {
        const auto started = std::chrono::steady_clock::now();
        // The empty braces select the default timings instead of the quick ones; the lower bound
        // of 200 + 600 = 800 ms depends on that.
        const auto result = request_text({origin, "0.19.74", {}});
        EXPECT_GE(std::chrono::steady_clock::now() - started, 800ms) << origin;
        ASSERT_TRUE(result.failed());
        EXPECT_EQ(result.error(), origin == service.origin() ? "API error 429 Too Many Requests: slow down"
                                                             : "Request failed: connection refused");
    }
    // All three come from the first origin; the refused connections never reach the service.
    EXPECT_EQ(service.requests().size(), 3u);
}

TEST(TranslateRequestTest, UnusableSessionOrVersionSendsNothing) {
    FakeVendorService service;
    const TranslateEndpoint endpoint{service.origin(), "0.19.74", quick_timings()};
    // The explicit length 3 keeps the NUL inside the token; without it the string would end at
    // "a", an ordinary token. The other two cover a line break and bytes outside ASCII.
    for (const std::string& token : std::vector<std::string>{"a\r\nX-Injected: 1", std::string("a\0b", 3), "caf\xC3\xA9"}) {
        EXPECT_FALSE(translate_request_headers(token)) << token;
        const auto result = translate_blocking(endpoint, token, "m", "", "", "Hallo");
        ASSERT_TRUE(result.failed());
        EXPECT_EQ(result.error(), "Invalid session \u2014 please log in again.");
    }
    // The session is valid here, so the failure comes from the version alone, whose newline cannot
    // stand in the User-Agent header.
    const auto bad_version = translate_request({service.origin(), "1.0\n", quick_timings()},
                                               *translate_request_headers("s1"), some_body());
    ASSERT_TRUE(bad_version.failed());
    EXPECT_EQ(bad_version.error(), "HTTP client build failed: invalid header value for User-Agent");
    EXPECT_TRUE(service.requests().empty());
}

TEST(TranslateReplyTest, NonStreamedReplyBecomesOneText) {
    const std::string no_text =
        "Model returned no text content. This can happen when the response contains only tool-use or thinking "
        "blocks \u2014 try a different model.";
    const struct {
        std::string reply;
        // "!parse" accepts any text after the fixed parse prefix, since the detail varies with the
        // fault. Any other "!" entry must match the error exactly, and the rest are successful
        // results.
        std::string result;  // "!" + error
    } cases[] = {
        {R"({"content":[{"type":"text","text":"Hel"},{"type":"tool_use"},{"text":null},{"text":"lo"}],"text":"x"})",
         "Hello"},
        {R"({"content":[],"text":""})", ""},
        {R"({"text":"top"})", "top"},
        {R"({"content":[{"type":"thinking"}]})", "!" + no_text},
        {R"({"content":[{"text":""}],"text":null})", "!" + no_text},
        {R"({"content":[{"text":"a","type":"x","type":"y"}],"id":1,"id":2})", "a"},
        {R"({"content":null,"text":"t"})", "!parse"},
        {R"({"content":[{"text":"a","text":"b"}]})", "!parse"},
        {R"({"text":"a","text":"b"})", "!parse"},
        {R"({"content":[{"text":5}]})", "!parse"},
        {R"({"content":["a"]})", "!parse"},
        {R"({"text":"a"} x)", "!parse"},
        {"[]", "!parse"},
    };
    // Block texts are joined, so "Hel" and "lo" give "Hello"; blocks with null or no text are
    // skipped, and the top-level text "x" is then ignored. An empty top-level string is still a
    // result, while an empty block text with a null top-level text is not. A repeated "text"
    // member fails the parse, but repeated members that are not read, such as "id", do no harm.
    for (const auto& c : cases) {
        const auto result = translation_from_reply(c.reply);
        // Must come before the general "!" branch, which would otherwise take "!parse" and compare
        // it as an exact error.
        if (c.result == "!parse") {
            ASSERT_TRUE(result.failed()) << c.reply;
            EXPECT_TRUE(result.error().starts_with("Failed to parse response: ")) << result.error();
        } else if (c.result.starts_with('!')) {
            ASSERT_TRUE(result.failed()) << c.reply;
            EXPECT_EQ(result.error(), c.result.substr(1)) << c.reply;
        } else {
            ASSERT_TRUE(result.succeeded()) << c.reply << ": " << result.error();
            EXPECT_EQ(result.value(), c.result) << c.reply;
        }
    }
}

TEST(TranslateReplyTest, BlockingCallSendsANonStreamedRequestAndReadsTheReply) {
    FakeVendorService service;
    service.script("POST", std::string(kPath),
                   {FakeReply::json(200, R"({"content":[{"type":"text","text":"Hello"}]})"),
                    FakeReply::json(200, "not json")});
    const TranslateEndpoint endpoint{service.origin(), "0.19.74", quick_timings()};
    const auto result = translate_blocking(endpoint, "s1", "model-x", "sys", "", "Hallo");
    ASSERT_TRUE(result.succeeded()) << result.error();
    EXPECT_EQ(result.value(), "Hello");
    // The empty fifth argument leaves the bare text as the message content, with no instruction
    // line in front of it.
    EXPECT_EQ(service.requests().at(0).body,
              R"({"model":"model-x","max_tokens":8192,"stream":false,"system":"sys",)"
              R"("messages":[{"role":"user","content":"Hallo"}]})");
    // Uses the second scripted reply: a 200 status does not help when the body is not JSON, and
    // the error is the parser's.
    const auto unparsable = translate_blocking(endpoint, "s1", "model-x", "sys", "", "Hallo");
    ASSERT_TRUE(unparsable.failed());
    EXPECT_TRUE(unparsable.error().starts_with("Failed to parse response: ")) << unparsable.error();
}

}  // namespace
}  // namespace larkspurnote
