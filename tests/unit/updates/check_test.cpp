/*
 * Runs update checks against a fake service and compares the answer with what the check left
 * behind: the status, the stored update and package, the events and the tray. Tests about an
 * earlier finding first let one check succeed and then put a package in place by hand, since no
 * download runs here. Time comes from a clock turned by hand, so the expected timestamps are
 * exact.
 */
#include "support/fakes/fixed_session.hpp"
#include "updates/check.hpp"
#include "updates/update_harness.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace larkspurnote {
namespace {

using testing::FakeReply;
using testing::FixedSession;
using testing::kCheckPath;
using testing::UpdateHarness;
using Json = nlohmann::ordered_json;

// The real client until it is told to fail every request with the client's text.
class FailableTransport final : public fw::UpdaterTransport {
public:
    // A set failure text comes back as the result and no handler runs, so the fake service sees no
    // request.
    std::optional<std::string> get(const std::string& url, const std::vector<fw::UpdaterHeader>& headers,
                                   const Handlers& handlers) override {
        if (failure) return failure;
        return real_->get(url, headers, handlers);
    }
    // Read on each call, so a test can set it after the harness has taken the transport.
    std::optional<std::string> failure;

private:
    std::shared_ptr<fw::UpdaterTransport> real_ = make_updater_transport();
};

// Puts success and failure in one string so that a single comparison covers both: an error x
// becomes "!x", a value its JSON after "=".
std::string answer_of(const Outcome<UpdateCheckResult>& outcome) {
    return outcome.failed() ? "!" + outcome.error() : "=" + to_json(outcome.value()).dump();
}

constexpr const char* kNothing = R"(={"available":false,"version":null})";

TEST(UpdateCheckRequest, EncodesTheQueryAndSendsTheNineHeadersInOrder) {
    // An empty token counts as no session: like a missing one it sends no cookie.
    const struct {
        std::optional<std::string> session;
        bool cookie;
    } sessions[] = {{"tok-1", true}, {std::nullopt, false}, {"", false}};
    for (const auto& session : sessions) {
        SCOPED_TRACE(session.session.value_or("(none)"));
        UpdateHarness h;
        // Has characters that the query must encode, + as %2B, the space as %20 and the braces as
        // %7B and %7D, while the header carries them as they are.
        const std::string client_id = "id+with space{x}";
        (void)h.app.state().try_get<SettingsState>()->update([&](Settings& s) { s.client_id = client_id; });
        h.app.state().manage<SessionTokenReader>(std::make_shared<FixedSession>(session.session));
        h.fake.script("GET", kCheckPath, {FakeReply::json(204, "")});
        EXPECT_EQ(answer_of(check_for_updates(*h.service, *h.pending, h.app)), kNothing);

        const auto requests = h.fake.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].target, std::string(kCheckPath) +
                                          "?version=0.19.74&channel=stable&client_id=id%2Bwith%20space%7Bx%7D"
                                          "&app_id=%7B5E7F2A94-B6C3-4D57-8E1A-3C94F6B7D215%7D&build_time=1788254287");
        // Keeps the updater's own headers in the order sent; whatever else the HTTP client adds
        // does not count.
        std::vector<std::string> sent;
        for (const auto& line : requests[0].header_lines) {
            if (line.starts_with("QV-") || line.starts_with("User-Agent:") || line.starts_with("Cookie:")) {
                sent.push_back(line);
            }
        }
        std::vector<std::string> expected = {
            "QV-Client-Id: id+with space{x}", "QV-Version: 0.19.74", "QV-Channel: stable",
            "QV-App-Id: {5E7F2A94-B6C3-4D57-8E1A-3C94F6B7D215}", "QV-Build-Time: 1788254287",
            "QV-Request-Id: (uuid)", "QV-Timestamp: 1797499970", "User-Agent: TollmereVoice/0.19.74"};
        // The cookie comes last, making nine headers with a session and eight without.
        if (session.cookie) expected.push_back("Cookie: session_id=tok-1");
        ASSERT_EQ(sent.size(), expected.size()) << ::testing::PrintToString(sent);
        static const std::regex uuid("QV-Request-Id: [0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
        EXPECT_TRUE(std::regex_match(sent[5], uuid)) << sent[5];
        // The id differs from request to request, so once its form is checked a fixed text takes
        // its place and the whole list can be compared.
        sent[5] = "QV-Request-Id: (uuid)";
        EXPECT_EQ(sent, expected);
    }
    const auto request = update_check_request("https://o", "1.0.0", "c", std::nullopt, "r", 5);
    EXPECT_FALSE(request.sends_cookie) << "the log says the session is none";
}

TEST(UpdateCheckOutcome, EveryKindOfNoUpdateClearsTheEarlierFindingWithoutAnError) {
    // A case sets either a reply or a client failure. The last one has no HTTP status at all: the
    // 204 inside the address in the error text is enough to count as no update.
    const struct {
        const char* what;
        std::optional<FakeReply> reply;
        std::optional<std::string> client_failure;
    } cases[] = {
        {"204", FakeReply::json(204, ""), std::nullopt},
        {"empty body", FakeReply::json(200, ""), std::nullopt},
        {"an error holding 204", std::nullopt, "connect to 10.0.0.204 failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto transport = std::make_shared<FailableTransport>();
        UpdateHarness h("0.19.74", "", transport);
        h.offer("0.20.1", "package");
        ASSERT_EQ(answer_of(check_for_updates(*h.service, *h.pending, h.app)),
                  R"(={"available":true,"version":"0.20.1"})");
        // The check stored only the update; the package is added so that its removal can be seen.
        h.hold_downloaded_package("package");
        // 1797499970 + 30 = 1797500000, which tells the second check's time from the first's.
        h.clock->advance_to(std::chrono::seconds(30));
        if (c.reply) h.fake.script("GET", kCheckPath, {*c.reply});
        transport->failure = c.client_failure;
        // Drops the first check's events, leaving the start and the result of the second.
        h.app.emitted.clear();

        EXPECT_EQ(answer_of(check_for_updates(*h.service, *h.pending, h.app)), kNothing);
        // Starts from the default status, so the version, notes, progress and byte counts must all
        // be back at their start values; only the check time is set.
        UpdateStatus expected;
        expected.last_check_at = 1797500000;
        EXPECT_EQ(to_json(update_status_snapshot(*h.service)), to_json(expected));
        EXPECT_FALSE(h.holds_package());
        EXPECT_FALSE(h.holds_update());
        const auto events = h.status_events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0]["checking"], true);
        EXPECT_EQ(events[1], to_json(expected));
        EXPECT_FALSE(h.tray->badge());
    }
}

// A failed check still ends the checking state and moves the check time on, but beyond that it
// only adds an error.
TEST(UpdateCheckOutcome, AFailureKeepsTheEarlierFindingAndItsPackage) {
    UpdateHarness h;
    h.offer("0.20.1", "package");
    ASSERT_TRUE(check_for_updates(*h.service, *h.pending, h.app).succeeded());
    h.hold_downloaded_package("package");
    h.clock->advance_to(std::chrono::seconds(30));
    h.fake.script("GET", kCheckPath, {FakeReply::json(500, "{}")});

    EXPECT_EQ(answer_of(check_for_updates(*h.service, *h.pending, h.app)),
              "!update check failed: HTTP 500 Internal Server Error");
    const auto status = update_status_snapshot(*h.service);
    EXPECT_FALSE(status.checking);
    EXPECT_TRUE(status.available && status.downloaded);
    EXPECT_EQ(status.version, "0.20.1");
    EXPECT_EQ(status.release_notes, "Notes of 0.20.1");
    EXPECT_EQ(status.error, "update check failed: HTTP 500 Internal Server Error");
    EXPECT_EQ(status.last_check_at, 1797500000);
    EXPECT_TRUE(h.holds_package() && h.holds_update());
    EXPECT_TRUE(h.tray->badge());
    EXPECT_EQ(h.status_events().back()["error"], "update check failed: HTTP 500 Internal Server Error");
}

TEST(UpdateCheckOutcome, TheSameVersionKeepsThePackageAndAnotherClearsIt) {
    UpdateHarness h;
    h.offer("0.20.1", "package");
    ASSERT_TRUE(check_for_updates(*h.service, *h.pending, h.app).succeeded());
    h.hold_downloaded_package("package");

    // The script from the one offer answers this second check too.
    ASSERT_EQ(answer_of(check_for_updates(*h.service, *h.pending, h.app)), R"(={"available":true,"version":"0.20.1"})");
    auto status = update_status_snapshot(*h.service);
    EXPECT_TRUE(status.downloaded);
    EXPECT_EQ(status.progress, 100.0);
    EXPECT_EQ(status.total_bytes, 7u);
    EXPECT_TRUE(h.holds_package());

    // The held package belongs to 0.20.1, so finding 0.20.2 must drop it together with its
    // progress and sizes; otherwise the status would call the new version downloaded.
    h.offer("0.20.2", "other");
    ASSERT_EQ(answer_of(check_for_updates(*h.service, *h.pending, h.app)), R"(={"available":true,"version":"0.20.2"})");
    status = update_status_snapshot(*h.service);
    EXPECT_FALSE(status.downloaded);
    EXPECT_EQ(status.version, "0.20.2");
    EXPECT_EQ(status.progress, 0.0);
    EXPECT_EQ(status.downloaded_bytes, 0u);
    EXPECT_EQ(status.total_bytes, std::nullopt);
    EXPECT_FALSE(h.holds_package());
    EXPECT_EQ(h.pending->update.with([](const auto& u) { return u->version(); }), "0.20.2");
    EXPECT_FALSE(h.tray->badge());
}

TEST(UpdateCheckOutcome, ACheckDuringADownloadAnswersTheStandingValuesAndSendsNothing) {
    UpdateHarness h;
    // Set by hand, with no stored update and no scripted reply, so the answer can come only from
    // the status.
    h.service->status.change([](auto& cell) {
        cell.status.available = true;
        cell.status.version = "0.20.1";
        cell.status.downloading = true;
    });
    const auto before = to_json(update_status_snapshot(*h.service));
    EXPECT_EQ(answer_of(check_for_updates(*h.service, *h.pending, h.app)), R"(={"available":true,"version":"0.20.1"})");
    EXPECT_EQ(to_json(update_status_snapshot(*h.service)), before);
    EXPECT_TRUE(h.app.emitted.empty());
    EXPECT_TRUE(h.fake.requests().empty());
}

TEST(UpdateCheckOutcome, ARejectedBuildFailsBeforeAnyRequest) {
    UpdateHarness h;
    (void)h.app.state().try_get<SettingsState>()->update([](Settings& s) { s.client_id = "line\nbreak"; });
    // A line break cannot stand in a header value, so the check fails before it sends anything.
    // Unlike the HTTP 500 above, this leaves the check time unset.
    EXPECT_EQ(answer_of(check_for_updates(*h.service, *h.pending, h.app)),
              "!the updater header QV-Client-Id has an invalid value");
    const auto status = update_status_snapshot(*h.service);
    EXPECT_FALSE(status.checking);
    EXPECT_EQ(status.last_check_at, std::nullopt);
    EXPECT_TRUE(h.fake.requests().empty());
}

}  // namespace
}  // namespace larkspurnote
