/*
 * Owns the life of the usage tracker behind a slot that other threads may use at the same time.
 * Start-up builds a tracker from the endpoint, version and session token; a session change swaps
 * in a new one, and exit takes it out for good. The slot's mutex guards the tracker member, and an
 * empty member means that events are dropped.
 */
#include "tracking/tracker_slot.hpp"

#include "base/time_text.hpp"
#include "logging/logging.hpp"
#include "net/http_client.hpp"
#include "net/service.hpp"
#include "tracking/http_transport.hpp"

#include <utility>

namespace larkspurnote {

namespace {

wyn_track::Properties library_properties(const TrackingProperties& properties) {
    return wyn_track::Properties(properties.begin(), properties.end());
}

void log_from_library(wyn_track::LogLevel level, std::string message) {
    // Every library level other than Warn is logged as Debug.
    const auto ours = level == wyn_track::LogLevel::Warn ? LogLevel::Warn : LogLevel::Debug;
    if (log_enabled(ours, wyn_track::kLogTarget)) log_write(ours, wyn_track::kLogTarget, std::move(message));
}

}  // namespace

wyn_track::TrackerConfig tracker_config(std::string endpoint, std::string_view app_version,
                                        const std::optional<std::string>& session_token) {
    wyn_track::Headers headers;
    if (session_token) {
        const auto cookie = "session_id=" + *session_token;
        // A token that would make an invalid header value is left out, and the tracker then runs
        // without a Cookie header, as it does with no token.
        if (is_valid_header_value(cookie)) headers.emplace_back("Cookie", cookie);
    }
    const auto user_agent = service_user_agent(app_version);
    if (is_valid_header_value(user_agent)) headers.emplace_back("User-Agent", user_agent);
    for (auto& [name, value] : service_identity_headers(app_version)) headers.emplace_back(name, value);

    wyn_track::TrackerConfig config;
    config.endpoint = std::move(endpoint);
    config.headers = std::move(headers);
    // The buffer limit of 500 equals 25 batches of 20, and the flush interval of 10'000 ms is 10
    // seconds.
    config.batch_size = 20;
    config.flush_interval_ms = 10'000;
    config.max_buffer = 500;
    config.transport = service_tracking_transport;
    config.log = log_from_library;
    return config;
}

wyn_track::Tracker build_tracker(std::string endpoint, std::string_view app_version,
                                 const std::optional<std::string>& session_token) {
    return wyn_track::start_tracker(tracker_config(std::move(endpoint), app_version, session_token));
}

std::shared_ptr<TrackerSlot> init_tracker(std::string_view origin, std::string_view app_version,
                                          const SessionTokenReader& session) {
    auto endpoint = std::string(origin) + std::string(kTrackingPath);
    // Passes a copy of the endpoint, because the slot keeps the original for reset_tracker_session
    // to build the next tracker with.
    auto tracker = build_tracker(endpoint, app_version, session.session_token());
    return std::make_shared<TrackerSlot>(std::move(endpoint), std::string(app_version), std::move(tracker));
}

void enqueue_tracking_event(TrackerSlot& slot, std::string_view event, std::optional<TrackingProperties> properties) {
    // Held through track(), so a reset or exit cannot take the tracker away in the middle of the
    // call.
    const std::lock_guard lock(slot.mutex);
    if (!slot.tracker) return;
    std::optional<wyn_track::Properties> sent;
    if (properties) sent = library_properties(*properties);
    // The time is taken when the event is queued, not when its batch is sent.
    slot.tracker->track(wyn_track::TrackingEvent{wyn_track::Product::Larkspurnote, std::string(event), now_rfc3339(),
                                                 std::nullopt, std::move(sent)});
}

void reset_tracker_session(TrackerSlot& slot, const std::optional<std::string>& session_token) {
    // Built before the lock is taken, and the old tracker is shut down after it is released, so
    // callers queuing events wait only for the swap.
    auto replacement = build_tracker(slot.endpoint, slot.app_version, session_token);
    std::optional<wyn_track::Tracker> old;
    {
        const std::lock_guard lock(slot.mutex);
        old = std::exchange(slot.tracker, std::move(replacement));
    }
    if (old) wyn_track::shutdown_tracker(std::move(*old));
}

void flush_tracker_now(TrackerSlot& slot) {
    std::optional<wyn_track::Tracker> current;
    {
        const std::lock_guard lock(slot.mutex);
        // Copies the tracker under the lock so that the flush request runs without it.
        current = slot.tracker;
    }
    if (current) wyn_track::request_flush(*current);
}

void flush_tracker_on_exit(TrackerSlot& slot) {
    // Unlike a reset, this keeps the lock during the shutdown: a concurrent enqueue waits, then
    // finds the slot empty and drops its event. A second call finds nothing to shut down.
    const std::lock_guard lock(slot.mutex);
    auto last = std::exchange(slot.tracker, std::nullopt);
    if (last) wyn_track::shutdown_tracker(std::move(*last));
}

void track_app_launched(TrackerSlot& slot) {
    enqueue_tracking_event(slot, "app_launched",
                           tracking_properties({{"version", slot.app_version}, {"os", "linux"}, {"arch", "x86_64"}}));
}

EnqueueTrackingEvent tracking_sink(TrackerSlot& slot) {
    // Captures the slot by reference, so the slot must outlive every copy of the returned
    // callback.
    return [&slot](std::string_view event, std::optional<TrackingProperties> properties) {
        enqueue_tracking_event(slot, event, std::move(properties));
    };
}

}  // namespace larkspurnote
