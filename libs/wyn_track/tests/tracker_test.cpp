/*
 * Checks the event JSON, the reply parser and the inbox on their own, then the whole tracker with
 * a real worker thread posting to a fake HTTP service. Tracker time comes from a ManualClock, so
 * ticks happen only when a test advances it. Most steps track events or move the clock, call
 * wait_idle, and only then look at the recorded requests and the log; without that wait the worker
 * might still be busy and the result would depend on timing.
 */
#include "inbox.hpp"
#include "manual_clock.hpp"
#include "vendor_service/fake_vendor_service.hpp"
#include "wyn_track/response.hpp"
#include "wyn_track/tracker.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wyn_track {
namespace {

using larkspurnote::testing::FakeReply;
using larkspurnote::testing::FakeVendorService;
using larkspurnote::testing::RecordedRequest;
using Json = nlohmann::json;
using Batches = std::vector<std::vector<std::string>>;

constexpr auto kPath = "/api/tracking/events";

// An event with nothing but a name; time, platform and properties are absent.
TrackingEvent named(std::string name) { return TrackingEvent{Product::Larkspurnote, std::move(name), {}, {}, {}}; }

// The last case gives its properties as n, b, s and expects b, n, s: they come out in the order of
// the Properties map, not in the order written.
TEST(TrackingEventTest, AbsentMembersAreLeftOutAndAnEmptyMapIsAnObject) {
    const struct {
        TrackingEvent event;
        std::string json;
    } cases[] = {
        {named("app_launched"), R"({"product":"larkspurnote","event_name":"app_launched"})"},
        {{Product::Larkspurnote, "panel_shown", "2026-12-17T23:00:00.5+00:00", TrackingPlatform::Desktop, Properties{}},
         R"({"product":"larkspurnote","event_name":"panel_shown","event_time":"2026-12-17T23:00:00.5+00:00",)"
         R"("platform":"desktop","properties":{}})"},
        {{Product::Larkspurnote, "x", {}, {}, Properties{{"n", 3}, {"b", true}, {"s", "v"}}},
         R"({"product":"larkspurnote","event_name":"x","properties":{"b":true,"n":3,"s":"v"}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(event_to_json(c.event).dump(), c.json);
    EXPECT_EQ(batch_body({named("a"), named("b")}),
              R"({"events":[{"product":"larkspurnote","event_name":"a"},{"product":"larkspurnote","event_name":"b"}]})");
}

TEST(TrackingResponseTest, StrictAboutBothCountsAndNothingElse) {
    // The extra member x is ignored.
    EXPECT_EQ(std::get<ClientTrackingResponse>(parse_tracking_response(R"({"accepted":3,"dropped":1,"x":[1]})")),
              (ClientTrackingResponse{3, 1}));
    // 4294967295 is the largest 32-bit count and must pass; the refused list below holds
    // 4294967296, the first one too big.
    EXPECT_EQ(std::get<ClientTrackingResponse>(parse_tracking_response(R"({"accepted":4294967295,"dropped":0})")),
              (ClientTrackingResponse{4294967295u, 0}));
    const struct {
        std::string body;
        std::string error;
    } refused[] = {
        {R"({"accepted":3})", "missing member dropped"},
        {R"({"accepted":3,"dropped":0,"accepted":4})", "member accepted given twice"},
        {R"({"accepted":-1,"dropped":0})", "accepted is not a whole number from 0 to 4294967295: -1"},
        {R"({"accepted":4294967296,"dropped":0})", "accepted is not a whole number from 0 to 4294967295: 4294967296"},
        {R"({"accepted":1.0,"dropped":0})", "accepted is not a whole number from 0 to 4294967295: 1.0"},
        {R"({"accepted":"1","dropped":0})", "accepted is not a whole number from 0 to 4294967295: \"1\""},
        {R"([1,2])", "the reply is not a JSON object"},
    };
    // The exact texts are compared, because the worker puts them into its log lines.
    for (const auto& c : refused) {
        const auto parsed = parse_tracking_response(c.body);
        ASSERT_TRUE(std::holds_alternative<ResponseParseError>(parsed)) << c.body;
        EXPECT_EQ(std::get<ResponseParseError>(parsed).text, c.error) << c.body;
    }
    // For broken JSON only the kind of result is checked, since the message is the JSON library's
    // own.
    EXPECT_TRUE(std::holds_alternative<ResponseParseError>(parse_tracking_response("{\"accepted\":1,")));
}

TEST(TrackerInboxTest, FlushSignalsGivenWhileNobodyWaitsFoldIntoOne) {
    Inbox inbox;
    testing::ManualClock clock;
    // A fixed seed gives the same starting points on each run.
    std::minstd_rand random(7);
    // An hour ahead on a clock that nobody moves, so the timer cannot be ready in the first wait
    // and Signal is the only possible answer.
    const auto later = clock.now() + std::chrono::hours(1);
    inbox.signal();
    inbox.signal();
    EXPECT_EQ(inbox.wait_next(clock, later, random).wake, Inbox::Wake::Signal);
    // Nothing else is pending: the next wake is the timer.
    EXPECT_EQ(inbox.wait_next(clock, clock.now(), random).wake, Inbox::Wake::Tick);
}

// Posts through a plain HTTP client to the fake service, so the library is tested without the application's client.
class LoopbackTransport final : public Transport {
public:
    explicit LoopbackTransport(std::string origin, Headers headers)
        : client_(origin), headers_(headers.begin(), headers.end()) {}
    PostOutcome post_json(const std::string& url, const std::string& body) override {
        // Skips the two slashes after the scheme and cuts from the next slash on, which leaves the
        // path; the client was already given the origin.
        const auto path = url.substr(url.find('/', url.find("//") + 2));
        const auto result = client_.Post(path, headers_, body, "application/json");
        // No result means that no HTTP reply came. The empty reply makes the worker log the error
        // text, while a reply with a bad status still counts as a reply.
        if (!result) return {std::nullopt, httplib::to_string(result.error())};
        return {PostReply{result->status, result->reason, result->body}, ""};
    }

private:
    httplib::Client client_;
    httplib::Headers headers_;
};

struct LogLine {
    LogLevel level;
    std::string message;
    bool operator==(const LogLine&) const = default;
};

// Sets up the fake service, the manual clock and a log for a tracker. The clock is shared with the
// worker, which may still be using it after a test has ended.
class TrackerTest : public ::testing::Test {
protected:
    // The defaults are a batch of 20 and a buffer of 500. The flush interval is left as
    // TrackerConfig sets it, and the tests expect a tick once 10 s have passed.
    TrackerConfig config(std::size_t batch_size = 20, std::size_t max_buffer = 500) {
        TrackerConfig config;
        config.endpoint = service_.origin() + kPath;
        config.batch_size = batch_size;
        config.max_buffer = max_buffer;
        // The origin is captured by value because the factory is called on the worker's thread.
        config.transport = [origin = service_.origin()](const Headers& headers) {
            return std::make_unique<LoopbackTransport>(origin, headers);
        };
        config.clock = clock_;
        // The worker is detached and may outlive the test: it holds the log, never the fixture.
        config.log = [log = log_](LogLevel level, std::string message) {
            const std::lock_guard lock(log->mutex);
            log->lines.push_back({level, std::move(message)});
        };
        return config;
    }

    // The event names of each batch posted so far.
    std::vector<std::vector<std::string>> batches() const {
        std::vector<std::vector<std::string>> batches;
        for (const auto& request : service_.requests()) {
            std::vector<std::string> names;
            const auto body = Json::parse(request.body);
            for (const auto& event : body.at("events")) names.push_back(event.at("event_name"));
            batches.push_back(std::move(names));
        }
        return batches;
    }

    // Polls in real time, for tests where the service holds a reply: the worker is then stuck in
    // its post and wait_idle could not return. Gives up after a minute.
    void wait_for_requests(std::size_t count) const {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (service_.requests().size() < count) {
            ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "no request came";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::vector<LogLine> logged() const {
        // The worker appends from its own thread, so the lines are copied under the lock.
        const std::lock_guard lock(log_->mutex);
        return log_->lines;
    }

    // Both ends are included: from 1 to 3 gives e1, e2 and e3.
    static std::vector<std::string> numbered(int from, int to) {
        std::vector<std::string> names;
        for (int i = from; i <= to; ++i) names.push_back("e" + std::to_string(i));
        return names;
    }

    void track_numbered(const Tracker& tracker, int from, int to) {
        for (const auto& name : numbered(from, to)) tracker.track(named(name));
    }

    FakeVendorService service_;
    std::shared_ptr<testing::ManualClock> clock_ = std::make_shared<testing::ManualClock>();
    struct Log {
        std::mutex mutex;
        std::vector<LogLine> lines;
    };
    std::shared_ptr<Log> log_ = std::make_shared<Log>();
};

TEST_F(TrackerTest, TheTwentiethEventFlushesAtOnceAndFewerWaitForTheTick) {
    auto tracker = start_tracker(config());
    clock_->wait_idle();  // the tick due at start found nothing to send
    // One short of the batch size of 20, so the count alone must not cause a flush.
    track_numbered(tracker, 1, 19);
    clock_->wait_idle();
    // The worker has taken all 19 by now, so an empty list means they were held back, not that
    // they are still queued.
    EXPECT_TRUE(batches().empty());

    clock_->advance(std::chrono::milliseconds(10'000));
    clock_->wait_idle();
    EXPECT_EQ(batches(), (Batches{numbered(1, 19)}));

    // e20 to e39 are 20 events, a full batch, and go out though the clock has not moved.
    track_numbered(tracker, 20, 39);
    clock_->wait_idle();
    EXPECT_EQ(batches(), (Batches{numbered(1, 19), numbered(20, 39)}));

    // Ticks missed while nothing came fold into one, and an empty buffer sends nothing.
    clock_->advance(std::chrono::milliseconds(35'000));
    clock_->wait_idle();
    // The 35 s that passed cover several periods, yet there is still no third request.
    EXPECT_EQ(batches().size(), 2u);
    EXPECT_EQ(logged(), (std::vector<LogLine>{{LogLevel::Debug, "flush ok accepted=19 dropped=0"},
                                              {LogLevel::Debug, "flush ok accepted=20 dropped=0"}}));
}

TEST_F(TrackerTest, AFullBufferDropsTheOldestAndAFlushGoesOutInChunksOfFiftyWhateverEachAnswers) {
    // Only the first three chunks get scripted replies: a failed status, a body without "dropped",
    // and a good one. The other chunks get the service's usual answer.
    service_.script("POST", kPath,
                    {FakeReply::json(500, "{}"), FakeReply::json(200, R"({"accepted":50})"),
                     FakeReply::json(200, R"({"accepted":50,"dropped":0})")});
    // A batch size above the buffer's cap can never be reached, so the events stay until the tick.
    auto tracker = start_tracker(config(1000, 500));
    clock_->wait_idle();
    // When e501 arrives the buffer would hold 501 events, so e1 is dropped.
    track_numbered(tracker, 1, 501);
    clock_->wait_idle();
    EXPECT_TRUE(batches().empty());

    clock_->advance(std::chrono::milliseconds(10'000));
    clock_->wait_idle();
    Batches expected;
    // The 500 events left make ten chunks, from e2 to e51 up to e452 to e501.
    for (int first = 2; first <= 501; first += 50) expected.push_back(numbered(first, first + 49));
    EXPECT_EQ(batches(), expected);

    auto lines = logged();
    // One line for each chunk, so the two bad replies did not stop the chunks after them.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], (LogLine{LogLevel::Warn, "tracking flush failed status=500 Internal Server Error"}));
    EXPECT_EQ(lines[1], (LogLine{LogLevel::Warn, "failed to parse tracking response: missing member dropped"}));
    EXPECT_EQ(lines[9], (LogLine{LogLevel::Debug, "flush ok accepted=50 dropped=0"}));
}

TEST_F(TrackerTest, AFlushRequestSendsWhatIsBufferedAndTheWorkerGoesOnPastAHeldFlush) {
    auto tracker = start_tracker(config(1000));
    clock_->wait_idle();
    track_numbered(tracker, 1, 3);
    clock_->wait_idle();
    // The hold must be in place before the flush is requested, or the reply could come at once.
    service_.hold("POST", kPath);
    request_flush(tracker);
    // Once the request has arrived, e1 to e3 have left the buffer and the worker is waiting for
    // the reply.
    wait_for_requests(1);

    // While the worker waits for the reply an event and two flush requests come; none of it is lost.
    tracker.track(named("e4"));
    request_flush(tracker);
    request_flush(tracker);
    service_.release("POST", kPath);
    clock_->wait_idle();
    // The worker may take the kept signal before e4, since ready sources are tried from a random
    // start. e4 would then still be buffered, and this request sends it; if it has already gone,
    // the empty buffer posts nothing.
    request_flush(tracker);
    clock_->wait_idle();
    EXPECT_EQ(batches(), (Batches{numbered(1, 3), numbered(4, 4)}));
}

TEST_F(TrackerTest, ShutdownReturnsAfterATenthOfASecondAndTheWorkerStillSendsWhatWasQueued) {
    service_.hold("POST", kPath);
    auto tracker = start_tracker(config());
    clock_->wait_idle();
    // Three events are below the batch size and the clock stands still, so only the closing can
    // send them.
    track_numbered(tracker, 1, 3);
    const auto started = std::chrono::steady_clock::now();
    // Moving the tracker in leaves no other copy, so the shutdown really closes the inbox.
    shutdown_tracker(std::move(tracker));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
    // The last flush is still held by the service when the shutdown has returned.
    wait_for_requests(1);
    // The request was recorded while its reply was held, so the batch can be checked without
    // waiting for the worker to end.
    service_.release("POST", kPath);
    EXPECT_EQ(batches(), (Batches{numbered(1, 3)}));
}

}  // namespace
}  // namespace wyn_track
