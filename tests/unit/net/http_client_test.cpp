/*
 * Runs the HTTP client against a fake service on real connections. A test scripts the reply for a
 * method and path, sends a request, then checks the result and, where it matters, what the service
 * recorded. Results carry either a reply or an error with a kind and a short text. The cases cover
 * header order and refusal, redirects, streamed bodies, time limits and cancelling.
 */
#include "net/http_client.hpp"
#include "vendor_service/fake_vendor_service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace larkspurnote {
namespace {

using namespace std::chrono_literals;
using testing::FakeReply;
using testing::FakeVendorService;

class HttpClientTest : public ::testing::Test {
protected:
    HttpRequest get(const std::string& path) const { return {"GET", service.origin() + path, {}, {}, {}}; }

    // Declared before the client, so the service is still there when the client is destroyed.
    FakeVendorService service;
    HttpClient client{{{"User-Agent", "Larkspurnote/1.2.3 (linux; x86_64)"}}};
};

TEST_F(HttpClientTest, SendsHeadersInOrderWithTheDefaultsLastAndNothingOfItsOwnButHost) {
    // Scripts are keyed by the path alone; the request below adds a query and still matches.
    service.script("POST", "/api/x", {FakeReply::json(200, R"({"status":0})")});
    HttpRequest request{"POST", service.origin() + "/api/x?a=1", {{"Cookie", "session_id=s1"}, {"Accept", "application/json"}, {"QV-AppId", "larkspurnote"}}, R"({"k":1})", {}};
    const auto result = client.send(request);
    ASSERT_TRUE(result.reply) << result.error->text;
    EXPECT_EQ(result.reply->head.status, 200);
    EXPECT_EQ(result.reply->body, R"({"status":0})");

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/api/x?a=1");
    EXPECT_EQ(requests[0].body, R"({"k":1})");
    EXPECT_EQ(requests[0].header_lines,
              (std::vector<std::string>{"Host: " + service.origin().substr(7), "Cookie: session_id=s1",
                                        "Accept: application/json", "QV-AppId: larkspurnote",
                                        "User-Agent: Larkspurnote/1.2.3 (linux; x86_64)", "Content-Length: 7"}));
}

TEST_F(HttpClientTest, HeaderValueWithLineBreakIsRefusedBeforeSending) {
    // Covers CR LF, a lone LF, a NUL and bytes outside ASCII. The explicit length of 3 is needed,
    // as the string would otherwise end at the NUL.
    for (const std::string& value : std::vector<std::string>{"a\r\nX-Injected: 1", "a\nb", std::string("a\0b", 3), "caf\xC3\xA9"}) {
        auto request = get("/api/is_login");
        request.headers = {{"Cookie", "session_id=" + value}};
        const auto result = client.send(request);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->kind, HttpErrorKind::InvalidRequest);
        // The text names the header but leaves out its value, which here is a session id.
        EXPECT_EQ(result.error->text, "invalid header value for Cookie");
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(HttpClientTest, RedirectIsAnsweredNotFollowedAndEverySetCookieKept) {
    service.script("GET", "/api/login",
                   {{302,
                     {{"Location", "/elsewhere"}, {"Set-Cookie", "theme=dark; Path=/"},
                      {"Set-Cookie", "session_id=abc; HttpOnly"}},
                     {},
                     false}});
    const auto result = client.send(get("/api/login"));
    ASSERT_TRUE(result.reply);
    EXPECT_EQ(result.reply->head.status, 302);
    // Names are looked up without regard to case, and repeated headers come back separately in the
    // order they arrived.
    EXPECT_EQ(header_values(result.reply->head.headers, "set-cookie"),
              (std::vector<std::string>{"theme=dark; Path=/", "session_id=abc; HttpOnly"}));
    EXPECT_EQ(header_values(result.reply->head.headers, "location"), std::vector<std::string>{"/elsewhere"});
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(HttpClientTest, BodyArrivesInPiecesAfterTheHeadWithItsLength) {
    // The pauses keep the pieces from arriving together, so each should reach the receiver in a
    // call of its own.
    service.script("GET", "/stream", {{200, {}, {{0ms, "first "}, {150ms, "second "}, {150ms, "third"}}, false}});
    std::vector<std::string> events;
    std::optional<std::uint64_t> length;
    const auto error = client.stream(get("/stream"), {[&](const HttpReplyHead& head) {
                                                          events.push_back("head " + std::to_string(head.status));
                                                          length = head.content_length;
                                                      },
                                                      [&](std::string_view piece) {
                                                          events.emplace_back(piece);
                                                          // Returning true asks for more; false would end the
                                                          // transfer as cancelled.
                                                          return true;
                                                      }});
    ASSERT_FALSE(error) << error->text;
    EXPECT_EQ(events, (std::vector<std::string>{"head 200", "first ", "second ", "third"}));
    // The length is known at the head, before any piece: 6 + 7 + 5 = 18 bytes.
    EXPECT_EQ(length, 18u);
}

TEST_F(HttpClientTest, FailuresReadAsShortFixedTexts) {
    service.script("GET", "/silent", {FakeReply::silence()});

    auto bounded = get("/silent");
    // The service never answers, so only this limit on the whole request can end it.
    bounded.limits.total = 300ms;
    const auto timed_out = client.send(bounded);
    ASSERT_TRUE(timed_out.error);
    EXPECT_EQ(timed_out.error->kind, HttpErrorKind::TimedOut);
    EXPECT_EQ(timed_out.error->text, "timed out");

    // Without a total bound, a peer that sends nothing ends the request once the stall limit passes.
    auto unbounded = get("/silent");
    unbounded.limits.stall = 1s;
    EXPECT_EQ(client.send(unbounded).error->kind, HttpErrorKind::TimedOut);

    // The query holds a code that must not show up in the error, which is why the text is compared
    // in full.
    const auto refused = client.send({"GET", service.refused_origin() + "/api/is_login?code=secret", {}, {}, {}});
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->text, "connection refused");

    // A scheme other than HTTP is reported as an invalid request, not as a connection failure.
    EXPECT_EQ(client.send({"GET", "ftp://127.0.0.1/x", {}, {}, {}}).error->kind, HttpErrorKind::InvalidRequest);
}

TEST_F(HttpClientTest, CancelFromAnotherThreadStopsTheTransfer) {
    service.script("GET", "/silent", {FakeReply::silence()});
    HttpCancel cancel;
    std::thread canceller([&] {
        // The delay gives the transfer time to start, so that cancelling interrupts a request
        // already waiting for its reply.
        std::this_thread::sleep_for(200ms);
        cancel.cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    const auto result = client.send(get("/silent"), &cancel);
    // Joined before the first fatal assertion: that would return from the test, and destroying a
    // thread still joinable ends the process.
    canceller.join();
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->text, "cancelled");
    // A loose bound that allows for slow machines and still shows the request did not just wait
    // on.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    // A receiver that stops reading stops the transfer the same way.
    service.script("GET", "/stream", {{200, {}, {{0ms, "a"}, {100ms, "b"}}, false}});
    // The head callback may be left empty. The receiver refuses the first piece, so "b" is not
    // waited for.
    const auto stopped = client.stream(get("/stream"), {{}, [](std::string_view) { return false; }});
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->kind, HttpErrorKind::Cancelled);
}

}  // namespace
}  // namespace larkspurnote
