/*
 * Runs the event tracker against a fake service and checks the headers, the shape of events, the
 * login they leave under and what the exit flush does. These tests queue events, flush on exit and
 * then poll the recorded requests until enough events have arrived. Events may be spread over
 * several requests, so they are counted and compared by event where the split is not fixed. The
 * last test needs no service: it checks which events reported by a page may be queued, and with
 * which properties.
 */
#include "support/fakes/fixed_session.hpp"
#include "support/temp_dir.hpp"
#include "tracking/page_events.hpp"
#include "tracking/tracker_slot.hpp"
#include "vendor_service/fake_vendor_service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace larkspurnote {
namespace {

using testing::FakeVendorService;
using testing::FixedSession;
using testing::RecordedRequest;
using Json = nlohmann::json;

// The header lines of a request without the ones the HTTP client adds on its own.
std::vector<std::string> tracker_header_lines(const RecordedRequest& request) {
    std::vector<std::string> lines;
    for (const auto& line : request.header_lines) {
        // Host depends on where the fake service listens and Content-Length on the body, so
        // neither can be compared with fixed text. The order of the remaining lines is kept, as
        // the test compares it.
        if (!line.starts_with("Host:") && !line.starts_with("Content-Length:")) lines.push_back(line);
    }
    return lines;
}

// What Python's own JSON reader makes of a body: each event's members in order, with their values.
std::string python_reading(const std::string& body) {
    // Reading objects as lists of pairs keeps the order of members, which a parser that sorts
    // names would lose. The [0][1] takes the value of the body's first member, so the list of
    // events has to come first. If Python fails, the returned text lacks the events and the
    // caller's comparison fails.
    testing::TempDir dir;
    const auto file = dir.path() / "body.json";
    // The unnamed stream closes at the end of this statement, so the file is complete before
    // Python opens it.
    std::ofstream(file, std::ios::binary) << body;
    const std::string command =
        "python3 -c 'import json,sys\n"
        "for e in json.load(open(sys.argv[1]), object_pairs_hook=list)[0][1]:\n"
        "    print(e)' " + file.string();
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    // A printed line longer than the buffer arrives in pieces, which the loop joins again.
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof(buffer), pipe)) out += buffer;
    if (pipe) ::pclose(pipe);
    return out;
}

class TrackerSlotTest : public ::testing::Test {
protected:
    // The version given here comes back in the User-Agent and QV-Version headers and in the launch
    // event. No token stands for a user who is not logged in.
    std::shared_ptr<TrackerSlot> slot(std::optional<std::string> token) {
        return init_tracker(service_.origin(), "0.19.74", FixedSession(std::move(token)));
    }

    // The requests once they hold `count` events in all (or after a minute).
    std::vector<RecordedRequest> wait_for_events(std::size_t count) const {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            auto requests = service_.requests();
            // Events are summed over all requests: one request with one event and another with two
            // satisfy a wait for three.
            std::size_t events = 0;
            for (const auto& request : requests) events += names(request).size();
            // After the time limit the requests so far are returned as they are, leaving the
            // failure to the caller's own checks.
            if (events >= count || std::chrono::steady_clock::now() > give_up) return requests;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // A body that is not JSON, or an event without a name, throws and so fails the test.
    static std::vector<std::string> names(const RecordedRequest& request) {
        std::vector<std::string> names;
        const auto body = Json::parse(request.body);
        for (const auto& event : body.at("events")) names.push_back(event.at("event_name"));
        return names;
    }

    FakeVendorService service_;
};

TEST_F(TrackerSlotTest, ABatchCarriesTheServiceHeadersInOrderAndEventsInTheirShape) {
    auto tracker = slot("s-1");
    // Empty properties and no properties are different: this event must carry an empty
    // "properties" member, while "history_cleared" below must carry none at all.
    enqueue_tracking_event(*tracker, "panel_shown", TrackingProperties{});
    enqueue_tracking_event(*tracker, "filter_changed", tracking_properties({{"filter", "text"}}));
    enqueue_tracking_event(*tracker, "history_cleared");
    flush_tracker_on_exit(*tracker);  // everything queued goes in the last flush
    // The timer's first tick, due at once, may have sent the first event on its own.
    const auto requests = wait_for_events(3);
    std::string read_back;
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/api/tracking/events");
        EXPECT_EQ(tracker_header_lines(request),
                  (std::vector<std::string>{"Content-Type: application/json", "Cookie: session_id=s-1",
                                            "User-Agent: Larkspurnote/0.19.74 (linux; x86_64)",
                                            "QV-AppId: larkspurnote", "QV-Version: 0.19.74", "QV-Channel: linux"}));
        // Joining the readings makes the result the same whether the three events came in one
        // request or two.
        read_back += python_reading(request.body);
    }

    // The time is RFC 3339 in UTC written +00:00; the rest is fixed.
    const std::regex time(R"('event_time', '\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00')");
    // Only the time varies between runs. One in any other format is not replaced by T, so the
    // comparison fails.
    EXPECT_EQ(std::regex_replace(read_back, time, "'event_time', T"),
              "[('product', 'larkspurnote'), ('event_name', 'panel_shown'), ('event_time', T), ('properties', [])]\n"
              "[('product', 'larkspurnote'), ('event_name', 'filter_changed'), ('event_time', T), "
              "('properties', [('filter', 'text')])]\n"
              "[('product', 'larkspurnote'), ('event_name', 'history_cleared'), ('event_time', T)]\n");
}

TEST_F(TrackerSlotTest, EventsLeaveWithTheHeadersOfTheLoginTheyWereQueuedIn) {
    // Each event is queued under a different login state: s-1, none, s-2 and a token with a line
    // break in it. Its cookie must be that of the state it was queued in, even though the session
    // changes right afterwards.
    auto tracker = slot("s-1");
    enqueue_tracking_event(*tracker, "logout");
    reset_tracker_session(*tracker, std::nullopt);  // the old tracker sends "logout" on its way out
    enqueue_tracking_event(*tracker, "clip_copied");
    reset_tracker_session(*tracker, "s-2");
    enqueue_tracking_event(*tracker, "clip_pasted");
    reset_tracker_session(*tracker, "bad\nvalue");
    enqueue_tracking_event(*tracker, "clip_deleted");
    flush_tracker_on_exit(*tracker);

    // Each tracker sends on its way out; they may overlap, so the batches are told apart by their events.
    std::map<std::string, std::string> cookie_of;
    for (const auto& request : wait_for_events(4)) {
        std::string cookie = "(none)";
        for (const auto& line : request.header_lines) {
            if (line.starts_with("Cookie:")) cookie = line;
        }
        // The map is keyed by event name, so every event in this test needs a name of its own; a
        // repeated one would overwrite the earlier cookie.
        for (const auto& name : names(request)) cookie_of[name] = cookie;
    }
    EXPECT_EQ(cookie_of, (std::map<std::string, std::string>{
                             {"logout", "Cookie: session_id=s-1"},
                             {"clip_copied", "(none)"},
                             {"clip_pasted", "Cookie: session_id=s-2"},
                             // A token that is no valid header value is left out; the events still go.
                             {"clip_deleted", "(none)"},
                         }));
}

TEST_F(TrackerSlotTest, TheExitFlushSendsWhatWasQueuedAndLaterEventsAreDropped) {
    auto tracker = slot(std::nullopt);
    track_app_launched(*tracker);
    flush_tracker_on_exit(*tracker);
    enqueue_tracking_event(*tracker, "clip_copied");
    // Flushing a slot whose tracker is already gone must be harmless and send nothing.
    flush_tracker_now(*tracker);
    // This returns as soon as the launch event is there and does not wait for a stray later one,
    // which is why the slot itself is checked at the end.
    const auto requests = wait_for_events(1);
    ASSERT_EQ(requests.size(), 1u);
    const auto events = Json::parse(requests[0].body).at("events");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("properties"), (Json{{"arch", "x86_64"}, {"os", "linux"}, {"version", "0.19.74"}}));
    EXPECT_FALSE(tracker->tracker.has_value());  // so "clip_copied" found nobody to take it
}

TEST(PageEventsTest, OnlyListedNamesAndShortTextValuesOfTheirKeysPass) {
    // 64 characters is the longest value that passes. With 65 the value is dropped, but the event
    // is still queued with empty properties.
    const std::string text64(64, 'a');
    const std::string text65(65, 'a');
    using Props = std::optional<nlohmann::ordered_json>;
    const struct {
        std::string name;
        Props properties;
        // The outer optional tells whether the event is queued, the inner one whether it has
        // properties. "Panel_Shown" is refused outright, "panel_hidden" is queued without
        // properties, and "panel_shown" is queued with an empty set because "filter" is not a key
        // it may carry.
        std::optional<std::optional<TrackingProperties>> queued;  // none: nothing is queued
    } cases[] = {
        {"panel_shown", nlohmann::ordered_json{{"filter", "text"}}, TrackingProperties{}},
        {"panel_hidden", std::nullopt, std::optional<TrackingProperties>()},
        {"filter_changed", nlohmann::ordered_json{{"filter", "text"}, {"x", "y"}},
         tracking_properties({{"filter", "text"}})},
        {"filter_changed", nlohmann::ordered_json{{"filter", text64}}, tracking_properties({{"filter", text64}})},
        {"filter_changed", nlohmann::ordered_json{{"filter", text65}}, TrackingProperties{}},
        {"filter_changed", nlohmann::ordered_json{{"filter", 3}}, TrackingProperties{}},
        {"filter_changed", std::nullopt, std::optional<TrackingProperties>()},
        {"screenshot_saved", nlohmann::ordered_json::object(), TrackingProperties{}},
        {"Panel_Shown", std::nullopt, std::nullopt},
        {"clip_copied", nlohmann::ordered_json{{"content_type", "text"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto event = allowed_page_event(c.name, c.properties);
        // This stops the test on a mismatch, so the expected value is read below only when there
        // is one.
        ASSERT_EQ(event.has_value(), c.queued.has_value()) << c.name;
        if (!event) continue;
        EXPECT_EQ(event->name, c.name);
        // Comparing the inner optionals keeps an empty set of properties apart from none.
        EXPECT_EQ(event->properties, *c.queued) << c.name << " " << (c.properties ? c.properties->dump() : "none");
    }
}

}  // namespace
}  // namespace larkspurnote
