#pragma once
// The application's usage tracker: the shared slot holding the current tracker (one per login state), the one call
// every area queues its events through, and the tracker's rebuild on a login change and its flush at exit.
#include "net/session_token.hpp"
#include "tracking/properties.hpp"
#include "tracking/sink.hpp"

#include <wyn_track/tracker.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace larkspurnote {

inline constexpr std::string_view kTrackingPath = "/api/tracking/events";

// Shared by every area; the functions below are the only ones that touch the tracker.
struct TrackerSlot {
    TrackerSlot(std::string endpoint, std::string app_version, std::optional<wyn_track::Tracker> tracker)
        : endpoint(std::move(endpoint)), app_version(std::move(app_version)), tracker(std::move(tracker)) {}

    const std::string endpoint;  // kept to rebuild the tracker on a login change
    const std::string app_version;
    std::mutex mutex;  // held for a copy, a queueing or a swap; at exit also across the 100 ms shutdown
    std::optional<wyn_track::Tracker> tracker;  // empty only after the exit flush
};

// Default headers in order: Cookie (with a token that is a valid header value), User-Agent, QV-AppId, QV-Version
// (each left out when not a valid header value), QV-Channel; 20 events a batch, a 10 s period, at most 500 kept.
wyn_track::TrackerConfig tracker_config(std::string endpoint, std::string_view app_version,
                                        const std::optional<std::string>& session_token);
wyn_track::Tracker build_tracker(std::string endpoint, std::string_view app_version,
                                 const std::optional<std::string>& session_token);

// The slot for the start-up's login state; the endpoint is the built-in origin's and never moves.
std::shared_ptr<TrackerSlot> init_tracker(std::string_view origin, std::string_view app_version,
                                          const SessionTokenReader& session);

// Stamps the event with the time and queues it on the current tracker; nothing once the slot is empty.
void enqueue_tracking_event(TrackerSlot& slot, std::string_view event,
                            std::optional<TrackingProperties> properties = std::nullopt);

// The events queued so far leave with the old login's headers; the ones after this with the new.
void reset_tracker_session(TrackerSlot& slot, const std::optional<std::string>& session_token);

// Asks the current tracker to send what it holds, without waiting for it.
void flush_tracker_now(TrackerSlot& slot);

// Empties the slot for good and shuts its tracker down; the call returns after about 100 ms.
void flush_tracker_on_exit(TrackerSlot& slot);

// "app_launched" with this build's version, system and architecture.
void track_app_launched(TrackerSlot& slot);

// The sink the other areas take, queueing into this slot; the slot must outlive it.
EnqueueTrackingEvent tracking_sink(TrackerSlot& slot);

}  // namespace larkspurnote
